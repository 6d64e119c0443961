// Fuzz target: arbitrary bytes as a layout (its includes come from a small archive that also
// holds a picture), built into a control tree, laid out and painted.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/kit/host/application.h"
#include "ui/kit/host/window_core.h"
#include "ui/kit/layout/layout_parser.h"
#include "ui/kit/skin/skin_archive.h"

namespace {

std::shared_ptr<const kit::SkinArchive> includes() {
  static auto archive = kit::SkinArchive::openFolder(FUZZ_INCLUDE_FOLDER);
  return archive;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kit::initialise(kit::HostChoice::headless);
  kit::LayoutParser parser(includes());
  kit::ParseResult result =
      parser.parseText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!result.ok()) return 0;
  kit::Size size2 = result.tree->window().size;
  kit::WindowCore core(std::move(result.tree), includes(), nullptr);
  core.setClientSize({std::clamp(size2.width, 1, 320), std::clamp(size2.height, 1, 240)});
  core.render();
  core.mouseMove({10, 10});
  core.buttonDown({10, 10}, 1);
  core.buttonUp({10, 10}, 1);
  core.wheel({20, 20}, -1);
  core.render();
  return 0;
}

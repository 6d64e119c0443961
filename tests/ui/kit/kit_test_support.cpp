/*
 * Builds test material in memory and turns window notifications into short strings that the suites
 * compare. Pixel functions go through pngBytes or bmpBytes; those pictures and the layouts read
 * from the fixtures folder become the entries of basicSkinEntries, and zipBytes packs them into
 * the archive that basicSkin opens. useSkin starts the host before it registers an archive, and a
 * window with the same resource id is created after that.
 */
#include "kit_test_support.h"

#include <cairo.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ui/kit/controls/buttons.h"
#include "ui/kit/controls/control.h"
#include "ui/kit/paint/bitmap.h"

namespace kittest {

namespace {

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void putLe32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void putLe16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

kit::Color solid(kit::Color c) {
  return c;
}

}  // namespace

std::string pngBytes(int width, int height, const std::function<kit::Color(int, int)>& pixel) {
  kit::Bitmap bitmap(width, height);
  cairo_surface_t* surface = bitmap.surface();
  // Cairo wants a flush before its pixels are written directly and mark_dirty afterwards, or it
  // may work from stale contents.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x) {
      kit::Color c = pixel(x, y);
      std::uint32_t a = c >> 24;
      // Cairo's ARGB32 pixels hold colours already multiplied by alpha, rounded here to the
      // nearest step: 0x80FF0000 has a = 128, so red becomes (255 * 128 + 127) / 255 = 128 and the
      // pixel is stored as 0x80800000.
      auto pre = [&](int shift) { return (((c >> shift) & 0xFF) * a + 127) / 255; };
      row[x] = (a << 24) | (pre(16) << 16) | (pre(8) << 8) | pre(0);
    }
  }
  cairo_surface_mark_dirty(surface);
  std::string out;
  cairo_surface_write_to_png_stream(surface, appendBytes, &out);
  return out;
}

std::string bmpBytes(int width, int height, const std::function<kit::Color(int, int)>& pixel) {
  // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes, and (15 + 3) & ~3
  // gives 16.
  int rowBytes = (width * 3 + 3) & ~3;
  std::string out = "BM";
  // The pixels start at 54, after 14 bytes of file header and 40 of info header.
  putLe32(out, static_cast<std::uint32_t>(54 + rowBytes * height));
  putLe32(out, 0);
  putLe32(out, 54);
  putLe32(out, 40);
  putLe32(out, static_cast<std::uint32_t>(width));
  putLe32(out, static_cast<std::uint32_t>(height));
  putLe16(out, 1);
  putLe16(out, 24);
  putLe32(out, 0);
  putLe32(out, static_cast<std::uint32_t>(rowBytes * height));
  putLe32(out, 2835);
  putLe32(out, 2835);
  putLe32(out, 0);
  putLe32(out, 0);
  // A positive height means that the bottom row comes first, so y runs downwards to 0. Each pixel
  // is written blue, green, red, and its alpha is dropped.
  for (int y = height - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < width; ++x) {
      kit::Color c = pixel(x, y);
      row.push_back(static_cast<char>(c & 0xFF));
      row.push_back(static_cast<char>((c >> 8) & 0xFF));
      row.push_back(static_cast<char>((c >> 16) & 0xFF));
    }
    row.resize(static_cast<std::size_t>(rowBytes), '\0');
    out += row;
  }
  return out;
}

std::string zipBytes(const Entries& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  // zip_close gives up the archive's reference to the buffer, so one more is taken to read the
  // result afterwards; zip_source_free drops it at the end.
  zip_source_keep(buffer);
  for (const auto& [name, data] : entries) {
    // The last argument 0 leaves the bytes with the caller and copies nothing, so entries must
    // live until zip_close has written them. A repeated name replaces the earlier entry.
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  }
  zip_close(archive);
  std::string out;
  zip_source_open(buffer);
  zip_source_seek(buffer, 0, SEEK_END);
  zip_int64_t size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  out.resize(static_cast<std::size_t>(size));
  zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return out;
}

std::string fixturePath(const std::string& relative) {
  const char* source = std::getenv("WEBINSTALLER_SOURCE_DIR");
  std::string root = source ? source : WEBINSTALLER_SOURCE_DIR_DEFAULT;
  return root + "/tests/ui/kit/fixtures/" + relative;
}

// A file that can't be opened gives an empty string, not an error.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

Entries basicSkinEntries() {
  Entries entries;
  for (const char* name : {"Main.xml", "Part.xml", "scrollbar.xml", "Dialog.xml"})
    entries.emplace_back(name, readFile(fixturePath(std::string("basic_skin/") + name)));
  entries.emplace_back("language/language_test.xml",
                       readFile(fixturePath("basic_skin/language_test.xml")));
  entries.emplace_back(
      "skin/strip.png", pngBytes(80, 20, [](int x, int) {
        static const kit::Color tiles[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808080};
        return tiles[x / 20];
      }));
  entries.emplace_back("skin/Check.png",
                       pngBytes(16, 16, [](int, int) { return solid(0xFF000000); }));
  entries.emplace_back("skin/Dot.png",
                       pngBytes(10, 10, [](int, int) { return solid(0xFFFF8000); }));
  entries.emplace_back("skin/Fill.png",
                       pngBytes(100, 12, [](int, int) { return solid(0xFF00A000); }));
  entries.emplace_back("scrollbar.bmp", bmpBytes(10, 30, [](int x, int) {
                         return x < 2 ? 0xFFFF00FF : 0xFF0000FF;
                       }));
  return entries;
}

std::shared_ptr<const kit::SkinArchive> basicSkin() {
  return kit::SkinArchive::openZipBytes(zipBytes(basicSkinEntries()));
}

void useSkin(std::shared_ptr<const kit::SkinArchive> skin, int resourceId) {
  startRecordingHost();
  kit::registerResource(resourceId, std::move(skin));
}

void RecordingWindow::record(const kit::TNotifyUI& msg) {
  std::string entry = msg.type + ":" + (msg.sender ? msg.sender->name() : std::string("?"));
  if (msg.type == "itemselect")
    entry += ":" + std::to_string(msg.wParam) + ":" + std::to_string(msg.lParam);
  if (msg.type == "link") entry += ":" + std::to_string(msg.wParam) + ":" + msg.linkTarget;
  if (msg.type == "selectchanged" || msg.type == "click") {
    // The state is read when the message arrives, so a click that comes before the toggle shows
    // the old state: ticking off a box gives "click:name:on", then "selectchanged:name:off".
    if (auto* option = dynamic_cast<kit::Option*>(msg.sender))
      entry += option->isSelected() ? ":on" : ":off";
  }
  events.push_back(entry);
}

}  // namespace kittest

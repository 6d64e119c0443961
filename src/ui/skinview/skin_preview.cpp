/*
 * Renders one layout of a skin to a PNG without a display. The skin is opened, the layout
 * test-parsed, the toolkit started headless and a window built from the registered skin; language,
 * selections and height are then applied in that order before the picture is taken. Failures stop
 * the run with an error text, while lesser problems collect as notes beside the picture.
 */
#include "ui/skinview/skin_preview.h"

#include "program/language.h"
#include "ui/kit/controls/combo.h"
#include "ui/kit/controls/containers.h"
#include "ui/kit/host/application.h"
#include "ui/kit/host/window_impl_base.h"
#include "ui/kit/layout/layout_parser.h"
#include "ui/kit/skin/skin_archive.h"

namespace {

// The skin is registered under this number and the window asks for the same one, which is how the
// window finds its layout.
constexpr int kPreviewResource = 4138;

// A window showing any layout of the registered skin.
class PreviewWindow final : public kit::WindowImplBase {
 public:
  explicit PreviewWindow(std::string layout) : layout_(std::move(layout)) {}
  std::string windowClassName() const override { return "SKINVIEW_UI_Frame"; }
  std::string skinFile() const override { return layout_; }
  int resourceId() const override { return kPreviewResource; }

 private:
  std::string layout_;
};

// The texts of a language file's "install_page" (and the licence of that language) set on
// the controls of the same names, as the installer does when it applies a language.
bool applyLanguage(PreviewWindow& window, const std::shared_ptr<const kit::SkinArchive>& skin,
                   int index, PreviewResult& result) {
  const LanguageInfo* info = languageInfo(index);
  if (!info) {
    result.error = "language index " + std::to_string(index) + " is not 0 to 19";
    return false;
  }
  std::string entry = languageFileEntry(index);
  // A language file is parsed as a layout whose controls carry the texts. The page and its items
  // belong to this tree, so it has to live until they are copied.
  kit::ParseResult language = kit::LayoutParser(skin).parse(entry);
  if (!language.ok()) {
    result.error = "cannot read the language file " + entry + ": " + language.message;
    return false;
  }
  if (kit::Control* license = window.findControl(std::string(info->licenseControl))) {
    if (kit::Control* text = window.findControl("license_text")) text->setText(license->text());
    // The height follows the length of each licence: a base height of 300 would give 470.
    if (kit::Control* area = window.findControl("license_text_layout"))
      area->setFixedHeight(info->licenseBaseHeight + 170);
  }
  kit::Control* page = language.tree->findControl("install_page");
  if (!page) {
    result.notes.push_back(entry + " has no \"install_page\"");
  } else {
    // Counting down with the test before the decrement ends cleanly at zero with an unsigned
    // index. If two items share a name, the earlier one is applied last and wins.
    for (std::size_t i = page->childCount(); i-- > 0;) {
      kit::Control* item = page->childAt(i);
      if (kit::Control* target = window.findControl(item->name())) target->setText(item->text());
    }
  }
  if (auto* combo = window.findControl<kit::Combo>("language_combox")) combo->selectItem(index);
  window.setTextLanguage(languageTag(index));
  return true;
}

}  // namespace

std::string languageTag(int index) {
  // The position is the language index: 2 gives "zh-cn" and 10 gives "zh-tw". A new language needs
  // its tag at the same place, since a gap at the end would be a null pointer turned into a
  // string.
  static const char* const kTags[kLanguageCount] = {"en", "ja", "zh-cn", "es",    "de", "fr", "ru",
                                                    "pt", "ar", "it",    "zh-tw", "ko", "nl", "id",
                                                    "tr", "hi", "th",    "ms",    "sv", "cs"};
  return index >= 0 && index < kLanguageCount ? kTags[index] : "";
}

PreviewResult renderPreview(const PreviewRequest& request) {
  PreviewResult result;
  std::string error;
  std::shared_ptr<const kit::SkinArchive> skin = kit::SkinArchive::open(request.skinPath, &error);
  if (!skin) {
    result.error = "cannot read the skin " + request.skinPath + ": " + error;
    return result;
  }
  // Parsed once here so that a bad layout is reported instead of ending the process.
  kit::ParseResult check = kit::LayoutParser(skin).parse(request.layout);
  if (!check.ok()) {
    result.error = "cannot load the layout " + request.layout + ": " + check.message;
    return result;
  }
  for (const std::string& warning : check.warnings) result.notes.push_back(warning);
  if (!kit::initialise(kit::HostChoice::headless)) {
    result.error = "the toolkit cannot start";
    return result;
  }
  // Has to come before the window is created, which looks up its layout under this number.
  kit::registerResource(kPreviewResource, skin);
  PreviewWindow window(request.layout);
  if (!window.create(nullptr, "preview", 0, 0, 0, 0, 600, 400)) {
    result.error = "cannot build the layout " + request.layout;
    return result;
  }
  // Without a language index the skin's own texts stay.
  if (request.languageIndex && !applyLanguage(window, skin, *request.languageIndex, result))
    return result;
  // Runs after the language, so a selection given for "language_combox" overrides the entry the
  // language chose. An unknown name gives null, both casts fail and the note below is added.
  for (const auto& [name, index] : request.selections) {
    kit::Control* control = window.findControl(name);
    bool done = false;
    if (auto* tabs = dynamic_cast<kit::TabLayout*>(control)) done = tabs->selectItem(index);
    if (auto* combo = dynamic_cast<kit::Combo*>(control)) done = combo->selectItem(index);
    if (!done) result.notes.push_back("cannot select " + std::to_string(index) + " of " + name);
  }
  kit::Rect bounds = window.windowRect();
  // A height of 0 or less keeps the layout's own; the width never changes.
  if (request.height > 0) window.resizeClient(bounds.width(), request.height);
  // Lets the changes made above take effect before the picture is drawn.
  kit::processPendingEvents();
  kit::Bitmap picture = window.render();
  int missing = window.unknownGlyphs();
  if (missing > 0)
    result.notes.push_back(std::to_string(missing) + " characters have no glyph in any font");
  if (!picture.writePng(request.outputPath)) {
    result.error = "cannot write " + request.outputPath;
    return result;
  }
  // Set last, so success also means that the PNG was written.
  result.ok = true;
  result.width = picture.width();
  result.height = picture.height();
  return result;
}

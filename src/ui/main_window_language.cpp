// Applying the interface language to the main window.
#include <memory>

#include "program/country_table.h"
#include "program/language.h"
#include "ui/event_sink.h"
#include "ui/format_text.h"
#include "ui/install_ui_main_wnd.h"

void InstallUIMainWnd::applyLanguage() {
  int index = languageIndex;
  const LanguageInfo* info = languageInfo(index);
  if (info) {
    kit::Control* license = findControl(info->licenseControl);
    if (license) {
      if (licenseText) licenseText->setText(license->text());
      uiEvents().reportNumberedEvent(0, "LanguageSetting", false, std::string(info->eventText),
                                     "DownloaderInfo00");
      int siteId = configuration ? configuration->siteId : 0;
      if (licenseTextLayout)
        licenseTextLayout->setFixedHeight(licenseBaseHeight(index, siteId) + 170);
    }
  }
  // Glyph shapes of the language (the same characters look different in Japanese and
  // Chinese); the layout itself stays left to right as the skin has it.
  setTextLanguage(textLanguageTag(index));

  if (info) {
    kit::LayoutParser parser(kit::resourceArchive(resourceId()));
    kit::ParseResult file = parser.parse(languageFileEntry(index));
    kit::Control* page = file.ok() ? file.tree->findControl("install_page") : nullptr;
    if (page) {
      for (std::size_t i = page->childCount(); i-- > 0;) {
        kit::Control* child = page->childAt(i);
        if (!child) continue;
        const std::string& name = child->name();
        std::string text = child->text();
        if (name == "install_label") progressFormat = text;
        if (name == "space_need") spaceNeedFormat = text;
        if (name == "space_free") spaceFreeFormat = text;
        if (name.empty()) continue;
        if (kit::Control* control = findControl(name)) control->setText(text);
      }
    }
  }
  if (licenseLink) licenseLink->setVisible(false);
  if (settingButton) settingButton->setVisible(false);
  if (spaceFreeLabel)
    spaceFreeLabel->setText(formatWithNumber(spaceFreeFormat, static_cast<double>(freeSpaceGb)));
  if (spaceNeedLabel)
    spaceNeedLabel->setText(formatWithText(spaceNeedFormat, labelText("ProductSize")));
  postMessage(UM_SHOW_SETTING_LINKS);
  describeForAccessibility();
}

// Applying the interface language to the main window.
#include <memory>

#include "program/country_table.h"
#include "program/language.h"
#include "program/language_file.h"
#include "program/program_skin.h"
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
    // A named element of the page sets the control of that name (language_file.h); the
    // first of two with one name wins, as the last one set.
    const LanguageFile file =
        LanguageFile::read(index, skinEntryReader(kit::resourceArchive(resourceId())));
    const std::vector<LanguageFile::Element> elements = file.elements("install_page");
    for (auto element = elements.rbegin(); element != elements.rend(); ++element) {
      const std::string& name = element->name;
      if (name == "install_label") progressFormat = element->text;
      if (name == "space_need") spaceNeedFormat = element->text;
      if (name == "space_free") spaceFreeFormat = element->text;
      if (name.empty()) continue;
      if (kit::Control* control = findControl(name)) control->setText(element->text);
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

// What the main window tells assistive technologies beyond what its controls show: names of
// the icon-only buttons and of the slides in the current language, the failure text as an
// alert, the settings area expanded or not, and announcements of page changes, progress and
// the language switch.
#include "ui/format_text.h"
#include "ui/install_ui_main_wnd.h"
#include "ui/program_skin.h"

namespace {

// The text a control shows, markup removed (what a screen reader should say).
std::string spokenText(const std::string& text) {
  std::string plain = kit::parseMarkup(text).text;
  for (char& c : plain)
    if (c == '\n') c = ' ';
  std::size_t first = plain.find_first_not_of(' ');
  std::size_t last = plain.find_last_not_of(' ');
  return first == std::string::npos ? std::string() : plain.substr(first, last - first + 1);
}

std::string firstLine(const std::string& markup) {
  std::string plain = kit::parseMarkup(markup).text;
  return plain.substr(0, plain.find('\n'));
}

}  // namespace

void InstallUIMainWnd::describeForAccessibility() {
  auto text = [this](const char* key) {
    return ::languageText("install_page", key, languageIndex);
  };
  if (minButton) minButton->setAccessibleName(text("install_minbtn"));
  if (closeButton) closeButton->setAccessibleName(text("install_closebtn"));
  if (failRetryText) failRetryText->setAccessibleRole(kit::AccessRole::alert);
  if (imagePlay) imagePlay->setAccessibleRole(kit::AccessRole::image);
  for (std::size_t k = 0; k < dots.size(); ++k) {
    dots[k]->setAccessibleRole(kit::AccessRole::pageTab);
    kit::Control* caption = findControl("anima_text_" + std::to_string(k + 1));
    if (caption) dots[k]->setAccessibleName(firstLine(caption->text()));
  }
  describeSlide();
  updateExpandedStates(currentHeight());
  int language = languageIndex;
  if (describedLanguage_ >= 0 && describedLanguage_ != language && languageCombo) {
    if (kit::Control* item = languageCombo->itemAt(language)) announce(spokenText(item->text()));
  }
  describedLanguage_ = language;
}

void InstallUIMainWnd::describeSlide() {
  if (!imagePlay) return;
  kit::Control* caption = findControl("anima_text_" + std::to_string(std::max(currentFrame, 1)));
  imagePlay->setAccessibleDescription(caption ? spokenText(caption->text()) : std::string());
}

void InstallUIMainWnd::updateExpandedStates(int height) {
  bool open = height > kCollapsedHeight && settingTabs;
  int shown = settingTabs ? settingTabs->currentSel() : -1;
  if (settingButton) settingButton->setAccessibleExpanded(open && shown == 1);
  if (licenseLink) licenseLink->setAccessibleExpanded(open && shown == 0);
}

void InstallUIMainWnd::describeProgress(double percent) {
  std::string said = spokenText(formatWithNumber(progressFormat, percent));
  if (progressBar) progressBar->setAccessibleDescription(said);
  // Every tenth of the way, not every step.
  int decile = static_cast<int>(percent) / 10;
  if (decile > announcedDecile_) {
    announcedDecile_ = decile;
    announce(said);
  }
}

void InstallUIMainWnd::announcePage(const std::string& text) {
  announce(spokenText(text));
}

// What the main window tells assistive technologies beyond what its controls show: names of
// the icon-only buttons, the progress bar and the slide in the current language, the settings
// area expanded or not, the window's own buttons last in the Tab order, and the focus placed
// on each page as it appears (which is how a screen reader hears the page change).
#include "program/program_skin.h"
#include "ui/format_text.h"
#include "ui/install_ui_main_wnd.h"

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
  for (kit::Control* own : {minButton, closeButton})
    if (own) own->setTabStop(kit::Control::TabStop::last);
  if (imagePlay) imagePlay->setAccessibleRole(kit::AccessRole::image);
  // The dots only show which slide is up; the picture says what the slide says, once.
  for (kit::Option* dot : dots) {
    dot->setTabStop(kit::Control::TabStop::none);
    dot->setAccessibleRole(kit::AccessRole::none);
  }
  describeSlide();
  // The bar's value is its percent; screen readers say it as they say any progress bar's.
  if (progressBar) progressBar->setAccessibleName(progressName(progressFormat));
  updateExpandedStates(currentHeight());
  if (!core()->focusedControl()) focusPageDefault();
}

std::string InstallUIMainWnd::progressName(const std::string& format) {
  // The words around the number ("Installing, please wait..."): the bar says the percent.
  std::string plain = spokenText(format);
  std::size_t number = plain.find('%');
  std::string before = spokenText(plain.substr(0, number));
  if (!before.empty() || number == std::string::npos) return before;
  std::size_t after = plain.find(' ', number);
  return after == std::string::npos ? std::string() : spokenText(plain.substr(after));
}

void InstallUIMainWnd::describeSlide() {
  if (!imagePlay) return;
  kit::Control* caption = findControl("anima_text_" + std::to_string(std::max(currentFrame, 1)));
  imagePlay->setAccessibleName(caption ? firstLine(caption->text()) : std::string());
  imagePlay->setAccessibleDescription(caption ? spokenText(caption->text()) : std::string());
}

void InstallUIMainWnd::updateExpandedStates(int height) {
  bool open = height > kCollapsedHeight && settingTabs;
  int shown = settingTabs ? settingTabs->currentSel() : -1;
  if (settingButton) settingButton->setAccessibleExpanded(open && shown == 1);
  if (licenseLink) licenseLink->setAccessibleExpanded(open && shown == 0);
  // While it is shown, the licence is a text read line by line, named like its link.
  if (auto* licence = dynamic_cast<kit::Text*>(licenseText)) {
    licence->setReadable(open && shown == 0);
    if (licenseLink) {
      kit::StyledText link = kit::parseMarkup(licenseLink->text());
      std::string words;
      if (!link.links.empty() && link.links.front().end <= link.text.size())
        words = link.text.substr(link.links.front().start,
                                 link.links.front().end - link.links.front().start);
      licence->setAccessibleName(spokenText(words));
    }
  }
}

kit::Control* InstallUIMainWnd::pageDefaultControl() const {
  auto usable = [](kit::Control* control) {
    return control && control->effectivelyVisible() && control->effectivelyEnabled() ? control
                                                                                     : nullptr;
  };
  if (mainTabs && mainTabs->currentSel() == 1) return usable(findControl("install_minbtn"));
  if (pageTabs && pageTabs->currentSel() == 1) return usable(startButton);
  return usable(installButton);
}

bool InstallUIMainWnd::focusPageDefault() {
  kit::Control* control = pageDefaultControl();
  if (control) core()->requestFocus(control);
  return control != nullptr;
}

void InstallUIMainWnd::announcePage(const std::string& text) {
  // Posted after the page's own changes, which the worker thread posted before.
  kit::postToUiThread([this, said = spokenText(text)] {
    if (!focusPageDefault()) announce(said);
  });
}

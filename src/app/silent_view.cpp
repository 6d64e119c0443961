/*
 * Carries the install flow's view calls to the terminal. Messages are built from the language
 * lookup and printed through the shared ProgressPrinter, which also receives percent, phase and
 * byte counts. Questions are not waited on: each gets the same answer at once. The path text is
 * the one value kept here, under its own mutex.
 */
#include "app/silent_view.h"

#include "net/proxy_route.h"
#include "program/connection_failure_text.h"

namespace silent {

SilentView::SilentView(ProgressPrinter& progress, LanguageLookup lookup,
                       FirstButtonAction firstButton)
    : progress_(progress), lookup_(std::move(lookup)), firstButton_(std::move(firstButton)) {}

int SilentView::ask(install::MessageKind kind) {
  if (!isConnectionFailureKind(kind)) {
    progress_.printLine(messageLine(kind, lookup_));
  } else if (!net::pendingProxySignIn()) {
    // What failed, and through which proxy, instead of the box's "cannot be reached". Behind a
    // proxy that asked for a sign-in the run's last line names the proxy and nothing is said
    // here.
    const std::optional<std::string> failure = connectionFailureText(
        [this](const std::string& key) { return lookup_("message_page", key); });
    // Only the kind's first text is replaced; question and button still come from the lookup.
    // Without a failure text the box's own wording stays.
    const std::string describeKey = messageTextKey(kind);
    progress_.printLine(messageLine(kind, [&](const std::string& page, const std::string& key) {
      return failure && key == describeKey ? *failure : lookup_(page, key);
    }));
  }
  // Runs after the line is printed, and also when a pending proxy sign-in kept the line back.
  if (firstButton_) firstButton_(kind);
  return 1;
}

void SilentView::showPlainMessage(std::string text) {
  progress_.printLine(plainText(text));
}

void SilentView::setProgress(double percent) {
  progress_.setPercent(percent);
}

// Feeds the same value as setProgress, so the latest call of either wins.
void SilentView::setProgressBar(int percent) {
  progress_.setPercent(percent);
}

void SilentView::setPhase(install::InstallPhase phase) {
  progress_.setPhase(phase);
}

std::string SilentView::pathEditText() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pathText_;
}

void SilentView::setPathEditText(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  pathText_ = std::move(text);
}

std::string SilentView::uiText(std::string page, std::string key) {
  return lookup_(page, key);
}

void SilentView::downloadedBytes(std::int64_t downloaded) {
  progress_.setDownloadedBytes(downloaded);
}

}  // namespace silent

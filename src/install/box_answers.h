// What an answer to one of the program's message boxes does besides closing it. The window's
// buttons and the silent mode (which answers every box with its first button) both follow it.
#pragma once

#include "install/install_view.h"

namespace install {

enum class BoxAnswer { firstButton, secondButton, closed };

// The verification's and the installer run's failure boxes: the download is damaged or its
// run failed, so it goes whatever the answer (the next try downloads it anew).
constexpr bool answerDeletesDownload(int kind, BoxAnswer) {
  return kind == MsgInstallRunTimeOut || kind == MsgMd5Fail;
}

// "Yes" on the quit and cancel questions ends the program at once.
constexpr bool answerEndsProgram(int kind, BoxAnswer answer) {
  return answer == BoxAnswer::firstButton && (kind == MsgQuit || kind == MsgCancel);
}

// "Cancel" on a download failure's box quits the installer.
constexpr bool answerQuits(int kind, BoxAnswer answer) {
  return answer == BoxAnswer::secondButton &&
         (kind == MsgUrlFail || kind == MsgInternetFail || kind == MsgInternetTimeout);
}

}  // namespace install

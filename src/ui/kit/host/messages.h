// Window message numbers, with the values of the common window system so that numbers used
// by the windows (user messages from 0x400 on) keep their meaning.
#pragma once

namespace kit {

inline constexpr unsigned kMsgClose = 0x0010;       // wParam: the close code
inline constexpr unsigned kMsgKeyDown = 0x0100;     // wParam: key code, lParam: modifiers
inline constexpr unsigned kMsgSysCommand = 0x0112;  // wParam: one of the commands below
inline constexpr unsigned kMsgTimer = 0x0113;       // wParam: timer id
inline constexpr unsigned kMsgUser = 0x0400;        // first number free for window classes

inline constexpr unsigned kScMinimize = 0xF020;
inline constexpr unsigned kScMaximize = 0xF030;
inline constexpr unsigned kScClose = 0xF060;
inline constexpr unsigned kScRestore = 0xF120;

}  // namespace kit

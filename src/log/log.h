// The program's one log statement: Info level, logger "default", with the source file, line
// and full function signature handed to the library. Messages begin with a space:
//   WLOG << " Configure Load From File! ";
#pragma once

#include <easylogging++.h>

#define WLOG                                                                 \
  el::base::Writer(el::Level::Info, __FILE__, __LINE__, __PRETTY_FUNCTION__, \
                   el::base::DispatchAction::NormalLog)                      \
      .construct(1, "default")

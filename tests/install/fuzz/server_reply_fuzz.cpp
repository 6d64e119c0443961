// Feeds arbitrary bytes to the readers of update-server replies (the <Downloader> block, the
// sub-program URL, the cross-end status) and to the command-line splitter.
#include <cstddef>
#include <cstdint>
#include <string>

#include "install/command_line.h"
#include "install/cross_end_id.h"
#include "install/download_info_query.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  install::cutDownloaderBlock(text);
  install::getSubProgramUrl(text);
  install::crossEndReplyValid(text);
  install::crossEndIdFromFileName(text);
  install::splitWindowsCommandLine(text);
  return 0;
}

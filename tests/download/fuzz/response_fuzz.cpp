// Fuzz target for what the engine parses from outside: response header text (probe and
// ranged transfer) and task files. The first byte picks the parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "download/header_text.h"
#include "download/libcurl_tool.h"
#include "download/task_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      for (const auto& block : headertext::splitResponses(text)) {
        if (auto value = headertext::headerValue(block.text, "Content-Range")) {
          headertext::parseContentRange(*value);
        }
        if (auto value = headertext::headerValue(block.text, "Content-Length")) {
          headertext::parseLength(*value, kMaxContentLength);
        }
        if (auto value = headertext::headerValue(block.text, "Location")) {
          headertext::resolveLocation("http://127.0.0.1:1/a/b", *value);
        }
      }
      break;
    }
    case 1: {
      // Header lines as a ranged transfer receives them; no file, so nothing is written.
      TransferContext context;
      context.request.expectedTotal = 1000;
      std::size_t start = 0;
      while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        if (CLibcurlTool::HeaderCallback(line.data(), 1, line.size(), &context) == 0) break;
        start = end;
      }
      char body[16] = {};
      CLibcurlTool::downloadFunc(body, 1, sizeof body, &context);
      break;
    }
    default: {
      CDownloadTaskManager manager("http://127.0.0.1:1/f", "f", "f.xml");
      manager.readTaskFileText(text);
      manager.downloadedBytes();
      manager.taskFileText();
      break;
    }
  }
  return 0;
}

#include "download/digest_record.h"

#include <fstream>

#include "platform/open_file.h"

namespace {
constexpr std::string_view kSeparator = "###";
}  // namespace

std::string DigestRecord::text() const {
  return version + std::string(kSeparator) + digest;
}

DigestRecord DigestRecord::parse(std::string_view line) {
  DigestRecord record;
  const std::size_t separator = line.find(kSeparator);
  if (separator == std::string_view::npos) return record;
  record.version = std::string(line.substr(0, separator));
  std::string_view digest = line.substr(separator + kSeparator.size());
  while (!digest.empty() && (digest.back() == '\r' || digest.back() == '\n')) {
    digest.remove_suffix(1);
  }
  record.digest = std::string(digest);
  return record;
}

bool DigestRecord::write(const std::string& path) const {
  int error = 0;
  const platform::UniqueFd fd =
      platform::createForWriting(path, 0600, platform::SymbolicLinks::refuse, error);
  if (!fd) return false;
  const std::string record = text();
  return platform::writeFully(fd.get(), record.data(), record.size());
}

std::optional<DigestRecord> DigestRecord::read(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) return std::nullopt;
  // Character by character up to the bound: a record without a line end never grows memory.
  std::string line;
  char c = 0;
  while (line.size() < kMaxLineBytes && file.get(c) && c != '\n') line.push_back(c);
  return parse(line);
}

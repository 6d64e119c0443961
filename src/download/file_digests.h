// MD5 and, when asked, SHA-256 of one file in a single streamed pass (the fetch tool checks
// both without reading a large download twice).
#pragma once

#include <optional>
#include <string>

struct FileDigests {
  std::string md5;  // 32 lower-case hex characters; the digest of empty input if unreadable
  // 64 lower-case hex characters; nothing when not asked for or when no SHA-256
  // implementation is available (e.g. a crypto library configuration that refuses it).
  std::optional<std::string> sha256;
};

FileDigests digestFile(const std::string& path, bool withSha256);

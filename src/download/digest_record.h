// The digest record beside a download: "version###digest" on one line, written after each
// digest check and read by the next run to tell whether the download on disk is still the one
// the configuration asks for.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct DigestRecord {
  std::string version;
  std::string digest;

  // Longest first line read; what follows on it is not looked at.
  static constexpr std::size_t kMaxLineBytes = 259;

  std::string text() const;
  // The record in a line, split at its first "###"; trailing line ends leave the digest. A
  // line without the separator gives an empty version and digest.
  static DigestRecord parse(std::string_view line);

  // Creates or truncates path for us alone (0600), never through a link, and writes the
  // record; false when a step fails.
  bool write(const std::string& path) const;
  // The record in the first line of path (at most kMaxLineBytes of it); nothing when path
  // cannot be opened.
  static std::optional<DigestRecord> read(const std::string& path);
};

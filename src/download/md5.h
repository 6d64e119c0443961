// MD5 digests (RFC 1321) of byte strings and files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>

class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void init();
  void update(const void* data, std::size_t length);
  void update(std::istream& stream);
  // Ends the digest; further updates are ignored until init.
  void finalize();
  const std::array<std::uint8_t, 16>& digest() const { return digest_; }
  // 32 lower-case hexadecimal characters.
  std::string toString() const;

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  std::array<std::uint8_t, 16> digest_{};
  bool finalized_ = false;
};

// Digest text of a whole file, read through one 1 MiB buffer; the digest of empty input when
// the file cannot be read.
std::string md5OfFile(const std::string& path);

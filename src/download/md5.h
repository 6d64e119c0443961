// MD5 digests (RFC 1321) of byte strings and files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

class Md5 {
 public:
  Md5();

  void init();
  void update(const void* data, std::size_t length);
  void update(std::istream& stream);
  // Ends the digest; further updates are ignored until init.
  void finalize();
  const std::array<std::uint8_t, 16>& digest() const { return digest_; }
  // 32 lower-case hexadecimal characters.
  std::string toString() const;

 private:
  std::uint32_t state_[4];      // the chaining values
  std::uint64_t bitCount_ = 0;  // input length in bits
  std::array<unsigned char, 64> buffer_{};
  std::size_t bufferUsed_ = 0;
  std::array<std::uint8_t, 16> digest_{};
  bool finalized_ = false;
};

// Digest text of a whole file, read through one 1 MiB buffer; the digest of empty input when
// the file cannot be read.
std::string md5OfFile(const std::string& path);

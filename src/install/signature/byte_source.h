// Random-access reads from the file under check (or from memory, for fuzzing), so that the
// parsers never hold more than the pieces they look at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "install/signature/openssl_handles.h"
#include "install/signature/trust_result.h"
#include "platform/unique_fd.h"

namespace signature {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Reads exactly length bytes at offset; false when out of range or on a read error.
  virtual bool readAt(std::uint64_t offset, void* buffer, std::size_t length) = 0;
  // The SHA-256 state after the first `end` bytes when it is known already (the download
  // hashed them as they arrived), to be finished instead of reading them; null otherwise.
  virtual MdCtxPtr sha256StateAt(std::uint64_t /*end*/) { return nullptr; }
  // Set once a read failed for a reason other than the range.
  bool readFailed() const { return readFailed_; }

 protected:
  bool readFailed_ = false;
};

class MemoryByteSource final : public ByteSource {
 public:
  MemoryByteSource(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool readAt(std::uint64_t offset, void* buffer, std::size_t length) override;

 private:
  const unsigned char* data_;
  std::size_t size_;
};

// Reads of an open file that its owner keeps open while the source is used.
class DescriptorByteSource : public ByteSource {
 public:
  DescriptorByteSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool readAt(std::uint64_t offset, void* buffer, std::size_t length) override;

 protected:
  DescriptorByteSource() = default;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Reads of a file it opens and owns.
class FileByteSource final : public DescriptorByteSource {
 public:
  FileByteSource() = default;
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;

  // Opens a regular file for reading; on failure result holds the file error.
  bool open(const std::string& path, TrustResult& result);

 private:
  platform::UniqueFd file_;
};

// Reads a range whole into bytes (small pieces only: headers, signature blobs).
bool readRange(ByteSource& source, std::uint64_t offset, std::size_t length,
               std::vector<unsigned char>& bytes);

// Little- and big-endian field access on a byte buffer.
std::uint16_t loadLe16(const unsigned char* p);
std::uint32_t loadLe32(const unsigned char* p);
std::uint32_t loadBe32(const unsigned char* p);

}  // namespace signature

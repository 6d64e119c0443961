// A read-only OpenSSL BIO over one range of a ByteSource, read in large blocks, so that a
// detached signature can be checked over a file's first bytes without loading them.
#pragma once

#include <cstdint>
#include <memory>

#include "install/signature/byte_source.h"
#include "install/signature/openssl_handles.h"

namespace signature {

struct RangeBioState;

class RangeBio {
 public:
  RangeBio(ByteSource& source, std::uint64_t offset, std::uint64_t length);
  ~RangeBio();
  RangeBio(const RangeBio&) = delete;
  RangeBio& operator=(const RangeBio&) = delete;

  BIO* bio() const { return bio_.get(); }
  // True when every byte of the range was handed out.
  bool consumedAll() const;
  bool readFailed() const;

 private:
  std::unique_ptr<RangeBioState> state_;
  BioPtr bio_;  // declared last: released before the state it reads
};

}  // namespace signature

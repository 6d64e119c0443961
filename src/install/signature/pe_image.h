// Where the parts of a PE image that an Authenticode digest covers (and skips) lie.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "install/signature/byte_source.h"

namespace signature {

struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct PeLayout {
  std::uint64_t checksumOffset = 0;
  std::uint64_t securityEntryOffset = 0;  // the certificate table's data directory entry
  std::uint64_t headersSize = 0;
  std::vector<ByteRange> sections;  // raw data in file order, empty sections left out
  std::uint64_t certificateTableOffset = 0;
  std::uint64_t certificateTableSize = 0;

  // The ranges the image digest covers, in order: the headers without the checksum and the
  // certificate table entry, the sections in file order, then the data up to the table.
  std::vector<ByteRange> digestRanges() const;
};

enum class PeLayoutStatus {
  NotPe,            // no "MZ": some other kind of file
  BadHeaders,       // "MZ" but the headers are cut short or inconsistent
  Unsigned,         // a PE image without a certificate table
  BadSignedLayout,  // signed, but laid out so that bytes would escape the digest
  Ok,
};

// Checks the layout strictly: the certificate table must be the last thing in the file,
// quadword aligned, outside the headers and sections, and the headers and sections must
// follow each other without gaps, so that every byte outside the table is digested.
PeLayoutStatus parsePeLayout(ByteSource& source, PeLayout& layout, std::string& detail);

}  // namespace signature

/*
 * Reads the headers of a PE image into a PeLayout and derives from it the byte ranges that the
 * Authenticode digest covers. parsePeLayout works from the DOS header through the optional header
 * to the section table, and only then judges the certificate table and the sections. digestRanges
 * relies on those checks, so call it only on a layout for which the parser returned Ok.
 */
#include "install/signature/pe_image.h"

#include <algorithm>

namespace signature {
namespace {

constexpr std::uint32_t kDosHeaderSize = 64;
constexpr std::uint32_t kNewHeaderPointerOffset = 0x3C;
constexpr std::uint32_t kCoffHeaderSize = 20;
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kSecurityDirectoryIndex = 4;
constexpr std::uint32_t kDataDirectorySize = 8;

}  // namespace

std::vector<ByteRange> PeLayout::digestRanges() const {
  std::vector<ByteRange> ranges;
  // Skips empty ranges and merges a range that starts where the last one ended. With the checksum
  // at 216, the directory entry at 280, headers of 1024 bytes, one 512-byte section and the table
  // at 2048, the result is 0-216, 220-280 and 288-2048.
  auto add = [&ranges](std::uint64_t from, std::uint64_t to) {
    if (to <= from) return;
    if (!ranges.empty() && ranges.back().offset + ranges.back().length == from) {
      ranges.back().length += to - from;
    } else {
      ranges.push_back({from, to - from});
    }
  };
  add(0, checksumOffset);
  add(checksumOffset + 4, securityEntryOffset);
  add(securityEntryOffset + kDataDirectorySize, headersSize);
  std::uint64_t end = headersSize;
  for (const ByteRange& section : sections) {
    add(section.offset, section.offset + section.length);
    end = section.offset + section.length;
  }
  // Data between the last section and the table belongs to no section but is still digested.
  // Without sections, end is still the size of the headers.
  add(end, certificateTableOffset);
  return ranges;
}

PeLayoutStatus parsePeLayout(ByteSource& source, PeLayout& layout, std::string& detail) {
  const std::uint64_t fileSize = source.size();
  unsigned char dos[kDosHeaderSize];
  // The two magic bytes are read on their own, so a 10-byte text file is NotPe while a 10-byte
  // file that starts with MZ has BadHeaders.
  if (fileSize < 2 || !source.readAt(0, dos, 2) || dos[0] != 'M' || dos[1] != 'Z') {
    detail = "not a PE image";
    return PeLayoutStatus::NotPe;
  }
  if (!source.readAt(0, dos, sizeof dos)) {
    detail = "the DOS header is cut short";
    return PeLayoutStatus::BadHeaders;
  }
  // Held in 64 bits, so that adding header sizes to a pointer near 4 GiB cannot wrap.
  const std::uint64_t peOffset = loadLe32(dos + kNewHeaderPointerOffset);
  unsigned char nt[4 + kCoffHeaderSize];
  if (!source.readAt(peOffset, nt, sizeof nt) || nt[0] != 'P' || nt[1] != 'E' || nt[2] != 0 ||
      nt[3] != 0) {
    detail = "no PE signature where the DOS header points";
    return PeLayoutStatus::BadHeaders;
  }
  const std::uint32_t sectionCount = loadLe16(nt + 4 + 2);
  const std::uint32_t optionalSize = loadLe16(nt + 4 + 16);
  const std::uint64_t optionalOffset = peOffset + sizeof nt;

  std::vector<unsigned char> optional;
  if (optionalSize < 2 || !readRange(source, optionalOffset, optionalSize, optional)) {
    detail = "the optional header is cut short";
    return PeLayoutStatus::BadHeaders;
  }
  const std::uint16_t magic = loadLe16(optional.data());
  std::uint32_t directoryCountOffset = 0;
  if (magic == kPe32Magic) {
    // The directory count sits 16 bytes further on in PE32+, whose four stack and heap sizes are 8
    // bytes wide instead of 4.
    directoryCountOffset = 92;
  } else if (magic == kPe32PlusMagic) {
    directoryCountOffset = 108;
  } else {
    detail = "unknown optional header magic";
    return PeLayoutStatus::BadHeaders;
  }
  const std::uint32_t directoriesOffset = directoryCountOffset + 4;
  if (optionalSize < directoriesOffset) {
    detail = "the optional header is cut short";
    return PeLayoutStatus::BadHeaders;
  }
  // The header size at 60 and the checksum at 64 have the same offsets in PE32 and PE32+, so they
  // need no case for the magic.
  layout.headersSize = loadLe32(optional.data() + 60);
  layout.checksumOffset = optionalOffset + 64;
  const std::uint32_t directoryCount = loadLe32(optional.data() + directoryCountOffset);
  // Gives 96 + 4 * 8 = 128 for PE32 and 112 + 4 * 8 = 144 for PE32+.
  const std::uint32_t securityEntry =
      directoriesOffset + kSecurityDirectoryIndex * kDataDirectorySize;
  // Both the declared count (at least 5 for index 4) and the real header size must cover the
  // entry, or the reads below would run past the buffer.
  if (directoryCount <= kSecurityDirectoryIndex ||
      optionalSize < securityEntry + kDataDirectorySize) {
    detail = "the image has no certificate table entry";
    return PeLayoutStatus::Unsigned;
  }
  layout.securityEntryOffset = optionalOffset + securityEntry;
  // Unlike the other data directories, this entry holds a file offset rather than a virtual
  // address, so it needs no mapping through the sections.
  layout.certificateTableOffset = loadLe32(optional.data() + securityEntry);
  layout.certificateTableSize = loadLe32(optional.data() + securityEntry + 4);

  const std::uint64_t sectionTableOffset = optionalOffset + optionalSize;
  const std::uint64_t sectionTableSize =
      static_cast<std::uint64_t>(sectionCount) * kSectionHeaderSize;
  std::vector<unsigned char> table;
  if (!readRange(source, sectionTableOffset, sectionTableSize, table)) {
    detail = "the section table is cut short";
    return PeLayoutStatus::BadHeaders;
  }
  // The headers are digested as far as headersSize, so that size has to take in the whole section
  // table.
  if (layout.headersSize < sectionTableOffset + sectionTableSize || layout.headersSize > fileSize) {
    detail = "the size of the headers does not match the section table or the file";
    return PeLayoutStatus::BadHeaders;
  }

  if (layout.certificateTableSize == 0) {
    detail = "the image has no certificate table";
    return PeLayoutStatus::Unsigned;
  }

  const std::uint64_t tableOffset = layout.certificateTableOffset;
  const std::uint64_t tableSize = layout.certificateTableSize;
  // Testing the offset first keeps the subtraction from wrapping below zero.
  if (tableOffset > fileSize || tableSize > fileSize - tableOffset) {
    detail = "the certificate table lies outside the file";
    return PeLayoutStatus::BadSignedLayout;
  }
  if (tableOffset < layout.headersSize) {
    detail = "the certificate table overlaps the headers";
    return PeLayoutStatus::BadSignedLayout;
  }
  // Bytes after the table would lie in no digested range, so the table has to end exactly at the
  // end of the file.
  if (tableOffset + tableSize != fileSize) {
    detail = "data follows the certificate table";
    return PeLayoutStatus::BadSignedLayout;
  }
  if (tableOffset % 8 != 0 || tableSize < 8) {
    detail = "the certificate table is not quadword aligned";
    return PeLayoutStatus::BadSignedLayout;
  }

  layout.sections.clear();
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    const unsigned char* header = table.data() + i * kSectionHeaderSize;
    const std::uint64_t rawSize = loadLe32(header + 16);
    const std::uint64_t rawOffset = loadLe32(header + 20);
    // Sections without raw data, such as uninitialised data, have no bytes to digest, and their
    // offset is not checked.
    if (rawSize == 0) continue;
    // The sum is taken in 64 bits: 0xFFFFFE00 + 0x400 would wrap to 0x200 in 32 bits and pass.
    if (rawOffset + rawSize > tableOffset) {
      detail = "a section overlaps the certificate table or lies outside the file";
      return PeLayoutStatus::BadSignedLayout;
    }
    layout.sections.push_back({rawOffset, rawSize});
  }
  // The section table need not be in file order, while both the check below and digestRanges
  // depend on that order.
  std::sort(layout.sections.begin(), layout.sections.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
  // With headers of 1024 bytes and a first section of 512, the second must start at 1536: 1600 is
  // a gap, 1500 an overlap. Two sections at the same offset count as an overlap too.
  std::uint64_t expected = layout.headersSize;
  for (const ByteRange& section : layout.sections) {
    if (section.offset != expected) {
      // A gap would be left out of the digest; an overlap makes the layout ambiguous.
      detail = section.offset < expected ? "sections overlap each other or the headers"
                                         : "a gap between sections would not be digested";
      return PeLayoutStatus::BadSignedLayout;
    }
    expected = section.offset + section.length;
  }
  return PeLayoutStatus::Ok;
}

}  // namespace signature

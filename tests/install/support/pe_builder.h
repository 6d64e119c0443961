// Minimal PE images written by the tests themselves, and surgery on signed ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testpe {

struct PeShape {
  bool pe32Plus = false;
  int sectionCount = 2;
  std::uint32_t sectionSize = 0x400;       // raw size of each section (a FileAlignment multiple)
  std::uint32_t gapAfterFirstSection = 0;  // bytes left between the first two sections
};

std::string buildPe(const PeShape& shape);

// Field offsets of an image built by buildPe or any other PE.
struct PeFields {
  std::size_t checksumOffset = 0;
  std::size_t securityEntryOffset = 0;
  std::size_t firstSectionOffset = 0;
};
PeFields peFields(const std::string& image);

std::uint32_t readLe32(const std::string& bytes, std::size_t offset);
void writeLe32(std::string& bytes, std::size_t offset, std::uint32_t value);

// The DER signature in a signed image's certificate table ("" when there is none).
std::string extractSignature(const std::string& signedImage);

// Replaces the certificate table of a signed image with one entry holding der followed by
// padding, then appends trailing bytes after the table.
std::string rewrapSignature(const std::string& signedImage, const std::string& der,
                            const std::string& padding, const std::string& trailing = "");

}  // namespace testpe

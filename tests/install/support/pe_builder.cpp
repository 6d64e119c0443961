/*
 * Writes small PE images byte by byte and edits the certificate table of signed ones. buildPe lays
 * out headers and sections with an empty data directory, and peFields finds the offsets that the
 * other edits depend on. extractSignature and rewrapSignature use those offsets to take a
 * signature out of the table and put a changed one back. Numbers are stored little-endian whatever
 * the host's byte order.
 */
#include "install/support/pe_builder.h"

namespace testpe {
namespace {

constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kSectionAlignment = 0x1000;

// Overwrites bytes in place and does not grow the string, so the buffer must already reach past
// the field.
void put16(std::string& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

void put64(std::string& b, std::size_t at, std::uint64_t v) {
  writeLe32(b, at, static_cast<std::uint32_t>(v));
  writeLe32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

std::uint32_t alignUp(std::uint32_t value, std::uint32_t alignment) {
  // Rounds up to the next multiple: 392 with alignment 0x200 becomes 512, and 512 stays 512.
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

std::uint32_t readLe32(const std::string& b, std::size_t at) {
  // Each byte goes through unsigned char first; a plain char of 0x80 or more may be negative and
  // would spread sign bits over the higher bytes.
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

void writeLe32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string buildPe(const PeShape& shape) {
  const std::uint32_t peOffset = 0x40;
  const std::uint32_t optionalSize = shape.pe32Plus ? 240 : 224;
  const std::uint32_t optionalOffset = peOffset + 24;
  const std::uint32_t sectionTable = optionalOffset + optionalSize;
  // For a default PE32 shape the section table starts at 64 + 24 + 224 = 312, its two entries end
  // at 392, and the headers round up to 512.
  const std::uint32_t headersSize =
      alignUp(sectionTable + 40 * static_cast<std::uint32_t>(shape.sectionCount), kFileAlignment);

  std::string image(headersSize, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  writeLe32(image, 0x3C, peOffset);
  // The explicit length keeps the two zero bytes, at which a plain C string would end.
  image.replace(peOffset, 4, std::string("PE\0\0", 4));
  put16(image, peOffset + 4, shape.pe32Plus ? 0x8664 : 0x14C);
  put16(image, peOffset + 6, static_cast<std::uint16_t>(shape.sectionCount));
  put16(image, peOffset + 20, static_cast<std::uint16_t>(optionalSize));
  put16(image, peOffset + 22, shape.pe32Plus ? 0x0022 : 0x0102);

  const std::size_t o = optionalOffset;
  put16(image, o, shape.pe32Plus ? 0x20B : 0x10B);
  writeLe32(image, o + 16, kSectionAlignment);  // entry point
  writeLe32(image, o + 20, kSectionAlignment);  // base of code
  // The image base is 8 bytes at offset 24 in PE32+. PE32 has another field there and a 4-byte
  // base at 28.
  if (shape.pe32Plus) {
    put64(image, o + 24, 0x140000000ull);
  } else {
    writeLe32(image, o + 28, 0x400000);
  }
  writeLe32(image, o + 32, kSectionAlignment);
  writeLe32(image, o + 36, kFileAlignment);
  put16(image, o + 40, 6);
  put16(image, o + 48, 6);
  writeLe32(image, o + 56,
            kSectionAlignment * (1 + static_cast<std::uint32_t>(shape.sectionCount)) +
                alignUp(shape.sectionSize, kSectionAlignment));
  writeLe32(image, o + 60, headersSize);
  put16(image, o + 68, 3);  // console
  // Four stack and heap sizes grow from 4 to 8 bytes in PE32+, moving the directory count from 92
  // to 108.
  const std::size_t countOffset = shape.pe32Plus ? 108 : 92;
  writeLe32(image, o + countOffset, 16);

  // Running file offset of the next section's data. It must advance exactly as the data loop below
  // appends, gap included, or the headers would point at the wrong bytes.
  std::uint32_t raw = headersSize;
  for (int i = 0; i < shape.sectionCount; ++i) {
    const std::size_t h = sectionTable + 40 * static_cast<std::size_t>(i);
    const std::string name = ".s" + std::to_string(i);
    image.replace(h, name.size(), name);
    writeLe32(image, h + 8, shape.sectionSize);
    writeLe32(image, h + 12, kSectionAlignment * (1 + static_cast<std::uint32_t>(i)));
    writeLe32(image, h + 16, shape.sectionSize);
    writeLe32(image, h + 20, raw);
    writeLe32(image, h + 36, 0x60000020);
    raw += shape.sectionSize;
    if (i == 0) raw += shape.gapAfterFirstSection;
  }
  for (int i = 0; i < shape.sectionCount; ++i) {
    std::string data(shape.sectionSize, '\0');
    // A repeatable pattern that differs by section: section 0 starts 0, 7, 14 and section 1 starts
    // 1, 8, 15.
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>((k * 7 + i) & 0xFF);
    image += data;
    if (i == 0) image += std::string(shape.gapAfterFirstSection, '\x5A');
  }
  return image;
}

PeFields peFields(const std::string& image) {
  PeFields fields;
  const std::uint32_t peOffset = readLe32(image, 0x3C);
  const std::size_t optionalOffset = peOffset + 24;
  // Compares the two magic bytes in file order, low byte first, for 0x20B; any other value is
  // treated as PE32.
  const bool plus = static_cast<unsigned char>(image[optionalOffset]) == 0x0B &&
                    static_cast<unsigned char>(image[optionalOffset + 1]) == 0x02;
  fields.checksumOffset = optionalOffset + 64;
  // The certificate table is data directory 4, at 8 bytes per entry. With the optional header at
  // 88 this gives 216 for PE32 and 232 for PE32+. Unlike other directories, its address is a file
  // offset.
  fields.securityEntryOffset = optionalOffset + (plus ? 112 : 96) + 4 * 8;
  fields.firstSectionOffset = readLe32(image, optionalOffset + 60);
  return fields;
}

std::string extractSignature(const std::string& signedImage) {
  const PeFields fields = peFields(signedImage);
  const std::uint32_t offset = readLe32(signedImage, fields.securityEntryOffset);
  const std::uint32_t size = readLe32(signedImage, fields.securityEntryOffset + 4);
  // An unsigned image has a zero size here and returns empty, as does an entry running past the
  // end of the file.
  if (size < 8 || offset + size > signedImage.size()) return {};
  const std::size_t der = offset + 8;
  // DER SEQUENCE header: 0x30 0x82 hi lo for every signature these tests make.
  const std::size_t length = (static_cast<unsigned char>(signedImage[der + 2]) << 8) |
                             static_cast<unsigned char>(signedImage[der + 3]);
  // The length bytes leave out the 4-byte DER header, so it is added back: 0x05 0xD0 means 1488,
  // and 1492 bytes are returned. Table padding is left behind.
  return signedImage.substr(der, 4 + length);
}

std::string rewrapSignature(const std::string& signedImage, const std::string& der,
                            const std::string& padding, const std::string& trailing) {
  const PeFields fields = peFields(signedImage);
  const std::uint32_t offset = readLe32(signedImage, fields.securityEntryOffset);
  std::string image = signedImage.substr(0, offset);
  // Counts the 8-byte entry header, signature and padding but not the trailing bytes, which
  // therefore land outside the table.
  const std::uint32_t entryLength = static_cast<std::uint32_t>(8 + der.size() + padding.size());
  std::string header(8, '\0');
  writeLe32(header, 0, entryLength);
  header[5] = 0x02;  // revision 2.0
  header[6] = 0x02;  // PKCS #7 signed data
  image += header + der + padding + trailing;
  // Only the size changes, since the new table starts where the old one did.
  writeLe32(image, fields.securityEntryOffset + 4, entryLength);
  return image;
}

}  // namespace testpe

// Fuzz target: arbitrary bytes as a skin archive; every entry read back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/kit/skin/skin_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto archive =
      kit::SkinArchive::openZipBytes(std::string(reinterpret_cast<const char*>(data), size));
  if (!archive) return 0;
  int reads = 0;
  for (const std::string& name : archive->entryNames()) {
    // Caps the reads for one input, so an archive with very many entries cannot stall the run.
    if (++reads > 64) break;
    auto entry = archive->read(name);
    // Data above the archive's own limit breaks its promise; the trap turns that into a crash the
    // fuzzer records.
    if (entry && entry->size() > archive->maxEntryBytes()) __builtin_trap();
    archive->read("..\\" + name);
    archive->contains(name);
  }
  return 0;
}

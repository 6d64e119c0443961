/*
 * Exposes the linked skin archive as a read-only byte range between two external symbols.
 */
#include "skin/embedded_skin.h"

extern "C" {
extern const unsigned char webinstaller_skin_archive_begin[];
extern const unsigned char webinstaller_skin_archive_end[];
}

std::span<const unsigned char> embeddedSkinArchive() {
  return {webinstaller_skin_archive_begin, webinstaller_skin_archive_end};
}

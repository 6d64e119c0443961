// The skin archive linked into the program: layouts, pictures, language files and the
// product configuration, as the bytes of one zip file.
#pragma once

#include <span>

std::span<const unsigned char> embeddedSkinArchive();

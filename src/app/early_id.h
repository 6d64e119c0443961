// The downloader id read from the embedded product configuration before any window exists,
// by a plain text search, for the hand-over to a running instance.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kit {
class SkinArchive;
}

// The id text of a configure.xml whose first 3 bytes (the byte-order mark) are dropped
// unconditionally: after the first "Downloader_id", the first "=", then the text from two
// characters after it up to the next double quote. Nothing when the key, the equals sign or
// the closing quote is missing.
std::optional<std::string> downloaderIdFromConfigureText(std::string_view fileBytes);

// The same, read from the entry "configure\configure.xml" of the archive; nothing when the
// archive or the entry is missing.
std::optional<std::string> earlyDownloaderId(const kit::SkinArchive* archive);

// The cross-end id: the tracking id carried in the downloader's file name, checked once
// with the update server shortly after start-up.
#pragma once

#include <optional>
#include <string>

namespace install {

// The text after the last "_" and before the last "." of fileName (everything after the
// "_" when the "." comes first); nothing when either is missing.
std::optional<std::string> crossEndIdFromFileName(const std::string& fileName);
// Query URL for the id (percent-encoded, so no id can change the request).
std::string crossEndQueryUrl(bool markerExists, int siteId, const std::string& id);
// True when the reply's "status" before the next "," reads 200.
bool crossEndReplyValid(const std::string& reply);

}  // namespace install

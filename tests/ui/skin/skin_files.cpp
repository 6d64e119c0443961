/*
 * Unpacks the zip archive linked into the program into memory on first use, and reads the size of
 * a PNG from its header. Storing and looking up go through the same name folding, so different
 * spellings meet at one key. A failure at any entry ends the reading at once, and the success flag
 * is set only after the last entry.
 */
#include "ui/skin/skin_files.h"

#include <zip.h>

#include <memory>

#include "skin/embedded_skin.h"

namespace skintest {

namespace {

// Discarding frees the archive without trying to write anything back.
struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

std::string SkinFiles::key(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::string> SkinFiles::read(std::string_view name) const {
  auto found = entries_.find(key(name));
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

const SkinFiles& SkinFiles::embedded() {
  static const SkinFiles files = [] {
    SkinFiles result;
    auto bytes = embeddedSkinArchive();
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller: libzip must not free it.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) return result;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive) {
      // libzip takes over the source only when opening succeeds.
      zip_source_free(source);
      return result;
    }
    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      zip_stat_t stat;
      if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0) return result;
      std::unique_ptr<zip_file_t, ZipFileCloser> file(
          zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
      if (!file) return result;
      std::string data(stat.size, '\0');
      // A short read counts as a failure.
      if (zip_fread(file.get(), data.data(), data.size()) != static_cast<zip_int64_t>(data.size()))
        return result;
      result.names_.emplace_back(stat.name);
      result.entries_[key(stat.name)] = std::move(data);
    }
    result.ok_ = true;
    return result;
  }();
  return files;
}

std::optional<std::pair<int, int>> pngSize(const std::string& bytes) {
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (bytes.size() < 24 || std::string_view(bytes).substr(0, 8) != kSignature ||
      std::string_view(bytes).substr(12, 4) != "IHDR") {
    return std::nullopt;
  }
  // Big-endian: 00 00 02 8A gives 650. The casts keep bytes from 80 up from turning negative.
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(bytes[at]) << 24) |
           (static_cast<unsigned char>(bytes[at + 1]) << 16) |
           (static_cast<unsigned char>(bytes[at + 2]) << 8) |
           static_cast<unsigned char>(bytes[at + 3]);
  };
  return std::make_pair(static_cast<int>(be32(16)), static_cast<int>(be32(20)));
}

}  // namespace skintest

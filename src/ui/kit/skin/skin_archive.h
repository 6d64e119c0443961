// The skin archive: layouts, pictures and language files, read from a zip archive (the one
// embedded in the executable, or a file) or from a folder of skin sources. Entry names are
// matched without regard to ASCII case and with "\" and "/" alike. Entries are only ever
// read into memory, never extracted, and names that climb out of the archive ("..") are
// not served.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

class SkinArchive {
 public:
  // An entry larger than this (uncompressed) is refused, so a hostile archive cannot make
  // the reader allocate without bound.
  static constexpr std::size_t kDefaultMaxEntryBytes = 32u << 20;
  static constexpr std::size_t kMaxEntries = 65536;

  virtual ~SkinArchive() = default;

  // Zip bytes that stay valid for the life of the process (the embedded archive).
  static std::shared_ptr<SkinArchive> openStaticZip(const void* data, std::size_t size,
                                                    std::string* error = nullptr);
  // Zip bytes that the archive keeps.
  static std::shared_ptr<SkinArchive> openZipBytes(std::string bytes, std::string* error = nullptr);
  static std::shared_ptr<SkinArchive> openZipFile(const std::string& path,
                                                  std::string* error = nullptr);
  // A folder of skin sources; its files are entries named by their relative path.
  static std::shared_ptr<SkinArchive> openFolder(const std::string& path,
                                                 std::string* error = nullptr);
  // A zip file or a folder, whichever the path names.
  static std::shared_ptr<SkinArchive> open(const std::string& path, std::string* error = nullptr);

  bool contains(std::string_view name) const;
  // The whole entry; nothing when it is missing, too large, damaged or unreadable.
  std::optional<std::string> read(std::string_view name) const;
  // Entry names as stored, in archive order.
  std::vector<std::string> entryNames() const;

  void setMaxEntryBytes(std::size_t bytes) { maxEntryBytes_ = bytes; }
  std::size_t maxEntryBytes() const { return maxEntryBytes_; }

  // The lookup key of a name: lower case ASCII, "/" separators, no leading "/" or "./";
  // empty for a name that is empty or has a ".." segment.
  static std::string normalizeName(std::string_view name);

 protected:
  SkinArchive() = default;
  struct Entry {
    std::string storedName;
    std::uint64_t locator = 0;  // zip index, or position in the folder list
  };
  virtual std::optional<std::string> readEntry(const Entry& entry) const = 0;
  void addEntry(const std::string& storedName, std::uint64_t locator);

  std::vector<Entry> entries_;
  std::map<std::string, std::size_t> index_;  // normalized name -> entries_ position
  std::size_t maxEntryBytes_ = kDefaultMaxEntryBytes;
};

}  // namespace kit

/*
 * Opens a skin from zip bytes, a zip file or a folder and serves its entries by name. Every
 * opening ends in one of the two create functions, which pass each stored name to addEntry before
 * the archive is handed out. A later read turns the name into a key, finds the entry through
 * index_ and lets the archive kind fetch it by its locator. A failed opening gives a null pointer
 * and, if the caller asked for it, a text in error; a failed read gives an empty optional. The zip
 * kind keeps its bytes in memory, the folder kind opens the file anew at each read.
 */
#include "ui/kit/skin/skin_archive.h"

#include <zip.h>

#include <filesystem>
#include <fstream>

namespace kit {

namespace {

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// libzip handles, released in the right order.
struct ZipArchiveCloser {
  // zip_discard closes without writing anything back, and it also releases the source that the
  // archive took over when it was opened.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchivePtr = std::unique_ptr<zip_t, ZipArchiveCloser>;
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

class ZipSkinArchive final : public SkinArchive {
 public:
  // Takes the bytes; `view` points into them or into static storage.
  static std::shared_ptr<SkinArchive> create(std::string owned, const void* data, std::size_t size,
                                             std::string* error) {
    // The constructor is private, so std::make_shared could not reach it.
    auto archive = std::shared_ptr<ZipSkinArchive>(new ZipSkinArchive());
    archive->owned_ = std::move(owned);
    // The pointer is taken only after the move: a short string keeps its characters inside the
    // string object, so an address from before the move would not be the one in owned_.
    if (archive->owned_.size() > 0) {
      data = archive->owned_.data();
      size = archive->owned_.size();
    }
    if (data == nullptr || size == 0) {
      setError(error, "empty archive");
      return nullptr;
    }
    zip_error_t zipError;
    zip_error_init(&zipError);
    // The 0 tells libzip not to free the buffer. It does not copy it either, so the bytes must
    // outlive zip_.
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &zipError);
    if (source == nullptr) {
      setError(error, zip_error_strerror(&zipError));
      zip_error_fini(&zipError);
      return nullptr;
    }
    // ZIP_CHECKCONS makes the opening fail when the archive's directory and its entries disagree.
    zip_t* opened = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zipError);
    if (opened == nullptr) {
      setError(error, std::string("not a readable zip archive: ") + zip_error_strerror(&zipError));
      zip_error_fini(&zipError);
      // Only a successful opening takes over the source; after a failure it still has to be freed
      // here.
      zip_source_free(source);
      return nullptr;
    }
    zip_error_fini(&zipError);
    archive->zip_.reset(opened);
    zip_int64_t count = zip_get_num_entries(opened, 0);
    // The limit counts accepted entries, so directories and duplicates do not use it up. The
    // locator is the zip index i, which runs ahead of the position in entries_ as soon as one name
    // is skipped.
    for (zip_int64_t i = 0; i < count && archive->entries_.size() < kMaxEntries; ++i) {
      const char* name = zip_get_name(opened, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
      if (name == nullptr) continue;
      archive->addEntry(name, static_cast<std::uint64_t>(i));
    }
    return archive;
  }

 private:
  std::optional<std::string> readEntry(const Entry& entry) const override {
    // Entries share one zip_t, which libzip does not let several threads use at once. The file
    // handle is declared after the lock and so is closed while the mutex is still held.
    std::lock_guard<std::mutex> lock(mutex_);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip_.get(), entry.locator, 0, &stat) != 0) return std::nullopt;
    // The announced size is checked before the buffer is allocated. An entry of exactly
    // maxEntryBytes_ is still read.
    if (!(stat.valid & ZIP_STAT_SIZE) || stat.size > maxEntryBytes_) return std::nullopt;
    ZipFilePtr file(zip_fopen_index(zip_.get(), entry.locator, 0));
    if (!file) return std::nullopt;
    std::string data(static_cast<std::size_t>(stat.size), '\0');
    std::size_t filled = 0;
    while (filled < data.size()) {
      // zip_fread may return less than asked for, so the loop goes on from where the last read
      // stopped.
      zip_int64_t got = zip_fread(file.get(), data.data() + filled, data.size() - filled);
      if (got <= 0) return std::nullopt;  // damaged, or shorter than announced
      filled += static_cast<std::size_t>(got);
    }
    // Reading past the announced size must give nothing; this also lets libzip check the CRC.
    char extra;
    // A failed check gives -1 and surplus data gives 1, so comparing with 0 refuses both.
    if (zip_fread(file.get(), &extra, 1) != 0) return std::nullopt;
    return data;
  }

  ZipSkinArchive() = default;
  std::string owned_;
  ZipArchivePtr zip_;
  mutable std::mutex mutex_;
};

class FolderSkinArchive final : public SkinArchive {
 public:
  static std::shared_ptr<SkinArchive> create(const std::string& path, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
      setError(error, "not a folder");
      return nullptr;
    }
    auto archive = std::shared_ptr<FolderSkinArchive>(new FolderSkinArchive());
    // The order of a directory walk is unspecified, so when two files differ only in case, which
    // of them becomes the entry is not fixed.
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      // Files directly in the folder have depth 0. A file below 16 nested folders has depth 16 and
      // is listed; one level deeper it is skipped and the walk goes no further down.
      if (it.depth() > 16) {
        it.disable_recursion_pending();
        continue;
      }
      // Links are not followed: a skin folder serves only its own files.
      if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
      std::string relative = fs::relative(it->path(), path, ec).generic_string();
      // An error on one file skips only that file, because increment sets ec afresh. An error of
      // the walk itself ends the loop and fails the whole opening below.
      if (ec || relative.empty()) continue;
      archive->files_.push_back(it->path().string());
      // The locator is the position in files_, which also holds files that addEntry turns down, so
      // it can differ from the position in entries_.
      archive->addEntry(relative, archive->files_.size() - 1);
      if (archive->entries_.size() >= kMaxEntries) break;
    }
    if (ec) {
      setError(error, "cannot list folder: " + ec.message());
      return nullptr;
    }
    return archive;
  }

 private:
  std::optional<std::string> readEntry(const Entry& entry) const override {
    std::ifstream in(files_[entry.locator], std::ios::binary);
    if (!in) return std::nullopt;
    std::string data;
    char buffer[65536];
    while (in) {
      in.read(buffer, sizeof buffer);
      data.append(buffer, static_cast<std::size_t>(in.gcount()));
      // The size is not known beforehand, so the limit is checked as the data grows, at most one
      // buffer too late.
      if (data.size() > maxEntryBytes_) return std::nullopt;
    }
    if (in.bad()) return std::nullopt;
    return data;
  }

  FolderSkinArchive() = default;
  std::vector<std::string> files_;
};

}  // namespace

// Builds the key segment by segment, dropping empty and "." ones: "\Skin\.\A.PNG" becomes
// "skin/a.png". Bytes outside A to Z stay as they are, so UTF-8 names survive. A NUL byte makes
// the whole result empty.
std::string SkinArchive::normalizeName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  std::string segment;
  auto flush = [&]() -> bool {
    if (segment.empty() || segment == ".") {
      segment.clear();
      return true;
    }
    // Only a whole segment counts, so "a..b" passes, while "a/../b" is refused although it would
    // stay inside.
    if (segment == "..") return false;
    if (!out.empty()) out.push_back('/');
    out += segment;
    segment.clear();
    return true;
  };
  for (char c : name) {
    if (c == '\0') return {};
    if (c == '/' || c == '\\') {
      if (!flush()) return {};
      continue;
    }
    segment.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  // The last segment has no separator after it and is added here.
  if (!flush()) return {};
  return out;
}

void SkinArchive::addEntry(const std::string& storedName, std::uint64_t locator) {
  // Directory entries have to be caught before normalizing, which would turn "img/" into the key
  // "img".
  if (!storedName.empty() && (storedName.back() == '/' || storedName.back() == '\\')) return;
  std::string key = normalizeName(storedName);
  if (key.empty() || index_.count(key)) return;  // unsafe name, or a duplicate: first wins
  // The size before push_back is the position the new entry is about to get, so these two lines
  // must keep their order.
  index_.emplace(key, entries_.size());
  entries_.push_back({storedName, locator});
}

// Looks at the index only; reading the entry can still fail.
bool SkinArchive::contains(std::string_view name) const {
  std::string key = normalizeName(name);
  return !key.empty() && index_.count(key) != 0;
}

std::optional<std::string> SkinArchive::read(std::string_view name) const {
  std::string key = normalizeName(name);
  if (key.empty()) return std::nullopt;
  auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  return readEntry(entries_[it->second]);
}

std::vector<std::string> SkinArchive::entryNames() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const auto& entry : entries_) names.push_back(entry.storedName);
  return names;
}

std::shared_ptr<SkinArchive> SkinArchive::openStaticZip(const void* data, std::size_t size,
                                                        std::string* error) {
  return ZipSkinArchive::create({}, data, size, error);
}

// With empty bytes, create falls back to the null pointer passed here and reports an empty
// archive.
std::shared_ptr<SkinArchive> SkinArchive::openZipBytes(std::string bytes, std::string* error) {
  return ZipSkinArchive::create(std::move(bytes), nullptr, 0, error);
}

std::shared_ptr<SkinArchive> SkinArchive::openZipFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    setError(error, "cannot open file");
    return nullptr;
  }
  std::string bytes;
  char buffer[65536];
  // 536,870,912 bytes; a file of exactly this size is still accepted.
  constexpr std::size_t kMaxArchiveBytes = 512u << 20;
  while (in) {
    in.read(buffer, sizeof buffer);
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kMaxArchiveBytes) {
      setError(error, "file too large for a skin archive");
      return nullptr;
    }
  }
  if (in.bad()) {
    setError(error, "cannot read file");
    return nullptr;
  }
  return openZipBytes(std::move(bytes), error);
}

std::shared_ptr<SkinArchive> SkinArchive::openFolder(const std::string& path, std::string* error) {
  return FolderSkinArchive::create(path, error);
}

std::shared_ptr<SkinArchive> SkinArchive::open(const std::string& path, std::string* error) {
  std::error_code ec;
  // A path that does not exist is no directory either, so openZipFile reports it as a file that
  // cannot be opened.
  if (std::filesystem::is_directory(path, ec)) return openFolder(path, error);
  return openZipFile(path, error);
}

}  // namespace kit

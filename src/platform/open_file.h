// Files: opening them (one set of rules for links, terminals and pipes), facts about an open
// file, reads and writes at offsets or from the current position, and the few whole-file
// operations built on them. Every descriptor is close-on-exec, and no open ever waits for a
// writer (a pipe put at the path) or makes a terminal ours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace platform {

// ---- opening ----

// Whether the last path component may be a symbolic link.
enum class SymbolicLinks { follow, refuse };

// Opens path for reading. Invalid, with the errno value in error, on failure.
UniqueFd openForReading(const std::string& path, SymbolicLinks links, int& error);
// Creates or truncates path for writing with the given permission bits.
UniqueFd createForWriting(const std::string& path, unsigned mode, SymbolicLinks links, int& error);
// Opens path for reading and writing, creating it with the given permission bits when missing;
// an existing file keeps its contents.
UniqueFd openForUpdating(const std::string& path, unsigned mode, SymbolicLinks links, int& error);

// Opens path for appending, creating it for us alone (0600) when missing. Never through a
// link, and only a regular file of ours with one name and no write access for others: a file
// someone else prepared (or a second name of another file) is refused with EPERM.
UniqueFd openOwnFileForAppending(const std::string& path, int& error);

// Files in folders that are not ours (the working folder, beside the program, a settings
// folder named by the environment): another user may have put anything there. Opened for
// reading never through a link and never waiting on a pipe, and used only when it is a
// regular file of ours or of root with one name that neither group nor others may write.
// Anything else is refused with EPERM, as if it were not there.
UniqueFd openTrustedForReading(const std::string& path, int& error);
// Whether such a file is there (for files whose presence alone switches something).
bool isTrustedFile(const std::string& path);
// Up to maxBytes from the start of such a file; nothing when it is missing, not trusted or
// unreadable.
std::optional<std::string> readTrustedFileStart(const std::string& path, std::size_t maxBytes);

// ---- facts ----

// A regular file of ours with one name that no one else may write: what we run must be a
// file nobody else can change or reach under another name.
bool isOwnUnsharedFile(int fd);
// Size of an open regular file; nothing for anything else (folder, pipe, device) or on error.
std::optional<std::uint64_t> regularFileSize(int fd);
// What tells one version of a regular file from another: which file it is (device, inode),
// its size and its last change of content or status. Any write, truncation, chmod or
// replacement under the same name changes at least one of them.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};
// Nothing for anything but a regular file, or on error.
std::optional<FileIdentity> regularFileIdentity(int fd);

// ---- reading and writing an open file ----

// Up to length bytes at offset: the count, 0 at the end of the file, -1 on an error.
std::int64_t readAt(int fd, std::uint64_t offset, void* buffer, std::size_t length);
// Exactly length bytes at offset; false on an error or when the file ends first.
bool readFullyAt(int fd, std::uint64_t offset, void* buffer, std::size_t length);
// Up to length bytes from the current position: the count, 0 at the end, -1 on an error.
std::int64_t readNext(int fd, void* buffer, std::size_t length);
// Tells the system the file is read from start to end.
void adviseSequentialReads(int fd);

// All of data at the current position; false on an error.
bool writeFully(int fd, const void* data, std::size_t length);
// All of data at offset (the position does not move); the number of bytes written, less on an
// error.
std::size_t writeAt(int fd, const void* data, std::size_t length, std::uint64_t offset);
// Extends a shorter regular file to length (sparse); never shortens it.
bool extendTo(int fd, std::uint64_t length);
// Flushes the file's data to the device (syncToDisk: its metadata too).
bool flushDataToDisk(int fd);
bool syncToDisk(int fd);
// Closes the descriptor; false when the close reports an error (data may be lost).
bool closeReportingErrors(UniqueFd& fd);

// Lets the owner run the file (the owner's other rights stay, group and others get none);
// true at once when the owner may already run it.
bool makeExecutableByOwner(int fd);

// ---- one file read and written at offsets ----

// Several threads may write disjoint ranges of one open file at once.
class PositionedFile {
 public:
  PositionedFile() = default;
  PositionedFile(const PositionedFile&) = delete;
  PositionedFile& operator=(const PositionedFile&) = delete;

  // Reading and writing (openForUpdating, 0644, never through a link).
  bool openForWriting(const std::string& path);
  // Reading only, with the kernel told that it is read from start to end.
  bool openForReading(const std::string& path);
  bool isOpen() const { return fd_.valid(); }
  void close() { fd_.reset(); }

  // Writes all of data at offset; the number of bytes written (less on error).
  std::size_t writeAt(const char* data, std::size_t size, std::int64_t offset);
  // The next bytes from the current position: their count, 0 at the end, -1 on error.
  std::int64_t readNext(char* buffer, std::size_t size);
  // Extends a shorter file to `length` (sparse); never shortens it.
  bool extendTo(std::int64_t length);
  // Data written so far reaches the disk; false when the disk refused some of it.
  bool flushToDisk();

 private:
  UniqueFd fd_;
};

// ---- whole files ----

// Reads the regular file at path from its start in pieces of at most chunkBytes, handing each
// to visit until visit returns false or the file ends. False when path is not a regular file
// or cannot be opened.
bool readFileInChunks(const std::string& path, std::size_t chunkBytes,
                      const std::function<bool(std::string_view)>& visit);
// Whether the file can be opened for reading (a folder can, too).
bool canOpenForReading(const std::string& path);
// The calling user may open path for reading (by its permissions alone).
bool isReadableByUser(const std::string& path);
// Creates or truncates the file (0644, never through a link) and writes data; not atomic (for
// records that are only informational). False when any step fails.
bool overwriteFile(const std::string& path, const std::string& data);

}  // namespace platform

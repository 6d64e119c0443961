// Open files by descriptor: opening, facts, positioned reads, writes that report every
// failure, and the owner's execute permission. Descriptors are close-on-exec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace platform {

// Whether the last path component may be a symbolic link.
enum class SymbolicLinks { follow, refuse };

// Opens path for reading; never becomes our terminal and never waits for a writer (a pipe
// at the path). Invalid, with the errno value in error, on failure.
UniqueFd openForReading(const std::string& path, SymbolicLinks links, int& error);
// Creates or truncates path for writing with the given permission bits.
UniqueFd createForWriting(const std::string& path, unsigned mode, SymbolicLinks links, int& error);

// Opens path for appending, creating it for us alone (0600) when missing. Never through a
// link, and only a regular file of ours with one name and no write access for others: a file
// someone else prepared (or a second name of another file) is refused with EPERM.
UniqueFd openOwnFileForAppending(const std::string& path, int& error);

// A regular file of ours with one name that no one else may write: what we run must be a
// file nobody else can change or reach under another name.
bool isOwnUnsharedFile(int fd);

// Size of an open regular file; nothing for anything else (folder, pipe, device) or on error.
std::optional<std::uint64_t> regularFileSize(int fd);

// Up to length bytes at offset: the count, 0 at the end of the file, -1 on an error.
std::int64_t readAt(int fd, std::uint64_t offset, void* buffer, std::size_t length);
// Exactly length bytes at offset; false on an error or when the file ends first.
bool readFullyAt(int fd, std::uint64_t offset, void* buffer, std::size_t length);
// Tells the system the file is read from start to end.
void adviseSequentialReads(int fd);

// All of data at the current position; false on an error.
bool writeFully(int fd, const void* data, std::size_t length);
// Flushes the file's data and metadata to the device.
bool syncToDisk(int fd);
// Closes the descriptor; false when the close reports an error (data may be lost).
bool closeReportingErrors(UniqueFd& fd);

// Lets the owner run the file (the owner's other rights stay, group and others get none);
// true at once when the owner may already run it.
bool makeExecutableByOwner(int fd);

}  // namespace platform

// The digest check after a download, and its record beside the file.
#include <fcntl.h>
#include <unistd.h>

#include "download/download_impl.h"
#include "download/md5.h"
#include "log/log.h"

int CDownLoadImpl::checkMD5(std::string file, std::string expectedA, std::string expectedB,
                            std::string versionText) {
  return acceptMD5Digest(file, md5OfFile(file), expectedA, expectedB, versionText);
}

int CDownLoadImpl::acceptMD5Digest(const std::string& file, const std::string& digest,
                                   const std::string& expectedA, const std::string& expectedB,
                                   const std::string& versionText) {
  WLOG << " MD5 of file " << file << " is " << digest;

  const std::string record = versionText + "###" + digest;
  const std::string recordPath = file + ".db";
  const int fd = ::open(recordPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    // Informational: a short write changes nothing about the result.
    [[maybe_unused]] const ssize_t written = ::write(fd, record.data(), record.size());
    ::close(fd);
  }
  return (digest == expectedA || digest == expectedB) ? 1 : 0;
}

// The digest check after a download, and its record beside the file.
#include "download/digest_record.h"
#include "download/download_files.h"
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

  // Informational: a record that cannot be written changes nothing about the result.
  DigestRecord{versionText, digest}.write(DownloadFiles(file).digestRecord());
  return (digest == expectedA || digest == expectedB) ? 1 : 0;
}

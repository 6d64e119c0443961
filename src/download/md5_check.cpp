// The digest check after a download, and its record beside the file.
#include "download/digest_record.h"
#include "download/download_files.h"
#include "download/download_impl.h"
#include "log/log.h"

int CDownLoadImpl::acceptMD5Digest(const std::string& file, const std::string& digest,
                                   const std::string& expectedA, const std::string& expectedB,
                                   const std::string& versionText) {
  WLOG << " MD5 of file " << file << " is " << digest;

  // Informational: a record that cannot be written changes nothing about the result.
  DigestRecord{versionText, digest}.write(DownloadFiles(file).digestRecord());
  return (digest == expectedA || digest == expectedB) ? 1 : 0;
}

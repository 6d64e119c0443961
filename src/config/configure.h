// The product configuration record, filled from the update server's reply block ("XML") or
// from the configure.xml labels of the embedded skin ("File").
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/label_lookup.h"

// Threads: the fields are written only by parseDownloadInfoXml and loadFromSkinXml, which the
// owner runs with its lock held (the install session's configurationMutex: the download-info
// query thread and the install worker); any other thread reads the fields under that lock.
// loadState and loadSource are atomic and may be read without it, but reading kLoaded without
// the lock does not make the other fields safe to read.
class CConfigure {
 public:
  enum LoadState { kNotLoaded = 1, kLoaded = 2 };
  enum LoadSource { kSourceNothing = 0, kSourceXml = 1, kSourceFile = 2 };

  CConfigure(int downloaderId, int languageId, int siteId);

  // Fills the record from the stored reply block; 1 on success, 0 otherwise.
  int parseDownloadInfoXml();
  // Fills the record from the configure.xml labels; always 1.
  int loadFromSkinXml(const LabelLookup& lookup);
  // Writes the record to the log; always 1.
  int printContent();

  // The last <Downloader> block received. Replaced in one step so a reader never sees a
  // freed block; null until a query succeeded.
  void setReplyBlock(std::string block);
  std::shared_ptr<const std::string> replyBlock() const;

  std::atomic<int> loadState{kNotLoaded};
  std::atomic<int> loadSource{kSourceNothing};
  std::int64_t fileLength = 0;
  int downloaderId = 0;
  int softwareId = 0;
  int siteId = 0;
  int languageId = 0;
  int downloaderType = 3;
  std::string softwareName;
  std::string softwareVersion;
  std::string remotePath;
  std::string md5Text;
  std::string processName;
  std::string installUrl;
  std::string bannerUrl;
  std::string licenseFileUrl;
  std::string extraDownloadUrl;
  std::vector<std::string> serviceUrls;
  std::string md5ExtraText;
  std::string cnetDownloadUrl;
  // The update server's reply named a digest (Md5 or Md5_extra not empty): the download must
  // then be that build. A digest of the embedded file only describes the build it shipped with.
  bool replyNamedDigest = false;

 private:
  void applyServiceUrlRule();

  mutable std::mutex replyMutex_;
  std::shared_ptr<const std::string> replyBlock_;
};

// A URL served by a content-delivery network: its text contains "cdn." or "dl.".
bool isContentDeliveryUrl(std::string_view url);

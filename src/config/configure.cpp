#include "config/configure.h"

#include <tinyxml2.h>

#include <algorithm>
#include <string_view>

#include "config/number_text.h"
#include "log/log.h"

namespace {

// Counted in characters, not bytes: a name made of four-byte UTF-8 characters may still take 259 *
// 4 = 1036 bytes.
constexpr std::size_t kMaxSoftwareNameChars = 259;

// Drops each CR and LF wherever it stands, not just at the end, so a value broken over two lines
// is joined: "ab\r\ncd" becomes "abcd".
std::string withoutLineEnds(std::string text) {
  text.erase(
      std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }),
      text.end());
  return text;
}

// Cuts UTF-8 text after maxChars characters, never inside a character.
std::string limitCharacters(const std::string& text, std::size_t maxChars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // UTF-8 continuation bytes have the form 10xxxxxx, so a byte of another form starts a
    // character. The cut falls on a start byte, which keeps the character before it whole: with
    // maxChars 2, the bytes 61 C3 A9 62 are cut at index 3, after the two-byte character.
    if ((byte & 0xC0) != 0x80) {
      if (chars == maxChars) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

// Ties the rows of kReplyElements to the cases in parseDownloadInfoXml. A new element needs an
// enumerator, a row and a case; without the row it is skipped, and without the case its text is
// read and dropped.
enum class ReplyField {
  DownloaderId = 1,
  SoftwareId,
  SiteId,
  SoftwareName,
  SoftwareVersion,
  ProcessName,
  InstallUrl,
  DownloadUrl,
  BannerUrl,
  LicensefileUrl,
  Md5,
  Filesize,
  ExtraDownloadUrl,
  CnetDownloadUrl,
  Md5Extra,
  DownloaderType
};

struct ReplyElement {
  const char* name;
  ReplyField field;
};

// Names are compared whole and with their case, so "md5" would not match "Md5".
constexpr ReplyElement kReplyElements[] = {
    {"Downloader_id", ReplyField::DownloaderId},
    {"Software_id", ReplyField::SoftwareId},
    {"Site_id", ReplyField::SiteId},
    {"Software_name", ReplyField::SoftwareName},
    {"Software_version", ReplyField::SoftwareVersion},
    {"Process_name", ReplyField::ProcessName},
    {"Install_url", ReplyField::InstallUrl},
    {"Download_url", ReplyField::DownloadUrl},
    {"Banner_url", ReplyField::BannerUrl},
    {"Licensefile_url", ReplyField::LicensefileUrl},
    {"Md5", ReplyField::Md5},
    {"Filesize", ReplyField::Filesize},
    {"Extra_download_url", ReplyField::ExtraDownloadUrl},
    {"Cnet_download_url", ReplyField::CnetDownloadUrl},
    {"Md5_extra", ReplyField::Md5Extra},
    {"Downloader_type", ReplyField::DownloaderType},
};

// Keeps the old value when the text has no leading number or one outside the int range: "12x"
// stores 12, while "x12" and "3000000000" leave the field alone.
void setIntIfNumber(int& field, const std::string& text) {
  if (auto value = numbertext::parseLeadingInt(text)) field = *value;
}

}  // namespace

bool isContentDeliveryUrl(std::string_view url) {
  return url.find("cdn.") != std::string_view::npos || url.find("dl.") != std::string_view::npos;
}

CConfigure::CConfigure(int downloaderIdIn, int languageIdIn, int siteIdIn)
    : downloaderId(downloaderIdIn), siteId(siteIdIn), languageId(languageIdIn) {}

// Builds the new string before taking the lock, so the copying of large text never holds up a
// reader. A reader that already has the old pointer keeps that block alive until it lets go.
void CConfigure::setReplyBlock(std::string block) {
  auto fresh = std::make_shared<const std::string>(std::move(block));
  std::lock_guard<std::mutex> lock(replyMutex_);
  replyBlock_ = std::move(fresh);
}

std::shared_ptr<const std::string> CConfigure::replyBlock() const {
  std::lock_guard<std::mutex> lock(replyMutex_);
  return replyBlock_;
}

// Takes the main URL first, then the extra one, leaving out empty and content-delivery URLs. It
// reads the fields themselves, so the loaders call it after they have filled them.
void CConfigure::applyServiceUrlRule() {
  for (const std::string* url : {&remotePath, &extraDownloadUrl}) {
    if (!url->empty() && !isContentDeliveryUrl(*url)) serviceUrls.push_back(*url);
  }
}

int CConfigure::parseDownloadInfoXml() {
  const std::shared_ptr<const std::string> block = replyBlock();
  if (!block) {
    loadState = kNotLoaded;
    return 0;
  }
  tinyxml2::XMLDocument document;
  if (document.Parse(block->data(), block->size()) != tinyxml2::XML_SUCCESS ||
      document.RootElement() == nullptr) {
    loadState = kNotLoaded;
    return 0;
  }
  for (const tinyxml2::XMLElement* element = document.RootElement()->FirstChildElement();
       element != nullptr; element = element->NextSiblingElement()) {
    const std::string_view name = element->Name();
    const auto match = std::find_if(std::begin(kReplyElements), std::end(kReplyElements),
                                    [&](const ReplyElement& e) { return name == e.name; });
    if (match == std::end(kReplyElements)) continue;
    const std::string text = element->GetText() ? element->GetText() : "";
    switch (match->field) {
      case ReplyField::DownloaderId:
        setIntIfNumber(downloaderId, text);
        break;
      case ReplyField::SoftwareId:
        setIntIfNumber(softwareId, text);
        break;
      case ReplyField::SiteId:
        setIntIfNumber(siteId, text);
        break;
      case ReplyField::SoftwareName:
        softwareName = limitCharacters(text, kMaxSoftwareNameChars);
        break;
      case ReplyField::SoftwareVersion:
        softwareVersion = text;
        break;
      case ReplyField::ProcessName:
        processName = withoutLineEnds(text);
        break;
      case ReplyField::InstallUrl:
        installUrl = text;
        break;
      case ReplyField::DownloadUrl:
        remotePath = withoutLineEnds(text);
        break;
      case ReplyField::BannerUrl:
        bannerUrl = text;
        break;
      case ReplyField::LicensefileUrl:
        licenseFileUrl = text;
        break;
      case ReplyField::Md5:
        md5Text = text;
        if (!text.empty()) replyNamedDigest = true;
        break;
      case ReplyField::Filesize:
        if (auto value = numbertext::parseLeadingInt64(text)) fileLength = *value;
        break;
      case ReplyField::ExtraDownloadUrl:
        extraDownloadUrl = withoutLineEnds(text);
        break;
      case ReplyField::CnetDownloadUrl:
        cnetDownloadUrl = text;
        break;
      case ReplyField::Md5Extra:
        md5ExtraText = text;
        if (!text.empty()) replyNamedDigest = true;
        break;
      case ReplyField::DownloaderType:
        setIntIfNumber(downloaderType, text);
        break;
    }
  }
  loadState = kLoaded;
  loadSource = kSourceXml;
  applyServiceUrlRule();
  return 1;
}

int CConfigure::loadFromSkinXml(const LabelLookup& lookup) {
  fileLength = 0;
  softwareId = 0;
  loadState = kNotLoaded;
  loadSource = kSourceNothing;
  replyNamedDigest = false;
  softwareName.clear();
  softwareVersion.clear();
  remotePath.clear();
  md5Text.clear();
  processName.clear();
  installUrl.clear();
  bannerUrl.clear();
  licenseFileUrl.clear();
  serviceUrls.clear();

  auto readInt = [&](const char* key, int& field) {
    if (auto text = lookup(key)) field = numbertext::textToInt(*text);
  };
  auto readText = [&](const char* key, std::string& field) {
    if (auto text = lookup(key)) field = *text;
  };
  readInt("Downloader_id", downloaderId);
  readInt("Software_id", softwareId);
  readInt("Site_id", siteId);
  readInt("Language_id", languageId);
  readText("Software_name", softwareName);
  readText("Software_version", softwareVersion);
  readText("Process_name", processName);
  readText("Install_url", installUrl);
  readText("Download_url", remotePath);
  readText("Extra_download_url", extraDownloadUrl);
  readText("Banner_url", bannerUrl);
  readText("Licensefile_url", licenseFileUrl);
  readText("Md5", md5Text);
  readText("Md5_extra", md5ExtraText);
  readText("Cnet_download_url", cnetDownloadUrl);
  if (auto text = lookup("Filesize")) fileLength = numbertext::textToInt64(*text);

  loadState = kLoaded;
  loadSource = kSourceFile;
  downloaderType = 1;
  applyServiceUrlRule();
  return 1;
}

int CConfigure::printContent() {
  switch (loadSource.load()) {
    case kSourceFile:
      WLOG << " Configure Load From File! ";
      break;
    case kSourceXml:
      WLOG << " Configure Load From XML! ";
      break;
    default:
      WLOG << " Configure Load From Nothing! ";
      break;
  }
  WLOG << " [File ContentLength]: " << fileLength;
  WLOG << " [Downloader Id]: " << downloaderId;
  WLOG << " [SoftWare Id]: " << softwareId;
  WLOG << " [Site Id]: " << siteId;
  WLOG << " [Language Id]: " << languageId;
  WLOG << " [Software Name]: " << softwareName;
  WLOG << " [Software Version]: " << softwareVersion;
  WLOG << " [Remote Path]: " << remotePath;
  WLOG << " [MD5 String]: " << md5Text;
  WLOG << " [Process Name]: " << processName;
  WLOG << " [Install Url]: " << installUrl;
  WLOG << " [Banner Url]: " << bannerUrl;
  WLOG << " [Licensefile Url]: " << licenseFileUrl;
  WLOG << " [Extra Download Url]: " << extraDownloadUrl;
  WLOG << " [Cnet Download Url]: " << cnetDownloadUrl;
  WLOG << " [MD5 Extra String]: " << md5ExtraText;
  return 1;
}

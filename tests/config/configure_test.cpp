/*
 * Checks how a CConfigure gets its fields from two sources: the labels of a configure XML
 * document, reached through a LabelLookup, and a reply block that setReplyBlock stores and
 * parseDownloadInfoXml reads. A label load resets part of the object first, while a reply is laid
 * over what is already there, so the order of the two matters. The sources also differ in how they
 * treat line ends, the language id and missing values. The last tests cover the logged dump and
 * the test for content delivery URLs.
 */
#include "config/configure.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "log/log.h"
#include "log/log_setup.h"
#include "test_support/temp_dir.h"

namespace {

// Binary mode keeps the byte order mark and line ends as stored. A file that cannot be opened
// gives an empty string, not an error.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

LabelLookup shippedLabels() {
  // Both statics are set up on the first call, so the file is parsed once per process and the
  // labels outlive each lookup handed out. The expectation runs on every call, so a failed load
  // shows up in each test that uses the labels.
  static ConfigureXmlLabels labels;
  static bool loaded = labels.loadFromText(readFile(SHIPPED_CONFIGURE_XML));
  EXPECT_TRUE(loaded);
  return labels.lookup();
}

}  // namespace

TEST(ConfigureXmlTest, ShippedFileCarriesEveryKeyWithBomAndShippedValues) {
  const std::string text = readFile(SHIPPED_CONFIGURE_XML);
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  auto lookup = shippedLabels();
  const char* keys[] = {
      "Downloader_id", "Software_id",        "Site_id",        "Language_id",
      "Software_name", "Software_version",   "Process_name",   "Install_url",
      "Download_url",  "Extra_download_url", "Banner_url",     "Licensefile_url",
      "Md5",           "Filesize",           "ProductSize",    "Cnet_download_url",
      "Md5_extra",     "Gif_duration",       "NeedStart_flag", "admin_flag"};
  // Only presence is checked here; a label with empty text passes.
  for (const char* key : keys) EXPECT_TRUE(lookup(key).has_value()) << key;
  for (const char* lang : {"english", "japanese", "german", "russian", "french", "spanish",
                           "portuguese", "italiano", "chinesesimp", "chinesetrad"}) {
    EXPECT_TRUE(lookup(std::string("product_url_") + lang).has_value()) << lang;
  }
  // A name without a label gives no value, which callers can tell from an empty text.
  EXPECT_FALSE(lookup("product_url_korean").has_value());
  EXPECT_EQ(lookup("Downloader_id"), "148");
  EXPECT_EQ(lookup("Software_name"), "Corvane Vantor");
  const std::string url = *lookup("Download_url");
  // The suffix has seven characters, so the count and the literal must change together.
  EXPECT_EQ(url.substr(url.size() - 7), "_64.exe");
  EXPECT_EQ(lookup("Extra_download_url"), url);
}

TEST(ConfigureTest, EmbeddedLoadFromShippedFile) {
  // The arguments are downloader id, language id and site id, in that order. Zeros here show that
  // the values expected below come from the labels.
  CConfigure config(0, 0, 0);
  EXPECT_EQ(config.downloaderType, 3);
  EXPECT_EQ(config.loadFromSkinXml(shippedLabels()), 1);
  EXPECT_EQ(config.loadState, CConfigure::kLoaded);
  EXPECT_EQ(config.loadSource, CConfigure::kSourceFile);
  // The label load moves the type from its initial 3 to 1.
  EXPECT_EQ(config.downloaderType, 1);
  EXPECT_EQ(config.downloaderId, 148);
  EXPECT_EQ(config.siteId, 2);
  EXPECT_EQ(config.languageId, 1033);
  EXPECT_EQ(config.softwareVersion, "1.0.0.0");
  EXPECT_EQ(config.processName, "Start.exe");
  EXPECT_EQ(config.fileLength, 0);
  EXPECT_EQ(config.md5ExtraText, "");
  // The shipped URL names a host of our own that is neither "cdn." nor "dl.".
  ASSERT_EQ(config.serviceUrls.size(), 2u);
  EXPECT_EQ(config.serviceUrls[0], config.remotePath);
}

TEST(ConfigureTest, EmbeddedLoadResetsAndKeepsLineEnds) {
  CConfigure config(1, 2, 3);
  config.softwareName = "old";
  config.serviceUrls = {"x"};
  config.md5ExtraText = "kept-when-missing";
  // Stands in for a document with four labels: an empty string is a label without text, nullopt is
  // no label at all.
  auto lookup = [](const std::string& name) -> std::optional<std::string> {
    if (name == "Download_url") return "http://server.test/a.exe\r\n";
    if (name == "Filesize") return "123456789012";
    if (name == "Site_id") return "12abc";
    if (name == "Software_id") return "";
    return std::nullopt;
  };
  config.loadFromSkinXml(lookup);
  // The name has no label, yet the old value is gone: the load clears it first.
  EXPECT_EQ(config.softwareName, "");
  // The label load keeps the trailing line end, whereas the reply parser drops it.
  EXPECT_EQ(config.remotePath, "http://server.test/a.exe\r\n");
  EXPECT_EQ(config.fileLength, 123456789012);
  // Leading digits count and the rest is ignored, so "12abc" gives 12.
  EXPECT_EQ(config.siteId, 12);
  // A label that is present but empty reads as 0, unlike a missing one.
  EXPECT_EQ(config.softwareId, 0);
  EXPECT_EQ(config.downloaderId, 1);  // no label: constructed value stays
  EXPECT_EQ(config.md5ExtraText, "kept-when-missing");
  // The earlier entry "x" is replaced, not added to.
  EXPECT_EQ(config.serviceUrls, std::vector<std::string>{"http://server.test/a.exe\r\n"});
}

TEST(ConfigureTest, ReplyOverridesOnlyWhatItCarries) {
  CConfigure config(148, 1033, 2);
  config.loadFromSkinXml(shippedLabels());
  const std::string nameBefore = config.softwareName;
  // The reply carries one field, so everything else must still hold what the label load left.
  config.setReplyBlock("<Downloader><Md5>0123abcd</Md5></Downloader>");
  EXPECT_EQ(config.parseDownloadInfoXml(), 1);
  EXPECT_EQ(config.md5Text, "0123abcd");
  EXPECT_EQ(config.softwareName, nameBefore);
  EXPECT_EQ(config.loadSource, CConfigure::kSourceXml);
  // Without a Downloader_type in the reply, the 1 set by the label load stays.
  EXPECT_EQ(config.downloaderType, 1);
}

TEST(ConfigureTest, ReplyFieldsConversionsAndServiceUrls) {
  CConfigure config(148, 1033, 2);
  config.setReplyBlock(
      "<Downloader>"
      "<Downloader_id>277</Downloader_id><Software_id>9</Software_id><Site_id>54</Site_id>"
      "<Language_id>1041</Language_id>"
      "<Software_name>Corvane Vantor \xE6\x97\xA5\xE6\x9C\xAC</Software_name>"
      "<Process_name>Start.exe\r\n</Process_name>"
      "<Download_url>http://server.test/p_64.exe\n</Download_url>"
      "<Extra_download_url>https://cdn.example.test/p_64.exe\r\n</Extra_download_url>"
      "<Filesize>5368709120</Filesize><Md5_extra></Md5_extra>"
      "<Downloader_type>x7</Downloader_type><Unknown>1</Unknown>"
      "</Downloader>");
  ASSERT_EQ(config.parseDownloadInfoXml(), 1);
  EXPECT_EQ(config.downloaderId, 277);
  EXPECT_EQ(config.softwareId, 9);
  EXPECT_EQ(config.siteId, 54);
  EXPECT_EQ(config.languageId, 1033);  // never from the reply
  // The UTF-8 bytes of the name come through unchanged.
  EXPECT_EQ(config.softwareName, "Corvane Vantor \xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(config.processName, "Start.exe");
  EXPECT_EQ(config.remotePath, "http://server.test/p_64.exe");
  EXPECT_EQ(config.extraDownloadUrl, "https://cdn.example.test/p_64.exe");
  // 5368709120 is 5 * 2^30, too large for 32 bits, so the length must stay 64-bit all the way.
  EXPECT_EQ(config.fileLength, 5368709120LL);
  EXPECT_EQ(config.md5ExtraText, "");
  EXPECT_EQ(config.downloaderType, 3);  // not a number: kept
  // The reply names two URLs, but the extra one, on a "cdn." host, is not in the list.
  EXPECT_EQ(config.serviceUrls, std::vector<std::string>{"http://server.test/p_64.exe"});
}

// Each é takes two bytes, so the 300 characters are 600 bytes and the cut leaves 259 * 2 = 518.
// Counting bytes would stop at 259, in the middle of a character.
TEST(ConfigureTest, SoftwareNameIsCutAt259CharactersNotBytes) {
  std::string longName;
  for (int i = 0; i < 300; ++i) longName += "\xC3\xA9";  // é
  CConfigure config(0, 0, 0);
  config.setReplyBlock("<Downloader><Software_name>" + longName + "</Software_name></Downloader>");
  ASSERT_EQ(config.parseDownloadInfoXml(), 1);
  EXPECT_EQ(config.softwareName.size(), 259u * 2);
}

TEST(ConfigureTest, FailedParsesLeaveStateNotLoadedAndFieldsKept) {
  // Empty text, an unclosed root, plain text, a mismatched end tag and a declaration without a
  // root. The mismatched one holds an Md5 value, which must not replace "keep".
  const char* bad[] = {"", "<Downloader>", "no xml at all", "<Downloader><Md5>x</Downloader>",
                       "<?xml version=\"1.0\"?>"};
  for (const char* block : bad) {
    CConfigure config(148, 1033, 2);
    config.md5Text = "keep";
    // Preset to loaded, so the check below proves that a failed parse takes the state back.
    config.loadState = CConfigure::kLoaded;
    config.setReplyBlock(block);
    EXPECT_EQ(config.parseDownloadInfoXml(), 0) << block;
    EXPECT_EQ(config.loadState, CConfigure::kNotLoaded) << block;
    EXPECT_EQ(config.md5Text, "keep");
  }
  // Parsing with no reply block ever set fails in the same way.
  CConfigure none(1, 2, 3);
  EXPECT_EQ(none.parseDownloadInfoXml(), 0);
}

TEST(ConfigureTest, PrintContentWritesTheSourceAndEveryField) {
  testsupport::TempDir dir;
  const std::string file = dir.path() + "/config.log";
  // Logging has to point at this file before printContent writes.
  logsetup::configureLogging(file, false);
  CConfigure config(148, 1033, 2);
  config.loadFromSkinXml(shippedLabels());
  EXPECT_EQ(config.printContent(), 1);
  // Flushed so that the read below sees all the lines.
  el::Loggers::getLogger("default")->flush();
  const std::string text = readFile(file);
  std::istringstream lines(text);
  std::string first;
  std::getline(lines, first);
  EXPECT_NE(first.find(")  Configure Load From File! "), std::string::npos) << first;
  const char* labels[] = {" [File ContentLength]: 0",
                          " [Downloader Id]: 148",
                          " [SoftWare Id]: 0",
                          " [Site Id]: 2",
                          " [Language Id]: 1033",
                          " [Software Name]: Corvane Vantor",
                          " [Software Version]: 1.0.0.0",
                          " [Remote Path]: https://",
                          " [MD5 String]: ",
                          " [Process Name]: Start.exe",
                          " [Install Url]: ",
                          " [Banner Url]: ",
                          " [Licensefile Url]: ",
                          " [Extra Download Url]: https://",
                          " [Cnet Download Url]: ",
                          " [MD5 Extra String]: "};
  // Each entry is sought anywhere in the text, so order is not checked, and an entry ending after
  // the colon accepts any value.
  for (const char* label : labels) EXPECT_NE(text.find(label), std::string::npos) << label;
}

TEST(ContentDeliveryTest, CdnOrDlMarksAContentDeliveryUrl) {
  EXPECT_TRUE(isContentDeliveryUrl("https://cdn.example.test/a.exe"));
  EXPECT_TRUE(isContentDeliveryUrl("https://dl.example.test/a.exe"));
  // The mark counts in the path too, not just in the host.
  EXPECT_TRUE(isContentDeliveryUrl("https://files.test/dl.a.exe"));
  // "download." contains neither "cdn." nor "dl.".
  EXPECT_FALSE(isContentDeliveryUrl("https://download.example.test/a.exe"));
}

// Hostile configure.xml documents and reply blocks: never a crash, and the failure results.
#include <gtest/gtest.h>

#include "config/configure.h"

namespace {

std::vector<std::string> hostileDocuments() {
  std::vector<std::string> docs = {
      "",
      "\xEF\xBB\xBF",
      "<",
      "<Downloader",
      "<Downloader><Downloader_id>",
      "<Downloader><Downloader_id>99999999999999999999999</Downloader_id></Downloader>",
      "<Downloader><Filesize>-99999999999999999999999</Filesize></Downloader>",
      "<Downloader><Filesize>9223372036854775808</Filesize></Downloader>",
      "<Downloader><Site_id>&#0;</Site_id></Downloader>",
      "<Downloader><![CDATA[",
      "<!DOCTYPE x [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]><Downloader>&b;</Downloader>",
      std::string("<Downloader>\0<Md5>x</Md5></Downloader>", 38),
      "<VerticalLayout><Label name=\"Downloader_id\"/><Label text=\"1\"/></VerticalLayout>",
  };
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  docs.push_back(deep);
  docs.push_back("<Downloader><Software_name>" + std::string(1 << 20, 'x') +
                 "</Software_name></Downloader>");
  return docs;
}

}  // namespace

TEST(HostileInputTest, ReplyBlocksNeverCrashAndKeepIntegerFieldsOnBadNumbers) {
  for (const std::string& doc : hostileDocuments()) {
    CConfigure config(148, 1033, 2);
    config.fileLength = 5;
    config.setReplyBlock(doc);
    const int result = config.parseDownloadInfoXml();
    if (result == 0) {
      EXPECT_EQ(config.loadState, CConfigure::kNotLoaded);
    }
    EXPECT_EQ(config.downloaderId, 148);
    EXPECT_EQ(config.languageId, 1033);
    EXPECT_EQ(config.fileLength, 5);
    EXPECT_LE(config.softwareName.size(), 259u);
  }
}

TEST(HostileInputTest, ConfigureDocumentsNeverCrash) {
  for (const std::string& doc : hostileDocuments()) {
    ConfigureXmlLabels labels;
    labels.loadFromText(doc);
    CConfigure config(7, 8, 9);
    config.softwareName = "before";
    config.loadFromSkinXml(labels.lookup());
    // No document here holds a configuration label with text: nothing is taken from it, the
    // fields the load resets are empty, and the ids given at construction stay (but for the
    // one document whose Downloader_id label is there without text: that reads as 0).
    const bool emptyIdLabel = doc.find("name=\"Downloader_id\"") != std::string::npos;
    EXPECT_EQ(config.loadState, CConfigure::kLoaded);
    EXPECT_EQ(config.loadSource, CConfigure::kSourceFile);
    EXPECT_EQ(config.downloaderId, emptyIdLabel ? 0 : 7);
    EXPECT_EQ(config.languageId, 8);
    EXPECT_EQ(config.siteId, 9);
    EXPECT_EQ(config.softwareId, 0);
    EXPECT_EQ(config.fileLength, 0);
    EXPECT_EQ(config.softwareName, "");
    EXPECT_EQ(config.remotePath, "");
    EXPECT_EQ(config.md5Text, "");
  }
  ConfigureXmlLabels labels;
  ASSERT_TRUE(labels.loadFromText(
      "<VerticalLayout><Label name=\"Downloader_id\"/><Label text=\"1\"/></VerticalLayout>"));
  EXPECT_EQ(labels.find("Downloader_id"), "");
}

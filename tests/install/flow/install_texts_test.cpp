// The texts and small rules of the install flow: query URLs, reply blocks, cross-end ids,
// URL choice, names, command lines, report bodies, durations and the progress band.
#include <gtest/gtest.h>

#include <filesystem>

#include "install/command_line.h"
#include "install/cross_end_id.h"
#include "install/download_info_query.h"
#include "install/flow/flow_fixture.h"
#include "install/install_texts.h"
#include "install/path_names.h"
#include "install/url_selection.h"
#include "platform/registry.h"

namespace {

using flowtest::contains;
using flowtest::FlowWorld;
using flowtest::writeFile;

// The rows cross three inputs: the marker, the site id and the 64-bit flag. The label is cn as
// soon as either the marker is set or the site id is 54, and package_type=2 is appended exactly in
// the 64-bit rows.
TEST(DownloadInfoQuery, UrlForms) {
  struct Case {
    bool marker;
    int siteId;
    bool is64;
    const char* scheme;
    const char* label;
    const char* query;
  };
  const Case cases[] = {
      // The marker file beside the program picks the host, never plain http.
      {true, 54, true, "https://", "cn", "LanguageId=1033&SoftWareID=42&SiteID=54&package_type=2"},
      {true, 2, false, "https://", "cn", "LanguageId=1033&SoftWareID=42&SiteID=2"},
      {false, 54, true, "https://", "cn", "LanguageId=1033&SoftWareID=42&SiteID=54&package_type=2"},
      {false, 2, true, "https://", "com", "LanguageId=1033&SoftWareID=42&SiteID=2&package_type=2"},
      {false, 2, false, "https://", "com", "LanguageId=1033&SoftWareID=42&SiteID=2"},
  };
  testsupport::ScopedEnv main("WEBINSTALLER_UPDATE_HOST", "main.test");
  testsupport::ScopedEnv regional("WEBINSTALLER_UPDATE_HOST_REGIONAL", "regional.test");
  for (const Case& c : cases) {
    const install::UpdateQueryTarget target =
        install::downloadInfoQueryTarget(1033, 42, c.siteId, c.marker, c.is64);
    // Only the third row, site 54 without the marker, expects the regional host. The first row has
    // site 54 and the label cn but still goes to main.test, so the label cannot be used to tell
    // which host was queried.
    const std::string host = c.marker || c.siteId != 54 ? "main.test" : "regional.test";
    EXPECT_EQ(target.url, std::string(c.scheme) + host + "/queryDownloader?" + c.query);
    EXPECT_EQ(target.label, c.label);
  }
}

TEST(DownloadInfoQuery, ReplyBlock) {
  // The block runs from the opening tag to the closing tag, both included, and the text around it
  // is dropped. A missing closing tag, tags in the wrong order or an empty reply give nullopt
  // instead of a partial block.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"junk<Downloader><Md5>x</Md5></Downloader>trailer", "<Downloader><Md5>x</Md5></Downloader>"},
      {"<Downloader></Downloader>", "<Downloader></Downloader>"},
      {"<Downloader><Md5>x</Md5>", std::nullopt},
      {"</Downloader><Downloader>", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [reply, block] : cases)
    EXPECT_EQ(install::cutDownloaderBlock(reply), block) << reply;

  // Only a Download_url directly below Downloader counts, and the first of several wins. The
  // nested one in the third row is passed over. An empty element and broken markup both end in an
  // empty string, so a caller cannot tell these cases apart.
  const std::pair<const char*, const char*> urls[] = {
      {"<Downloader><Md5>a</Md5><Download_url>http://h/a.run</Download_url>"
       "<Download_url>http://h/b</Download_url></Downloader>",
       "http://h/a.run"},
      {"<Downloader><Download_url/></Downloader>", ""},
      {"<Downloader><x><Download_url>nested</Download_url></x></Downloader>", ""},
      {"<Downloader><Download_url>a</Download_url", ""},
      {"<Downloader><a></b></Downloader>", ""},
  };
  for (const auto& [reply, url] : urls) EXPECT_EQ(install::getSubProgramUrl(reply), url) << reply;
}

TEST(CrossEndId, IdsAndReplies) {
  // The id is what follows the last underscore, without the extension. Setup_a_b.c.exe loses .exe
  // and then everything up to the second underscore, which leaves b.c. In Setup.v2_tail the last
  // dot stands before the underscore, so nothing is cut from tail. A name lacking either the
  // underscore or the dot has no id.
  const std::pair<const char*, std::optional<std::string>> names[] = {
      {"Setup_abc123.run", "abc123"}, {"Setup_a_b.c.exe", "b.c"},  {"Setup.v2_tail", "tail"},
      {"Setup.run", std::nullopt},    {"Setup_run", std::nullopt},
  };
  for (const auto& [name, id] : names) EXPECT_EQ(install::crossEndIdFromFileName(name), id) << name;

  // A valid reply needs the whole number 200 under status plus something after it: 2000 and -200
  // fail, and so does a lone status with no further member. A 200 under code does not count.
  const std::pair<const char*, bool> replies[] = {
      {R"({"code":1,"status":200,"msg":"ok"})", true},
      {R"({"status": 200,"msg":"ok"})", true},
      {R"({"status":404,"msg":"bad"})", false},
      {R"({"status":200})", false},
      {R"({"code":200,"msg":"ok"})", false},
      {R"({"status":2000,"x":1})", false},
      {R"({"status":-200,"x":1})", false},
  };
  for (const auto& [reply, valid] : replies)
    EXPECT_EQ(install::crossEndReplyValid(reply), valid) << reply;

  testsupport::ScopedEnv main("WEBINSTALLER_UPDATE_HOST", "main.test");
  // The id is percent-encoded byte by byte, so the two UTF-8 bytes of the last character become
  // %C3%A9. Left as it is, the & would start a new parameter and the # would cut off the rest of
  // the query.
  EXPECT_EQ(install::crossEndQueryUrl(false, 2, "a&b #c\xC3\xA9"),
            "https://main.test/download/checkCross?cross_end_id=a%26b%20%23c%C3%A9");
  testsupport::ScopedEnv regional("WEBINSTALLER_UPDATE_HOST_REGIONAL", "regional.test");
  // Here a true flag selects the regional host even for site 2, the reverse of
  // downloadInfoQueryTarget, where the marker keeps the query on the main host.
  EXPECT_EQ(install::crossEndQueryUrl(true, 2, "x"),
            "https://regional.test/download/checkCross?cross_end_id=x");
}

TEST(MarkerFile, OnlyAnExplicitSettingMakesItsQueriesPlainHttp) {
  testsupport::ScopedEnv main("WEBINSTALLER_UPDATE_HOST", "http://main.test");
  testsupport::ScopedEnv regional("WEBINSTALLER_UPDATE_HOST_REGIONAL", "http://regional.test");
  EXPECT_EQ(install::downloadInfoQueryTarget(1033, 42, 2, true, false).url,
            "http://main.test/queryDownloader?LanguageId=1033&SoftWareID=42&SiteID=2");
  EXPECT_EQ(install::crossEndQueryUrl(true, 2, "x"),
            "http://regional.test/download/checkCross?cross_end_id=x");
}

TEST(UrlSelection, FirstServerUrl) {
  FlowWorld world;
  // The cdn address comes first in the list but is skipped, and of the two remaining addresses the
  // earlier one is returned.
  EXPECT_EQ(install::checkRemotePath({"http://cdn.x/a", "http://srv/a", "http://srv/b"}, 1, "P"),
            "http://srv/a");
  // When no candidate is left the result is an empty string, not the first address as a fallback.
  EXPECT_EQ(install::checkRemotePath({"http://cdn.x/a", "http://dl.y/a"}, 1, "P"), "");
  // The host itself looks ordinary here. The dl.files folder is enough to rule the address out, so
  // the match is not limited to the host name.
  EXPECT_EQ(install::checkRemotePath({"http://host/dl.files/a"}, 1, "P"), "");
  const std::string log = world.log();
  EXPECT_TRUE(contains(log, " UrlUsed: http://srv/a"));
  EXPECT_TRUE(contains(log, " checkRemotePath fail: -1"));
  EXPECT_TRUE(contains(log, " isForbidCDN: 0"));
}

TEST(UrlSelection, FailureCounterKeepsCounting) {
  FlowWorld world;
  // The counter is stored as text under the product's own uninstall key, so the failures of one
  // product do not count against another.
  const char* key = "SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Corvane Vantor";
  EXPECT_FALSE(install::isForbidCDN("Corvane Vantor"));
  ASSERT_TRUE(platform::writeRegistryString(platform::RegistryHive::LocalMachine, key,
                                            "RequestTooMuchTimes", "3"));
  // A stored 3 is still allowed. The next count makes it 4 and the answer flips, so the limit lies
  // between these two values.
  EXPECT_FALSE(install::isForbidCDN("Corvane Vantor"));
  EXPECT_TRUE(install::countRequestTooMuchTimes("Corvane Vantor"));
  EXPECT_TRUE(install::isForbidCDN("Corvane Vantor"));
  for (int i = 0; i < 6; ++i) install::countRequestTooMuchTimes("Corvane Vantor");
  // Six more counts after the 4 give 10: counting goes on once the limit is passed.
  EXPECT_EQ(platform::readRegistryString(platform::RegistryHive::LocalMachine, key,
                                         "RequestTooMuchTimes"),
            std::optional<std::string>("10"));
  // The second digit matters. Compared as text, "10" sorts before "3" and would lift the ban
  // again, so the stored value has to be read as a number.
  EXPECT_TRUE(install::isForbidCDN("Corvane Vantor"));
}

TEST(UrlSelection, DownloadNames) {
  struct Case {
    const char* url;
    const char* folder;
    const char* file;
    bool native;
  };
  // The folder is the last path segment up to its first dot, while the file name gets the version
  // in front of its last extension: vantor.v2.run gives the folder vantor and the file
  // vantor.v2_1.2.3.run. Extensions other than exe and run become apk, as the zip row shows.
  // Without a slash the folder falls back to the product name. The segment .. has nothing before
  // its first dot, so the folder becomes an underscore.
  const Case cases[] = {
      {"https://h/x/setup_full.exe", "setup_full", "setup_full_1.2.3.exe", true},
      {"https://h/x/vantor.v2.run", "vantor", "vantor.v2_1.2.3.run", true},
      {"https://h/x/app.apk", "app", "app_1.2.3.apk", false},
      {"https://h/x/app.zip", "app", "app_1.2.3.apk", false},
      {"no-slash.exe", "Corvane Vantor", "no-slash_1.2.3.exe", true},
      {"https://h/x/..", "_", "._1.2.3.apk", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(install::downloadFolderName(c.url, "Corvane Vantor"), c.folder) << c.url;
    EXPECT_EQ(install::downloadFileName(c.url, "1.2.3"), c.file) << c.url;
    EXPECT_EQ(install::isNativeInstallerUrl(c.url), c.native) << c.url;
  }
  // A name from the server never climbs out of its folder.
  EXPECT_EQ(install::downloadFolderName("nothing", "../../etc"), ".._.._etc");
  // The version is cleaned like the product name: its slashes turn into underscores, so the result
  // remains a single path segment.
  EXPECT_EQ(install::downloadFileName("https://h/setup.exe", "../../x"), "setup_.._.._x.exe");
}

TEST(UrlSelection, StaleDigestRecord) {
  struct Case {
    const char* record;
    bool kept;
  };
  // A record is the version, three hash signs and a digest. The download is kept when the version
  // matches and the digest equals either of the two configured ones, in upper or lower case; the
  // third row matches only the extra digest. A record that cannot be split counts as stale.
  const Case cases[] = {
      {"1.2.3###0123456789abcdef0123456789abcdef", true},
      {"1.2.3###0123456789ABCDEF0123456789ABCDEF", true},
      {"1.2.3###fedcba9876543210fedcba9876543210", true},
      {"1.2.2###0123456789abcdef0123456789abcdef", false},
      {"1.2.3###ffffffffffffffffffffffffffffffff", false},
      {"no separator", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    FlowWorld world;
    CConfigure configuration(42, 1033, 2);
    configuration.softwareVersion = "1.2.3";
    configuration.md5Text = "0123456789abcdef0123456789abcdef";
    configuration.md5ExtraText = "fedcba9876543210fedcba9876543210";
    const std::string path = world.root() + "/downloads/setup_1.2.3.run";
    writeFile(path, "partial");
    writeFile(path + ".xml", "<tasks/>");
    writeFile(path + ".db", c.record);
    install::discardStaleDownload(configuration, path);
    // The partial file and its task list share one fate, since a list of finished pieces is of no
    // use without the data it describes.
    EXPECT_EQ(std::filesystem::exists(path), c.kept);
    EXPECT_EQ(std::filesystem::exists(path + ".xml"), c.kept);
    // The record goes in the kept rows too, so it cannot vouch for the file a second time unless
    // it is written again.
    EXPECT_FALSE(std::filesystem::exists(path + ".db"));
  }
}

TEST(UrlSelection, WebUrlsOnly) {
  // The scheme is matched without regard to case, and something has to follow it. Text with a
  // leading dash must be refused because a program that is handed it as an argument could take it
  // for an option.
  const std::pair<const char*, bool> cases[] = {
      {"http://h/a", true}, {"HTTPS://h/a", true},          {"file:///etc/passwd", false},
      {"ftp://h/a", false}, {"javascript:alert(1)", false}, {"http://", false},
      {"-xdg-opt", false},  {"http://h/a b", false},
  };
  for (const auto& [url, web] : cases) EXPECT_EQ(install::isWebUrl(url), web) << url;
}

TEST(CommandLine, SplitWithTheWindowsRules) {
  // Backslashes are special only in front of a quote. In a\\b both stay; in e\\\"f the first two
  // make one backslash and the third makes the quote literal; in "g\\" the pair makes one
  // backslash and the quote closes, so h is an argument of its own. A doubled quote inside quotes
  // yields one quote. An empty pair of quotes is still an argument, and an unclosed quote takes
  // the rest of the line.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {R"( /VERYSILENT /DIR="/opt/Corvane/Corvane Vantor/" /LANG=en)",
       {"/VERYSILENT", "/DIR=/opt/Corvane/Corvane Vantor/", "/LANG=en"}},
      {R"(a\\b "c\"d" e\\\"f "g\\" h)", {R"(a\\b)", R"(c"d)", R"(e\"f)", R"(g\)", "h"}},
      {R"("a""b" "" x)", {R"(a"b)", "", "x"}},
      {"  \t ", {}},
      {R"("unclosed arg)", {"unclosed arg"}},
  };
  for (const auto& [line, argv] : cases)
    EXPECT_EQ(install::splitWindowsCommandLine(line), argv) << line;

  // Quoting and splitting have to be exact inverses. The hard cases are a trailing backslash,
  // which would escape the closing quote unless doubled, and the empty text, which would vanish
  // without its quotes.
  for (const std::string text :
       {"plain", "with space", R"(quote"inside)", R"(trailing\)", R"(back\\"slash)", ""}) {
    EXPECT_EQ(install::splitWindowsCommandLine(install::quoteWindowsArgument(text)),
              std::vector<std::string>{text})
        << text;
  }
}

TEST(InstallerTexts, CommandLinesAndCodes) {
  EXPECT_EQ(
      install::fullInstallerCommandLine("/opt/Corvane/Corvane Vantor", "en", "/tmp/",
                                        "Corvane Vantor_Setup_20260101120000.log", "Setup_abc.run"),
      R"( /VERYSILENT /SP- /NORESTART /DIR="/opt/Corvane/Corvane Vantor/" /LANG=en)"
      R"( /LOG="/tmp/Corvane Vantor_Setup_20260101120000.log" /sptrack Setup_abc.run)");
  // An empty log folder drops the /LOG switch altogether, even though a log name is given, and an
  // empty tracking name is written as null.
  EXPECT_EQ(install::fullInstallerCommandLine("/opt/P", "ja", "", "x.log", ""),
            R"( /VERYSILENT /SP- /NORESTART /DIR="/opt/P/" /LANG=ja /sptrack null)");
  // The sub program's folder is appended to the product's folder and, unlike the full installer's,
  // gets no slash at the end.
  EXPECT_EQ(
      install::subProgramCommandLine("/opt/P", "Sub Tool Alpha", "de", "/logs/a.run.install.log"),
      R"( /VERYSILENT /SP- /NORESTART /DIR="/opt/P/Sub Tool Alpha" /LANG=de)"
      R"( /LOG="/logs/a.run.install.log" /sptrack null)");
  // The slash in the sub program's name becomes an underscore, which keeps its folder directly
  // below the product's.
  EXPECT_EQ(install::subProgramCommandLine("/opt/P", "../x", "de", ""),
            R"( /VERYSILENT /SP- /NORESTART /DIR="/opt/P/.._x" /LANG=de /sptrack null)");
  // A quote in a folder name stays inside its argument.
  const std::vector<std::string> argv = install::splitWindowsCommandLine(
      install::fullInstallerCommandLine("/opt/a\" /X=\"b", "en", "", "", ""));
  // Index 3 because three fixed switches come before /DIR. Had the quote ended the argument early,
  // /X= would have arrived as a switch of its own.
  EXPECT_EQ(argv[3], "/DIR=/opt/a\" /X=\"b/");
  // The parts of the time are padded to two digits, and the last of the seven values does not
  // appear in the name.
  EXPECT_EQ(install::installerLogName("P", {2026, 1, 2, 3, 4, 5, 6}), "P_Setup_20260102030405.log");
  // A server's product name makes one file name in the log folder, never a path.
  EXPECT_EQ(install::installerLogName("../../etc/cron.d/x", {2026, 1, 2, 3, 4, 5, 6}),
            ".._.._etc_cron.d_x_Setup_20260102030405.log");
  EXPECT_EQ(install::installerLogName("a\nb", {2026, 1, 2, 3, 4, 5, 6}),
            "a_b_Setup_20260102030405.log");
  EXPECT_EQ(install::trackingIdFromFileName("Setup.run"), std::nullopt);

  // For index 1 the product id decides as well: 121 gets ja, while 120 and 122 get jp. The index
  // -1 ends in en, so a negative value must not be used directly as a position in a table.
  const std::tuple<int, int, const char*> codes[] = {
      {0, 42, "en"},    {1, 121, "ja"}, {1, 120, "jp"}, {1, 122, "jp"}, {2, 42, "zhcn"},
      {10, 42, "zhtw"}, {17, 42, "my"}, {19, 42, "cz"}, {25, 42, "en"}, {-1, 42, "en"}};
  for (const auto& [index, id, code] : codes) {
    EXPECT_EQ(install::installerLanguageCode(index, id), code) << index << "/" << id;
  }
}

TEST(InstallerTexts, ReportBodiesDurationsAndBand) {
  // The two flags say which checks passed, and the code names those that did not: with both false
  // it is MD5_Hash, with both true there is nothing to report and the body is empty. The last
  // argument becomes the number after Cfg.
  EXPECT_EQ(install::exceptionReportBody(false, false, 42, 1),
            "pid=42&type=2&exception_code=MD5_Hash_Check_Fail_Cfg1");
  EXPECT_EQ(install::exceptionReportBody(false, true, 42, 2),
            "pid=42&type=2&exception_code=MD5_Check_Fail_Cfg2");
  EXPECT_EQ(install::exceptionReportBody(true, false, 7, 2),
            "pid=7&type=2&exception_code=Hash_Check_Fail_Cfg2");
  EXPECT_EQ(install::exceptionReportBody(true, true, 7, 2), "");

  // Buckets are ten seconds wide and include their upper end, so 10 still belongs to the first and
  // 11 opens the next. For 245, (245 - 1) / 10 is 24, which gives 241 to 250. Zero has a text of
  // its own.
  const std::pair<std::uint32_t, const char*> buckets[] = {{0, "0s"},        {5, "[1~10s]"},
                                                           {10, "[1~10s]"},  {11, "[11~20s]"},
                                                           {20, "[11~20s]"}, {245, "[241~250s]"}};
  for (const auto& [seconds, text] : buckets) EXPECT_EQ(install::durationBucketText(seconds), text);
  EXPECT_EQ(install::installMinutesText(0), "0.0");
  EXPECT_EQ(install::installMinutesText(119999), "2.0");  // 1.99 minutes, truncated first
  // The argument is in milliseconds: 90000 / 60000 is 1.5.
  EXPECT_EQ(install::installMinutesText(90000), "1.5");

  struct Band {
    bool subPrograms;
    int index;
    float half;
  };
  // The last column is the value expected at 50 of 100. Without sub programs the index changes
  // nothing. With them 0, 1 and 2 give 20, 50 and 70, and index 5 falls back to the 40 of a lone
  // product.
  const Band bands[] = {{false, 0, 40}, {false, 2, 40}, {true, 0, 20},
                        {true, 1, 50},  {true, 2, 70},  {true, 5, 40}};
  for (const Band& b : bands) {
    EXPECT_FLOAT_EQ(install::bandValue(install::downloadBand(b.subPrograms, b.index), 50, 100),
                    b.half);
  }
  // A total of zero must not be divided by: 0 / 0 would be NaN, which equals nothing and would
  // fail this check.
  EXPECT_FLOAT_EQ(install::bandValue(install::downloadBand(false, 0), 0, 0), 0);
  EXPECT_EQ(install::productUrlLabel(0), "product_url_english");
  EXPECT_EQ(install::productUrlLabel(10), "product_url_chinesetrad");
  EXPECT_EQ(install::productUrlLabel(20), "");
}

// Every kept fuzz seed goes through the reply readers (the sanitizer build makes this count).
TEST(ServerReplies, FuzzSeedsReplayWithoutCrashing) {
  // Counts the seeds so that an empty folder fails the test instead of passing with nothing read.
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(REPLY_FUZZ_SEEDS_DIR)) {
    const std::string text = flowtest::readFile(entry.path().string());
    // The results are ignored on purpose. Seeds may be malformed in whatever way, so the one
    // demand is that the readers return.
    install::cutDownloaderBlock(text);
    install::getSubProgramUrl(text);
    install::crossEndReplyValid(text);
    install::splitWindowsCommandLine(text);
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace

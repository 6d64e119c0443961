// The analytics transport against the collector fixture: what each hit carries, the result
// codes, the proxy file, the capped responses, the identity and the usage-log query.
#include "telemetry/transport/web_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "net/checked_option.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "telemetry/fixtures/collector_server.h"
#include "telemetry/fixtures/transport_test_setup.h"
#include "telemetry/text/percent_encoding.h"
#include "telemetry/transport/transport_error_log.h"
#include "test_support/other_user.h"
#include "test_support/temp_dir.h"

namespace {

using testfixtures::CollectorServer;
using testfixtures::TransportEndpoints;
using testsupport::ScopedEnv;
using namespace std::chrono_literals;

// Key under the LocalMachine hive whose "guid" and "user_id" values carry the identity from one
// WebLog object to the next.
constexpr const char* kIdentityKey = "SOFTWARE\\GuidGuidold";
// Upper-case hex only, in groups of 8-4-4-4-12. It is used with regex_match, so the whole string
// has to fit.
const std::regex kGuidPattern("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

// A file that cannot be opened reads as an empty string, so a search in a missing file fails its
// expectation instead of throwing.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::string> storedIdentity(const char* name) {
  return platform::readRegistryString(platform::RegistryHive::LocalMachine, kIdentityKey, name);
}

// Plants an identity before GetUserId is called, so that the call takes the path that asks the
// user service about a known guid rather than the one that makes a new guid.
void storeIdentity(const std::string& guid, const std::string& userId) {
  platform::writeRegistryString(platform::RegistryHive::LocalMachine, kIdentityKey, "guid", guid);
  platform::writeRegistryString(platform::RegistryHive::LocalMachine, kIdentityKey, "user_id",
                                userId);
}

// Every required argument is filled in and only the label is empty, so the result reflects the
// request itself (0, -1 or -3) and not the argument check, which answers -2.
int sendSampleEvent(WebLog& log) {
  return log.SendEvent("UA-123456789-1", "Downloader", "1.2.3.4", "Install", "1.Launch", "",
                       "&cd1=x");
}

class WebLogTest : public ::testing::Test {
 protected:
  // Declared before the endpoints because they are built from its base URL. Members are destroyed
  // in reverse order, so the server also outlives them.
  CollectorServer server;
  TransportEndpoints endpoints{server.baseUrl()};
};

// The category, action and label are encoded one by one, so "a&b=c" travels as a%26b%3Dc and
// cannot start a field of its own. The last argument is a ready-made "&name=value" list and is
// appended with its separators intact.
TEST_F(WebLogTest, UaHitCarriesItsFieldsInOrderWithEncodedValues) {
  WebLog log(endpoints.settings());
  EXPECT_EQ(log.SendEvent("UA-123456789-1", "Downloader", "1.2.3.4", "Inst all", "a&b=c",
                          "50% done", "&cd1=1.2.3.4&cd2=SEO"),
            0);
  const auto hits = server.hitsTo("/collect");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].method, "POST");
  EXPECT_EQ(hits[0].query, "");
  EXPECT_EQ(hits[0].contentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(hits[0].body,
            "v=1&tid=UA-123456789-1&cid=" + percentencoding::encodeValue(WebLog::clientId()) +
                "&t=event&ec=Inst%20all&ea=a%26b%3Dc&el=50%25%20done"
                "&an=Downloader&av=1.2.3.4&cd1=1.2.3.4&cd2=SEO");
}

TEST_F(WebLogTest, UaResultCodes) {
  struct Case {
    CollectorServer::UaReply reply;
    int expected;
  };
  // A request that completes can still count as failed: an HTML answer gives -3, while an empty
  // answer and a server error share -1.
  const Case cases[] = {
      {CollectorServer::UaReply::Gif, 0},
      {CollectorServer::UaReply::Html, -3},
      {CollectorServer::UaReply::Empty, -1},
      {CollectorServer::UaReply::ServerError, -1},
  };
  WebLog log(endpoints.settings());
  for (const Case& c : cases) {
    server.setUaReply(c.reply);
    EXPECT_EQ(sendSampleEvent(log), c.expected) << static_cast<int>(c.reply);
  }
  // An empty label is allowed; every other argument is required and checked before any request.
  server.setUaReply(CollectorServer::UaReply::Gif);
  // The four sends above are already recorded, so the refused calls are checked against this count
  // rather than against zero.
  const std::size_t before = server.hits().size();
  EXPECT_EQ(log.SendEvent("", "Downloader", "1", "c", "a", "l", "&cd1=x"), -2);
  // A null required argument is treated like an empty one and gives the same -2.
  EXPECT_EQ(log.SendEvent("UA-1", nullptr, "1", "c", "a", "l", "&cd1=x"), -2);
  EXPECT_EQ(log.SendEvent("UA-1", "Downloader", "", "c", "a", "l", "&cd1=x"), -2);
  EXPECT_EQ(log.SendEvent("UA-1", "Downloader", "1", "", "a", "l", "&cd1=x"), -2);
  EXPECT_EQ(log.SendEvent("UA-1", "Downloader", "1", "c", "", "l", "&cd1=x"), -2);
  EXPECT_EQ(log.SendEvent("UA-1", "Downloader", "1", "c", "a", "l", ""), -2);
  EXPECT_EQ(server.hits().size(), before);
  // A null label is accepted just as an empty one is.
  EXPECT_EQ(log.SendEvent("UA-1", "Downloader", "1", "c", "a", nullptr, "&cd1=x"), 0);
}

// The argument is a whole parameter list, so "&" and "=" stay as they are and only blanks and "%"
// are escaped: "United States 100%" becomes United%20States%20100%25. Everything travels in the
// query, and the POST body is empty.
TEST_F(WebLogTest, Ga4HitEncodesBlanksButKeepsSeparators) {
  WebLog log(endpoints.settings());
  EXPECT_EQ(log.SendEventGA4("&tid=G-ABCDEFGH12&ep.cv_label=United States 100%&en=1.Launch"), 0);
  const auto hits = server.hitsTo("/g/collect");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].method, "POST");
  EXPECT_EQ(hits[0].body, "");
  EXPECT_EQ(hits[0].query, "v=2&_ss=1&_c=1&sid=1677653616&cid=" + WebLog::clientId() +
                               "&tid=G-ABCDEFGH12&ep.cv_label=United%20States%20100%25"
                               "&en=1.Launch");

  // Status 200 does not count as success for this kind of hit. The send above returned 0 with the
  // fixture's default status.
  server.setGa4Status(200);
  EXPECT_EQ(log.SendEventGA4("&en=x"), -1);
  EXPECT_EQ(log.SendEventGA4(""), -2);
  EXPECT_EQ(log.SendEventGA4(nullptr), -2);
}

TEST(WebLogDownTest, FailedRequestsAnswerMinusOneAndWriteErrorLines) {
  TransportEndpoints endpoints(testfixtures::closedLoopbackUrl());
  {
    WebLog log(endpoints.settings());
    EXPECT_EQ(sendSampleEvent(log), -1);
    EXPECT_EQ(log.SendEventGA4("&en=x"), -1);
  }
  std::ifstream errors(endpoints.appFolder() + "/Logs/.log");
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(errors, line)) lines.push_back(line);
  // One line for each of the two failed sends. The assertion stops the test before the loop if the
  // count is off.
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& l : lines) {
    // The whole line must match. The number in brackets is libcurl's result code, and 7 means that
    // the connection could not be made. Month, day and time parts may have one or two digits.
    EXPECT_TRUE(
        std::regex_match(l, std::regex(R"(\[\d{4}/\d{1,2}/\d{1,2}-\d{1,2}:\d{1,2}:\d{1,2}\] )"
                                       R"(Failed to perform request \[7\])")))
        << l;
  }

  // Without the "Logs" folder the lines are dropped, and nothing else breaks.
  std::filesystem::remove_all(endpoints.appFolder() + "/Logs");
  WebLog log(endpoints.settings());
  EXPECT_EQ(sendSampleEvent(log), -1);
  // Writing a log line must not bring the folder back.
  EXPECT_FALSE(std::filesystem::exists(endpoints.appFolder() + "/Logs"));
}

TEST_F(WebLogTest, ProxyFileFirstWordIsUsedAndDroppedWithTheFile) {
  // The collector doubles as the proxy; the analytics host itself is a closed port.
  ScopedEnv ua("WEBINSTALLER_UA_HOST", testfixtures::closedLoopbackUrl());
  const std::string proxyFile = endpoints.workingDir() + "/proxy.txt";
  // Only the text before the first blank is the proxy address. If the remark after it were passed
  // on as well, the proxy setting would be wrong.
  std::ofstream(proxyFile) << "127.0.0.1:" << server.port() << " # office proxy\n";
  WebLog log(endpoints.settings());
  EXPECT_EQ(sendSampleEvent(log), 0);
  const auto hits = server.hitsTo("/collect");
  ASSERT_EQ(hits.size(), 1u);
  // A client puts the absolute URL in the request line only when it talks to a proxy. A direct
  // request would show just the path, so this tells the two routes apart.
  EXPECT_EQ(hits[0].target.rfind("http://127.0.0.1:", 0), 0u) << hits[0].target;

  std::filesystem::remove(proxyFile);
  // The same WebLog object is used again, so the file has to be looked up for each send and not
  // remembered from the first. Without it the hit goes straight to the closed port and fails.
  EXPECT_EQ(sendSampleEvent(log), -1);
  EXPECT_EQ(server.hitsTo("/collect").size(), 1u);
}

// Users start installers from shared folders: a proxy file there that someone else could have
// put or changed is not ours to follow. The file names a closed port, so a hit that used it
// fails and one that ignored it arrives.
TEST_F(WebLogTest, AProxyFileThatIsNotOursIsIgnored) {
  const std::string closedProxy = testfixtures::closedLoopbackUrl().substr(7) + "\n";
  const std::string proxyFile = endpoints.workingDir() + "/proxy.txt";
  const std::string elsewhere = endpoints.appFolder() + "/our-proxy.txt";
  const auto user = testsupport::otherUser();
  // plant returns false if the file could not be set up. used says whether the transport is
  // expected to follow the file.
  struct Case {
    const char* name;
    std::function<bool()> plant;
    bool used;
  };
  const std::vector<Case> cases = {
      {"our own file",
       [&] {
         std::ofstream(proxyFile) << closedProxy;
         return true;
       },
       true},
      {"a link to our own file",
       [&] {
         std::ofstream(elsewhere) << closedProxy;
         return ::symlink(elsewhere.c_str(), proxyFile.c_str()) == 0;
       },
       false},
      {"a second name of our own file",
       [&] {
         std::ofstream(elsewhere) << closedProxy;
         // A hard link is a regular file with our own owner and mode, so the type, owner and
         // permission checks would all pass. What sets it apart is that the file has a second
         // name.
         return ::link(elsewhere.c_str(), proxyFile.c_str()) == 0;
       },
       false},
      {"writable by the group",
       [&] {
         std::ofstream(proxyFile) << closedProxy;
         // The mode is set after the file is written because the umask would otherwise strip the
         // group's write bit at creation.
         return ::chmod(proxyFile.c_str(), 0664) == 0;
       },
       false},
      {"writable by others",
       [&] {
         std::ofstream(proxyFile) << closedProxy;
         // 0646 gives write permission to others but not to the group, so this case tests that one
         // bit on its own.
         return ::chmod(proxyFile.c_str(), 0646) == 0;
       },
       false},
      {"another user's file",
       [&] {
         std::ofstream(proxyFile) << closedProxy;
         // user is tested first because there may be no other user to hand the file to, and chown
         // itself fails without the privilege to change owners.
         return user && ::chown(proxyFile.c_str(), user->first, user->second) == 0;
       },
       false},
      {"a pipe", [&] { return ::mkfifo(proxyFile.c_str(), 0600) == 0; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both names must be free before each case: symlink, link and mkfifo fail on an existing name,
    // and writing to a leftover link would change the file it points at.
    std::filesystem::remove(proxyFile);
    std::filesystem::remove(elsewhere);
    if (!c.plant()) {
      // Changing the owner is the one step allowed to fail, and then the case is skipped. A
      // failure to plant any other file fails the test.
      EXPECT_STREQ(c.name, "another user's file") << "not planted";  // needs root
      continue;
    }
    WebLog log(endpoints.settings(/*postTotalMs=*/5000));
    // The meaning is turned round here: -1 shows that the closed proxy was tried, and 0 that the
    // hit went directly to the collector.
    EXPECT_EQ(sendSampleEvent(log), c.used ? -1 : 0);
    // Only success or failure is compared, because SoftDataReport passes on libcurl's own code
    // when it fails instead of a fixed -1.
    EXPECT_EQ(log.SoftDataReport("{}") == 0, !c.used);
  }
  std::filesystem::remove(proxyFile);
}

// A proxy libcurl does not take would let the hit bypass it: the hit is not sent.
TEST_F(WebLogTest, AProxyThatCannotBeSetSendsNothing) {
  std::ofstream(endpoints.workingDir() + "/proxy.txt") << "127.0.0.1:" << server.port() << "\n";
  WebLog log(endpoints.settings());
  {
    // While this object lives, setting CURLOPT_PROXY is refused. The block ends its effect before
    // the last send.
    net::ScopedOptionRefusal refusal(CURLOPT_PROXY);
    EXPECT_EQ(sendSampleEvent(log), -1);
    EXPECT_EQ(log.SendEventGA4("en=page_view"), -1);
    // The two event calls turn the refusal into -1, whereas the data report returns the libcurl
    // code unchanged.
    EXPECT_EQ(log.SoftDataReport("{}"), CURLE_FAILED_INIT);
  }
  // The collector is both the named proxy and the analytics host, so a hit would be recorded here
  // whether it went through the proxy or round it.
  EXPECT_TRUE(server.hitsTo("/collect").empty());
  EXPECT_TRUE(server.hitsTo("/g/collect").empty());
  // The same object and proxy file work once the option is accepted again, so the failures above
  // came from the refusal alone.
  EXPECT_EQ(sendSampleEvent(log), 0);
}

TEST_F(WebLogTest, EndlessAnswersAreCutAtTheLimit) {
  server.setEndlessBody(true);
  // The time-out is deliberately longer than the 15 seconds allowed below for all three transfers,
  // so a run that ends in time was stopped by the size limit.
  WebLog log(endpoints.settings(/*postTotalMs=*/20000));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sendSampleEvent(log), -1);
  EXPECT_EQ(log.SoftDataReport("{}"), CURLE_WRITE_ERROR);
  // httpGet appends to this string only when the request succeeds. The data received before the
  // cut must not show up in it.
  std::string out = "kept";
  GetClientSettings get;
  get.responseLimitBytes = 64 * 1024;
  EXPECT_EQ(httpGet(server.baseUrl() + "/csv", out, get, nullptr), -1);
  EXPECT_EQ(out, "kept");
  // Cut by the limit, not by a time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
  // 23 is the number of CURLE_WRITE_ERROR, which libcurl reports when the receiving callback
  // refuses more data.
  EXPECT_NE(readFile(endpoints.appFolder() + "/Logs/.log").find("Failed to perform request [23]"),
            std::string::npos);
}

TEST_F(WebLogTest, CookiesAreKeptInTheCloudFile) {
  server.setCookie("visitor=abc123; Path=/");
  {
    WebLog log(endpoints.settings());
    EXPECT_EQ(sendSampleEvent(log), 0);
  }
  // Read after the transport has been destroyed. The cookie file separates its columns with tabs,
  // hence the tab between name and value.
  EXPECT_NE(readFile(endpoints.appFolder() + "/cloud").find("visitor\tabc123"), std::string::npos);
}

// Users run the installer from their downloads: the cookie file goes to the program's state
// folder (the state folder setting, else XDG_STATE_HOME's), never beside the program or into
// the current directory.
TEST_F(WebLogTest, CookieFileLivesInTheStateFolder) {
  server.setCookie("visitor=abc123; Path=/");
  const std::string besideProgram = platform::executableFolder() + "/cloud";
  // A file left there by an earlier run would make the check for its absence fail.
  std::filesystem::remove(besideProgram);
  testsupport::TempDir xdgState;
  struct Case {
    const char* name;
    bool stateSetting;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"state folder setting", true, endpoints.stateDir() + "/cloud"},
      {"XDG_STATE_HOME", false, xdgState.path() + "/webinstaller/cloud"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ScopedEnv> unsetState;
    // Passing nullopt unsets the variable instead of making it empty. The optional keeps it unset
    // until the end of this round, which covers the whole life of the transport.
    if (!c.stateSetting) unsetState.emplace("WEBINSTALLER_STATE_DIR", std::nullopt);
    // Set in both cases, so the first one also shows that the state folder setting wins over
    // XDG_STATE_HOME.
    ScopedEnv xdg("XDG_STATE_HOME", xdgState.path());
    WebLogSettings settings = endpoints.settings();
    // With an application folder in the settings the cookies go there, as in the test before this
    // one. Clearing it makes the transport fall back to the state folder.
    settings.appFolder.clear();
    {
      WebLog log(settings);
      EXPECT_EQ(sendSampleEvent(log), 0);
    }
    EXPECT_NE(readFile(c.expected).find("visitor\tabc123"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(besideProgram));
    EXPECT_FALSE(std::filesystem::exists(endpoints.workingDir() + "/cloud"));
    EXPECT_FALSE(std::filesystem::exists(endpoints.appFolder() + "/cloud"));
  }
}

// The state folder holds the identity, the cookies and the revocation cache: ours alone
// whatever the umask, with nothing in it that others may write, and a link planted at the
// cookie file's name is replaced, never followed.
TEST_F(WebLogTest, TheStateFolderIsPrivateAndTheCookieFileNeverALink) {
  server.setCookie("visitor=abc123; Path=/");
  struct Case {
    const char* name;
    bool plantLink;
  };
  const Case cases[] = {{"fresh folder", false}, {"a dangling link at the cookie name", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir root;
    // Neither of the two levels exists in the first case, so the transport has to create them
    // itself.
    const std::string state = root.path() + "/state/webinstaller";
    const std::string target = root.path() + "/planted-target";
    ScopedEnv stateDir("WEBINSTALLER_STATE_DIR", state);
    if (c.plantLink) {
      ASSERT_TRUE(std::filesystem::create_directories(state));
      ::chmod(state.c_str(), 0700);
      // Nothing exists at the target. If it does after the run, the cookie file was written
      // through the link.
      ASSERT_EQ(::symlink(target.c_str(), (state + "/cloud").c_str()), 0);
    }
    // With a umask of 0 nothing is masked, so the modes checked below are exactly those the code
    // asked for. A folder created with 0777 would keep 0777 and fail.
    testsupport::ScopedUmask loose(0);
    WebLogSettings settings = endpoints.settings();
    settings.appFolder.clear();
    {
      WebLog log(settings);
      EXPECT_EQ(sendSampleEvent(log), 0);
      const char* guid = nullptr;
      const char* userId = nullptr;
      // Makes a new identity, so the folder holds the identity store as well as the cookies when
      // its files are examined.
      EXPECT_EQ(log.GetUserId(&guid, &userId), 0);
    }
    struct stat folder {};
    ASSERT_EQ(::stat(state.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_FALSE(std::filesystem::exists(target));
    // symlink_status looks at the name itself. A plain status call would follow a link and could
    // report the target as a regular file.
    EXPECT_TRUE(
        std::filesystem::is_regular_file(std::filesystem::symlink_status(state + "/cloud")));
    EXPECT_NE(readFile(state + "/cloud").find("visitor\tabc123"), std::string::npos);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(state)) {
      struct stat info {};
      // lstat does not follow links either. On Linux a link's own mode is 0777, so one left in the
      // folder would fail the write-bit check.
      ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & S_IWOTH, 0u) << entry.path();
      ++files;
    }
    // Keeps the loop from passing merely because it found nothing to check.
    EXPECT_GE(files, 2u);  // the cookies and the identity store at least
  }
}

TEST_F(WebLogTest, GetRequestsSendBrowserHeadersAndOnlyStatus200Counts) {
  std::string out = "prefix:";
  GetClientSettings get;
  EXPECT_EQ(httpGet(server.baseUrl() + "/downloads/service/softwarelog.txt", out, get, nullptr), 0);
  EXPECT_EQ(out, "prefix:" + server.baseUrl());  // appended, decoded
  const auto hits = server.hitsTo("/downloads/service/softwarelog.txt");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].method, "GET");
  EXPECT_EQ(hits[0].userAgent,
            "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)");
  EXPECT_EQ(hits[0].acceptEncoding, "gzip, deflate");
  EXPECT_EQ(hits[0].acceptLanguage, "zh-cn");

  // On a status other than 200 the call answers -1, and the text from the first request stays as
  // it was, with nothing of the error answer added.
  server.setDiscoveryStatus(404);
  EXPECT_EQ(httpGet(server.baseUrl() + "/downloads/service/softwarelog.txt", out, get, nullptr),
            -1);
  EXPECT_EQ(out, "prefix:" + server.baseUrl());
}

TEST(WebLogIdentityTest, WithoutNetworkANewIdentityIsStoredThenReusedUnverified) {
  TransportEndpoints endpoints(testfixtures::closedLoopbackUrl());
  {
    WebLog log(endpoints.settings());
    const char* guid = nullptr;
    const char* userId = nullptr;
    // Making an identity needs no server: the guid is created locally, the user id starts as
    // "1001", and the call still answers 0.
    EXPECT_EQ(log.GetUserId(&guid, &userId), 0);
    ASSERT_NE(guid, nullptr);
    EXPECT_TRUE(std::regex_match(guid, kGuidPattern)) << guid;
    EXPECT_STREQ(userId, "1001");
    EXPECT_EQ(storedIdentity("guid").value_or(""), guid);
    EXPECT_EQ(storedIdentity("user_id").value_or(""), "1001");
  }
  // A stored identity that the user service cannot confirm gives empty outputs.
  WebLog log(endpoints.settings());
  // Marker values: they show that the call really sets both outputs to empty strings and does not
  // just leave them alone.
  const char* guid = "untouched";
  const char* userId = "untouched";
  EXPECT_EQ(log.GetUserId(&guid, &userId), 0);
  EXPECT_STREQ(guid, "");
  EXPECT_STREQ(userId, "");
  // The unconfirmed identity is not used for usage entries either, so the call fails although a
  // guid is in the store.
  EXPECT_EQ(log.AddUserLog(10201, 1, "", 5, 1, 2, "", "", 0, 0), -1);  // no guid yet
}

TEST_F(WebLogTest, StoredIdentityConfirmedByTheUserService) {
  storeIdentity("0012ABCD-00EF-4EEF-8123-456789ABCDEF", "1001");
  server.setQueryUserText("20001");
  WebLog log(endpoints.settings());
  const char* guid = nullptr;
  const char* userId = nullptr;
  EXPECT_EQ(log.GetUserId(&guid, &userId), 0);
  EXPECT_STREQ(guid, "0012ABCD-00EF-4EEF-8123-456789ABCDEF");
  EXPECT_STREQ(userId, "20001");
  const auto queries = server.hitsTo("/QueryUser");
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].query, "guid=0012ABCD-00EF-4EEF-8123-456789ABCDEF");
  EXPECT_EQ(server.hitsTo("/downloads/service/softwarelog.txt").size(), 1u);
  // A confirmed identity needs no location lookup. One is made further down, when the identity is
  // recreated.
  EXPECT_TRUE(server.hitsTo("/csv").empty());
  EXPECT_EQ(storedIdentity("user_id").value_or(""), "1001");  // a confirmed id is not stored

  // An empty answer means the service does not know us: the identity is recreated as "1001".
  server.setQueryUserText("");
  // The service is asked again on each call, even on the same object. The guid is kept and only
  // the user id falls back to "1001".
  EXPECT_EQ(log.GetUserId(&guid, &userId), 0);
  EXPECT_STREQ(guid, "0012ABCD-00EF-4EEF-8123-456789ABCDEF");
  EXPECT_STREQ(userId, "1001");
  EXPECT_EQ(server.hitsTo("/csv").size(), 1u);
}

TEST_F(WebLogTest, ServiceDiscoveryChoosesTheUserServiceBase) {
  struct Case {
    const char* name;
    int discoveryStatus;
    std::string discoveryText;
    bool defaultIsCollector;
    std::size_t discoveryRequests;
  };
  const std::string closed = testfixtures::closedLoopbackUrl();
  // The default address is the closed port in the first case, so only the discovered address can
  // succeed there, and the line break after it must not become part of it. In the other two the
  // default is the collector, so success means that the default was used.
  const Case cases[] = {
      {"answer names the collector", 200, server.baseUrl() + "\n", false, 1},
      {"answer without http resets to the default", 200, "maintenance", true, 1},
      {"three failures keep the default", 500, "", true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv userService("WEBINSTALLER_USER_SERVICE_URL",
                          c.defaultIsCollector ? server.baseUrl() : closed);
    // Without a stored guid the call would make a new identity and not ask the user service at
    // all.
    storeIdentity("0012ABCD-00EF-4EEF-8123-456789ABCDEF", "1001");
    server.setDiscoveryStatus(c.discoveryStatus);
    server.setDiscoveryText(c.discoveryText);
    // The server keeps its record across the cases, so each one is judged by the increase: one
    // discovery request, or three when they all fail.
    const std::size_t discoveriesBefore =
        server.hitsTo("/downloads/service/softwarelog.txt").size();
    const std::size_t queriesBefore = server.hitsTo("/QueryUser").size();
    WebLog log(endpoints.settings());
    const char* guid = nullptr;
    const char* userId = nullptr;
    EXPECT_EQ(log.GetUserId(&guid, &userId), 0);
    EXPECT_STREQ(userId, "20001");
    EXPECT_EQ(server.hitsTo("/downloads/service/softwarelog.txt").size() - discoveriesBefore,
              c.discoveryRequests);
    EXPECT_EQ(server.hitsTo("/QueryUser").size() - queriesBefore, 1u);
  }
}

TEST_F(WebLogTest, UsageLogQueryCarriesEveryFieldEncoded) {
  WebLog log(endpoints.settings());
  EXPECT_EQ(log.AddUserLog(10201, 1, "", 5, 1, 2, "", "", 0, 0), -1);  // no identity yet
  const char* guid = nullptr;
  const char* userId = nullptr;
  ASSERT_EQ(log.GetUserId(&guid, &userId), 0);  // new identity, location looked up
  EXPECT_EQ(server.hitsTo("/csv").size(), 1u);

  // An operation id of 0 is refused, and so is a software id of 0 on the next line, both before a
  // request is made.
  EXPECT_EQ(log.AddUserLog(0, 1, "", 5, 1, 2, "", "", 0, 0), -1);
  EXPECT_EQ(log.AddUserLog(10201, 1, "", 0, 1, 2, "", "", 0, 0), -1);
  EXPECT_TRUE(server.hitsTo("/AddUserLog").empty());

  // The arguments are, in order, OP_ID, Result, ResultData, SoftWareID, LanguageId, SiteID,
  // CurVersion, RegEmail, ActivityID and VersionID. The query uses another order.
  EXPECT_EQ(log.AddUserLog(10201, -1, "a&b=c", 5, 2, 8, "1.0 beta", "x@y.z&k=v", 3, 4), 0);
  const auto hits = server.hitsTo("/AddUserLog");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].method, "GET");
  // Numbers are padded with zeros to eight characters and a minus sign counts as one of them:
  // 10201 becomes 00010201 and -1 becomes -0000001. UseTime is empty because less than a second
  // has passed.
  EXPECT_EQ(hits[0].query,
            "USER_ID=1001&OP_ID=00010201&SoftWareID=00000005&RegEmail=x%40y.z%26k%3Dv"
            "&UseTime=&Location=United%20States&City=San%20Jose&OutIP=127.0.0.1"
            "&LanguageId=00000002&Result=-0000001&ResultData=a%26b%3Dc&SiteID=00000008"
            "&CurVersion=1.0%20beta&ActivityID=00000003&VersionID=00000004");
  EXPECT_EQ(server.hitsTo("/csv").size(), 1u);  // the location is known by now

  // The request itself succeeds here, but an empty answer from the service counts as failure.
  server.setAddUserLogText("");
  EXPECT_EQ(log.AddUserLog(10201, 1, "", 5, 1, 2, "", "", 0, 0), -1);
}

TEST_F(WebLogTest, UsageTimeIsSentOnceASecondHasPassed) {
  WebLog log(endpoints.settings());
  const char* guid = nullptr;
  const char* userId = nullptr;
  ASSERT_EQ(log.GetUserId(&guid, &userId), 0);
  std::this_thread::sleep_for(1100ms);
  EXPECT_EQ(log.AddUserLog(10202, 1, "", 5, 1, 2, "", "", 0, 0), 0);
  const auto hits = server.hitsTo("/AddUserLog");
  ASSERT_EQ(hits.size(), 1u);
  // The value must be a positive number without leading zeros, unlike the padded ids. An empty or
  // zero UseTime does not match.
  EXPECT_TRUE(std::regex_search(hits[0].query, std::regex("&UseTime=[1-9][0-9]*&")))
      << hits[0].query;
}

TEST_F(WebLogTest, GeolocationRetriesUntilSuccessAtMostFiveRequests) {
  // The answers are handed out in turn, so two failures and one success make exactly three
  // requests.
  server.setGeoAnswers(
      {"fail,private range", "fail,private range", CollectorServer::defaultGeoAnswer()});
  {
    WebLog log(endpoints.settings());
    const char* guid = nullptr;
    const char* userId = nullptr;
    ASSERT_EQ(log.GetUserId(&guid, &userId), 0);
    EXPECT_EQ(server.hitsTo("/csv").size(), 3u);
  }
  server.setGeoAnswers({"fail,private range"});
  // Without the stored guid the next object has to make a new identity, and that is what triggers
  // the lookup again.
  platform::deleteRegistryValue(platform::RegistryHive::LocalMachine, kIdentityKey, "guid");
  WebLog log(endpoints.settings());
  const char* guid = nullptr;
  const char* userId = nullptr;
  ASSERT_EQ(log.GetUserId(&guid, &userId), 0);
  // Three requests from the first part and five from this one, after which the lookup gives up.
  // GetUserId still answers 0.
  EXPECT_EQ(server.hitsTo("/csv").size(), 3u + 5u);
  EXPECT_EQ(log.AddUserLog(10201, 1, "", 5, 1, 2, "", "", 0, 0), 0);
  const auto usage = server.hitsTo("/AddUserLog");
  ASSERT_EQ(usage.size(), 1u);
  // An unknown location does not hold the entry back: its three fields are sent empty.
  EXPECT_NE(usage[0].query.find("&Location=&City=&OutIP=&"), std::string::npos);
}

TEST_F(WebLogTest, ConcurrentSendsOnOneObjectAllArrive) {
  WebLog log(endpoints.settings());
  constexpr int kEach = 10;
  std::vector<std::thread> senders;
  // Atomic because all three threads add to it. It is read only after they have been joined.
  std::atomic<int> failures{0};
  for (int t = 0; t < 3; ++t) {
    senders.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        if (sendSampleEvent(log) != 0) ++failures;
        if (log.SendEventGA4("&en=x") != 0) ++failures;
      }
    });
  }
  for (auto& sender : senders) sender.join();
  EXPECT_EQ(failures.load(), 0);
  // Three threads with ten rounds each make 30 hits on each of the two paths.
  EXPECT_EQ(server.hitsTo("/collect").size(), 3u * kEach);
  EXPECT_EQ(server.hitsTo("/g/collect").size(), 3u * kEach);
}

// The transport's error log beside the program is appended to only as a file of ours: a link
// planted in its place sends no line to the file it points at.
TEST(TransportErrorLog, NeverWritesThroughAPlantedLink) {
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/Logs");
  const std::string other = dir.path() + "/other";
  const std::string log = transporterrorlog::errorLogPath(dir.path());
  struct Case {
    const char* name;
    bool link;
  };
  for (const Case& c : {Case{"a link", true}, Case{"a file of ours", false}}) {
    SCOPED_TRACE(c.name);
    std::ofstream(other, std::ios::trunc) << "other";
    // Removes the link itself and not the file it points at, so the second case starts with no log
    // file.
    std::filesystem::remove(log);
    if (c.link) std::filesystem::create_symlink(other, log);
    transporterrorlog::append(dir.path(), "Failed to perform request [7]\n");
    std::ifstream in(other);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "other");
    // In the link case no regular file may have taken the link's place: the line is dropped,
    // unlike the cookie file, which replaces a link. In the other case append has to create the
    // file.
    EXPECT_EQ(std::filesystem::is_regular_file(std::filesystem::symlink_status(log)), !c.link);
  }
}

}  // namespace

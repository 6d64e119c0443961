// The queries that run beside the window against the test server: the download-info query
// and its stored block, the delayed query, the cross-end id check, the sub-program URLs,
// the 64-bit link check and the scraped download link.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "install/cross_end_id.h"
#include "install/download_info_query.h"
#include "install/flow/flow_fixture.h"
#include "install/install_flow.h"
#include "install/url_selection.h"
#include "test_support/other_user.h"

namespace {

using flowtest::contains;
using flowtest::FlowWorld;
using flowtest::writeFile;

// A reply with the given body; the status can be set to an error while the body is still sent.
testserver::Resource text(const std::string& body, int status = 200) {
  testserver::Resource resource;
  resource.content = body;
  resource.status = status;
  return resource;
}

// Two queries run in one world so that the second, failing one can be checked against what the
// first has stored.
TEST(DownloadInfoQueryAgainstServer, StoresOnlyTheBlockAndKeepsItOnFailure) {
  FlowWorld world;
  world.server.setResource("/queryDownloader",
                           text("<p>hi</p><Downloader><Md5>abc</Md5></Downloader><p>bye</p>"));
  // The flag chooses between the Sync and Async names in the event and the log. The result is 1
  // when a block was stored and 0 when not.
  EXPECT_EQ(install::getDownloadInfoXml(world.session, true), 1);
  EXPECT_EQ(*world.session.configuration->replyBlock(), "<Downloader><Md5>abc</Md5></Downloader>");
  EXPECT_EQ(world.takeEvents(), std::vector<std::string>{"0|Other|SyncGetCbsTime|0"});
  ASSERT_EQ(world.server.requests().size(), 1u);
  // The request carries the ids of the session. Comparing the whole target also fixes the order of
  // the parameters.
  EXPECT_EQ(world.server.requests()[0].target,
            "/queryDownloader?LanguageId=1033&SoftWareID=42&SiteID=2&package_type=2");

  // The closing tag is missing, so the reply has no complete block. It must not replace the
  // earlier one, or a cut-off reply would destroy usable data.
  world.server.setResource("/queryDownloader", text("<Downloader><Md5>new</Md5>"));
  EXPECT_EQ(install::getDownloadInfoXml(world.session, false), 0);
  EXPECT_EQ(*world.session.configuration->replyBlock(), "<Downloader><Md5>abc</Md5></Downloader>");
  // Only the second event is listed, because the earlier takeEvents() has already removed the
  // first.
  EXPECT_EQ(world.takeEvents(), std::vector<std::string>{"0|Other|AsyncGetCbsTime|0"});
  const std::string log = world.log();
  EXPECT_TRUE(contains(log, " GetDownloaderInfo(Sync)...")) << log;
  // The number logged is not the function's result: this first call returned 1 and still logs 0.
  EXPECT_TRUE(contains(log, " GetDownloaderInfo(Sync, com) return 0")) << log;
  EXPECT_TRUE(contains(log, " GetDownloaderInfo(Async, com) return 0")) << log;
}

TEST(DownloadInfoQueryAgainstServer, AStalledServerCostsAtMostTheBound) {
  FlowWorld world;
  testserver::Resource silent;
  // The server accepts the request but does not answer, so the query can end only through its own
  // time limit, set to 300 ms below.
  silent.silent = true;
  world.server.setResource("/queryDownloader", silent);
  world.session.environment.queryTimeout = std::chrono::milliseconds(300);
  EXPECT_EQ(install::getDownloadInfoXml(world.session, true), 0);
  // Null rather than an empty text: no block has been stored in this session before.
  EXPECT_EQ(world.session.configuration->replyBlock(), nullptr);
}

// The same reply is served in both rounds and only the flag differs. Once the install has started
// its configuration is in use, so a late reply must not change it.
TEST(DownloadInfoQueryAgainstServer, TheDelayedQueryParsesUnlessTheInstallStarted) {
  for (const bool started : {false, true}) {
    SCOPED_TRACE(started ? "install started" : "not started");
    FlowWorld world;
    flowtest::Reply reply;
    reply.softwareVersion = "9.9.9";
    world.serveReply(reply);
    world.session.installStarted = started;
    // The thread function returns 0 in both rounds, so giving up can be told only from the
    // configuration and the log.
    EXPECT_EQ(install::AsyncGetCbsInfoThreadFunc(world.session), 0u);
    EXPECT_EQ(world.session.configuration->softwareVersion, started ? "" : "9.9.9");
    EXPECT_EQ(contains(world.log(), " GetDownloaderInfo(Async) abandon"), started);
  }
}

TEST(CrossEndIdAgainstServer, RepliesDecideTheFlag) {
  struct Case {
    const char* name;
    const char* fileName;
    std::optional<std::string> reply;  // nothing: the server is gone
    bool valid;
    bool requested;
  };
  // Only a clear answer refuses an id: a dead server leaves it valid, while a reply with another
  // status refuses it. A status of 200 counts only when a comma follows it, so {"status":200}
  // alone is refused. A file name without an id is invalid with no request made.
  const Case cases[] = {
      {"valid", "Setup_abc123.run", R"({"code":1,"status":200,"msg":"ok"})", true, true},
      {"refused", "Setup_abc123.run", R"({"status":404,"msg":"bad"})", false, true},
      {"no comma", "Setup_abc123.run", R"({"status":200})", false, true},
      {"network down", "Setup_abc123.run", std::nullopt, true, true},
      {"no id in the name", "Setup.run", R"({"status":200,"x":1})", false, false},
      {"id with separators", "Setup_a&b c#d.run", R"({"status":200,"x":1})", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowWorld world;
    // The id is read from the name of the running program, the part between the underscore and the
    // extension: Setup_abc123.run gives abc123.
    world.session.environment.executablePath = world.root() + "/bin/" + c.fileName;
    if (c.reply) world.server.setResource("/download/checkCross", text(*c.reply));
    if (!c.reply) world.server.stop();
    EXPECT_EQ(install::VerifyCrossEndIdThreadFunc(world.session), 0u);
    EXPECT_EQ(world.session.crossEndIdValid.load(), c.valid);
    const std::string log = world.log();
    // The last step is logged with the final flag in every case, while step 2 appears only if a
    // request was tried.
    EXPECT_TRUE(contains(log, std::string(" Verify CEI step4: ") + (c.valid ? "1" : "0"))) << log;
    EXPECT_EQ(contains(log, " Verify CEI step2"), c.requested);
    if (c.reply && c.requested) {
      ASSERT_EQ(world.server.requests().size(), 1u);
      EXPECT_TRUE(
          contains(world.server.requests()[0].target, "/download/checkCross?cross_end_id="));
    }
    if (std::string(c.name) == "id with separators") {
      // The id has to be percent-encoded. A raw & would start another parameter and a raw # would
      // cut off the rest, so the server would check the id "a" instead.
      EXPECT_EQ(world.server.requests()[0].target,
                "/download/checkCross?cross_end_id=a%26b%20c%23d");
    }
    if (!c.reply) {
      // A transfer that failed must not be logged with result 0, although the flag stays true.
      EXPECT_FALSE(contains(log, " Verify CEI step3: 0")) << log;
    }
  }
}

TEST(CrossEndIdAgainstServer, TheMarkerFileSendsTheCheckToTheRegionalHost) {
  FlowWorld world;
  testserver::TestServer regional;
  // This server refuses the id, so the false flag at the end shows that its answer was the one
  // used.
  regional.setResource("/download/checkCross", text(R"({"status":404,"x":1})"));
  testsupport::ScopedEnv regionalHost("WEBINSTALLER_UPDATE_HOST_REGIONAL", regional.baseUrl());
  // The file is empty: its presence beside the program is what counts, not its content. It must
  // exist before the check starts.
  writeFile(world.root() + "/bin/cv_downloader.cfg", "");
  EXPECT_TRUE(install::markerFileExists(world.session));
  install::VerifyCrossEndIdThreadFunc(world.session);
  EXPECT_EQ(regional.requestCount("/download/checkCross"), 1u);
  EXPECT_EQ(world.server.requestCount("/download/checkCross"), 0u);
  EXPECT_FALSE(world.session.crossEndIdValid.load());
}

// Beside the program is often a shared downloads folder: only a marker of ours (or root's)
// counts, never a link, a pipe or a file others may change.
TEST(CrossEndIdAgainstServer, OnlyAMarkerOfOursCounts) {
  struct Case {
    const char* name;
    std::function<bool(const std::string&, const std::string&)> plant;
    bool counts;
  };
  const std::vector<Case> cases = {
      {"our own file",
       [](const std::string& marker, const std::string&) {
         writeFile(marker, "");
         return true;
       },
       true},
      {"a link to our own file",
       [](const std::string& marker, const std::string& elsewhere) {
         writeFile(elsewhere, "");
         return ::symlink(elsewhere.c_str(), marker.c_str()) == 0;
       },
       false},
      {"writable by others",
       [](const std::string& marker, const std::string&) {
         writeFile(marker, "");
         return ::chmod(marker.c_str(), 0666) == 0;
       },
       false},
      {"a pipe",
       [](const std::string& marker, const std::string&) {
         return ::mkfifo(marker.c_str(), 0600) == 0;
       },
       false},
      {"another user's file",
       [](const std::string& marker, const std::string&) {
         const auto user = testsupport::otherUser();
         writeFile(marker, "");
         return user && ::chown(marker.c_str(), user->first, user->second) == 0;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowWorld world;
    if (!c.plant(world.root() + "/bin/cv_downloader.cfg", world.root() + "/elsewhere")) {
      EXPECT_STREQ(c.name, "another user's file") << "not planted";  // needs root
      continue;
    }
    EXPECT_EQ(install::markerFileExists(world.session), c.counts);
  }
}

TEST(SubProgramQuery, FillsTheListsForTheTwoProducts) {
  // 277 and 278 are the two ids with sub-programs; 42 stands for the rest and must cause no
  // request at all.
  for (const int downloaderId : {277, 278, 42}) {
    SCOPED_TRACE(downloaderId);
    FlowWorld world;
    world.session.downloaderId = downloaderId;
    world.session.setSubProgramNames({"Sub Tool Alpha", "Sub Tool Beta"});
    flowtest::Reply reply;
    reply.downloadUrl = "http://files.test/tools/alpha.run";
    world.serveReply(reply);
    EXPECT_EQ(install::GetSubProgramInfoThreadFunc(world.session), 0u);
    const install::SubProgramLists lists = world.session.subProgramLists();
    if (downloaderId == 42) {
      EXPECT_TRUE(lists.urls.empty());
      EXPECT_TRUE(world.server.requests().empty());
      continue;
    }
    // The local path is the download folder with the last part of the URL, so tools/alpha.run
    // becomes downloads/alpha.run. Both entries are equal because both queries get the same reply.
    const std::string path = world.root() + "/downloads/alpha.run";
    EXPECT_EQ(lists.urls, (std::vector<std::string>{reply.downloadUrl, reply.downloadUrl}));
    EXPECT_EQ(lists.paths, (std::vector<std::string>{path, path}));
    const auto requests = world.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Id 277 asks for 302 and then 304, id 278 for 303 and then 305. The requests come in the
    // order of the names, which keeps lists and names in step.
    const std::string first = downloaderId == 278 ? "303" : "302";
    const std::string second = downloaderId == 278 ? "305" : "304";
    EXPECT_EQ(requests[0].target,
              "/queryDownloader?LanguageId=1033&SoftWareID=" + first + "&SiteID=1&package_type=2");
    EXPECT_EQ(requests[1].target,
              "/queryDownloader?LanguageId=1033&SoftWareID=" + second + "&SiteID=1&package_type=2");
    EXPECT_TRUE(contains(world.log(), " GetSubProgram2 ok: 9")) << world.log();
  }
}

TEST(SubProgramQuery, ThreeFailedAttemptsLeaveEmptyEntries) {
  FlowWorld world;
  world.session.downloaderId = 277;
  world.session.setSubProgramNames({"Sub Tool Alpha", "Sub Tool Beta"});
  // A well-formed block without a download URL. It arrives properly but counts as a failed
  // attempt.
  world.server.setResource("/queryDownloader", text("<Downloader><Md5>x</Md5></Downloader>"));
  install::GetSubProgramInfoThreadFunc(world.session);
  const install::SubProgramLists lists = world.session.subProgramLists();
  // Failed entries stay in the list as empty texts, so an index still belongs to the same name.
  EXPECT_EQ(lists.urls, (std::vector<std::string>{"", ""}));
  // Two names with three attempts each.
  EXPECT_EQ(world.server.requestCount("/queryDownloader"), 6u);
  EXPECT_TRUE(contains(world.log(), " GetSubProgram1 begin: 2/3"));
}

TEST(UrlSelectionAgainstServer, SixtyFourBitLinkSwitch) {
  struct Case {
    const char* name;
    int status;
    bool is64;
    const char* downloadUrl;  // relative to the server; "cdn" marks a content-delivery URL
    const char* expected;     // "" the link stays
  };
  // A replacement is sought only when the 64-bit link answers 404 on a 64-bit system. The download
  // URL is taken first, unless it contains "cdn"; then the extra URL is used.
  const Case cases[] = {
      {"404, download URL is a server URL", 404, true, "/setup.run", "/setup.run"},
      {"404, download URL on a CDN: the extra URL", 404, true, "/cdn.files/setup.run",
       "/extra.run"},
      {"200", 200, true, "/setup.run", ""},
      {"32-bit system: no probe", 404, false, "/setup.run", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowWorld world;
    world.server.setResource("/setup_64.exe", text("x", c.status));
    world.session.environment.is64BitSystem = [&] { return c.is64; };
    world.session.configuration->remotePath = world.server.url(c.downloadUrl);
    world.session.configuration->extraDownloadUrl = world.server.url("/extra.run");
    const std::string link = world.server.url("/setup_64.exe");
    const std::string chosen = install::check64BitLink(world.session, link);
    // An empty expectation means that the link passed in must come back unchanged.
    const std::string expected = *c.expected ? world.server.url(c.expected) : link;
    EXPECT_EQ(chosen, expected);
    const std::vector<std::string> events = world.takeEvents();
    // The event is sent only when the link really changed.
    EXPECT_EQ(events.size(), chosen != link ? 1u : 0u);
    if (chosen != link) {
      EXPECT_EQ(events[0], "0|Download|64PC32Link|");
      EXPECT_TRUE(contains(world.log(), " UrlUsed change to: " + expected));
    }
    // A 32-bit system must not even ask for the link. Its resource answers 404 in that row, so a
    // probe would also have changed the result.
    EXPECT_EQ(world.server.requestCount("/setup_64.exe") > 0, c.is64);
  }
}

TEST(UrlSelectionAgainstServer, TheScrapedDownloadLink) {
  struct Case {
    const char* name;
    const char* page;
    const char* expected;  // relative to the server, "" none
  };
  const Case cases[] = {
      {"link that answers", "<a data-dl-url='@/dl/setup.run'>", "/dl/setup.run"},
      {"link that does not answer", "<a data-dl-url='http://127.0.0.1:9/x'>", ""},
      {"no marker", "<a href='@/dl/setup.run'>", ""},
      {"empty link", "<a data-dl-url=''>", ""},
      {"not a web link", "<a data-dl-url='file:///etc/passwd'>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowWorld world;
    std::string page = c.page;
    const std::size_t at = page.find('@');
    // The server's address is known only at run time, so the rows write @ for it and it is filled
    // in here.
    if (at != std::string::npos) page.replace(at, 1, world.server.baseUrl());
    world.server.setResource("/page", text(page));
    // Served in every row, so the row without a marker fails for the missing attribute and not
    // because its target is absent.
    world.server.setResource("/dl/setup.run", text("bytes"));
    world.session.configuration->cnetDownloadUrl = world.server.url("/page");
    // A link is returned only if it is a web address and answers; otherwise the result is empty.
    EXPECT_EQ(install::fetchDataDlUrl(world.session),
              *c.expected ? world.server.url(c.expected) : "");
  }
}

}  // namespace

// A transfer that starts on https never continues over plain http: not the queries, the
// reports, the length probe (which adopts the redirect target as the download's URL) or the
// download's own ranged requests.
#include <gtest/gtest.h>

#include <functional>

#include "download/download_impl.h"
#include "download/libcurl_tool.h"
#include "download/task_manager.h"
#include "engine_test_support.h"

namespace {

using enginetest::quickLimits;
using enginetest::sizedResource;
using testserver::Resource;
using testserver::Scheme;
using testserver::TestServer;

constexpr std::int64_t kRedirectedLength = 2 * SEGMENT_SIZE + 99;

class NoDowngradeTest : public enginetest::EngineTest {};

using Request = std::function<bool(const std::string& start, const std::string& folder)>;

// Each row makes one kind of request to `start` (an https URL); true when it succeeded.
struct DowngradeCase {
  const char* name;
  bool getOnly;  // the https server describes the file to HEAD and redirects GET only
  Request request;
};

TEST_F(NoDowngradeTest, AnHttpsTransferRefusesARedirectToPlainHttp) {
  const DowngradeCase cases[] = {
      {"download-info query", false,
       [](const std::string& start, const std::string&) {
         CLibcurlTool tool;
         std::string reply;
         return tool.fetchToString(start, reply, false) == 0;
       }},
      {"exception report", false,
       [](const std::string& start, const std::string&) {
         std::string reply;
         return CLibcurlTool::postForm(start, "pid=1", reply, "") == 0;
       }},
      {"length probe", false,
       [](const std::string& start, const std::string& folder) {
         CDownloadTaskManager manager(start, folder + "/p.bin", folder + "/p.bin.xml");
         manager.setProbeTimeouts(2000, 2000);
         return manager.generateDownloadTask("") == ecSuccess;
       }},
      {"download", true,
       [](const std::string& start, const std::string& folder) {
         CDownLoadImpl engine(quickLimits());
         return engine.SuperDownloadFile(start, folder + "/d.bin", "") == 1;
       }},
  };
  for (const DowngradeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer plain(Scheme::Http);
    plain.setResource("/target", sizedResource(kRedirectedLength));
    TestServer secure(Scheme::Https);
    Resource redirect = sizedResource(kRedirectedLength);
    redirect.location = plain.url("/target");
    redirect.redirectGetOnly = c.getOnly;
    secure.setResource("/start", redirect);

    // The report does not follow redirects at all; the others must refuse this one.
    const bool reachedTarget = c.request(secure.url("/start"), folder_.path());
    if (std::string(c.name) != "exception report") {
      EXPECT_FALSE(reachedTarget);
    }
    EXPECT_EQ(plain.requests().size(), 0u);
  }
}

TEST_F(NoDowngradeTest, RedirectsThatKeepTlsOrStartOnHttpAreStillFollowed) {
  TestServer target(Scheme::Https);
  Resource reply;
  reply.content = "secure reply";
  target.setResource("/target", reply);
  for (const Scheme scheme : {Scheme::Https, Scheme::Http}) {
    TestServer first(scheme);
    Resource redirect;
    redirect.location = target.url("/target");
    first.setResource("/start", redirect);
    CLibcurlTool tool;
    std::string text;
    EXPECT_EQ(tool.fetchToString(first.url("/start"), text, false), 0);
    EXPECT_EQ(text, "secure reply");
  }
}

}  // namespace

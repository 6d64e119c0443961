// The outcomes of the install worker besides success: failed verification, a file swapped
// after the check, installers that fail, download results with their retries and the URL
// switch, and the sub-programs.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "install/flow/flow_fixture.h"
#include "install/install_flow.h"
#include "install/installer_stop.h"
#include "install/support/signing_kit.h"
#include "install/url_selection.h"
#include "install/verified_file.h"
#include "platform/registry.h"
#include "test_support/other_user.h"
#include "test_support/process_state.h"
#include "test_support/temp_dir.h"

namespace {

using flowtest::contains;
using flowtest::FlowWorld;
using flowtest::InstallerBehaviour;
using flowtest::readFile;
using flowtest::writeFile;

// The tests take this file as proof that an installer really ran. It is checked beside the return
// value, so a run that reports success without installing anything does not pass.
std::string installedMarker(const FlowWorld& world) {
  return world.installRoot() + "/Corvane/Corvane Vantor/installed.txt";
}

// Bodies keep the order in which the requests are listed. Comparing the whole list also checks the
// number of reports, so a report sent twice fails a test just as a missing one does.
std::vector<std::string> exceptionBodies(const FlowWorld& world) {
  std::vector<std::string> bodies;
  for (const auto& request : world.server.requests()) {
    if (request.target == "/api/exception/send") bodies.push_back(request.body);
  }
  return bodies;
}

// Matches the whole event string, so an expected "...|First" is not satisfied by the same step
// logged with "AutoRetry".
bool hasEvent(const std::vector<std::string>& events, const std::string& event) {
  return std::find(events.begin(), events.end(), event) != events.end();
}

// std::count returns a signed number; the cast lets the result be compared with unsigned
// expectations without mixed-sign warnings.
std::size_t countEvent(const std::vector<std::string>& events, const std::string& event) {
  return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
}

// ---- Verification ----

struct VerificationCase {
  const char* name;
  const char* identity;  // "" unsigned
  bool tamper;
  bool digestMatches;
  bool embeddedConfiguration;
  const char* reportBody;  // "" none
  bool installs;
  bool replyWithoutDigest = false;
};

TEST(InstallOutcomes, VerificationDecidesWhetherTheInstallerRuns) {
  const VerificationCase cases[] = {
      {"unsigned", "", false, true, false, "pid=42&type=2&exception_code=Hash_Check_Fail_Cfg1",
       false},
      {"tampered after signing", "leaf", true, true, false,
       "pid=42&type=2&exception_code=Hash_Check_Fail_Cfg1", false},
      {"signer of an unknown root", "leaf_unknown_root", false, true, false,
       "pid=42&type=2&exception_code=Hash_Check_Fail_Cfg1", false},
      // Another validly signed build than the one the server named: refused like a bad
      // signature, so an older signed build cannot be slipped in through a download URL.
      {"reply digest differs, signature good", "leaf", false, false, false,
       "pid=42&type=2&exception_code=MD5_Check_Fail_Cfg1", false},
      {"reply names no digest, signature good", "leaf", false, true, false,
       "pid=42&type=2&exception_code=MD5_Check_Fail_Cfg1", true, true},
      {"digest differs and unsigned", "", false, false, false,
       "pid=42&type=2&exception_code=MD5_Hash_Check_Fail_Cfg1", false},
      {"embedded configuration, signed: no digest compared", "leaf", false, false, true, "", true},
      {"embedded configuration, unsigned", "", false, true, true,
       "pid=42&type=2&exception_code=Hash_Check_Fail_Cfg2", false},
  };
  for (const VerificationCase& c : cases) {
    SCOPED_TRACE(c.name);
    FlowWorld world;
    const std::string installer = world.makeInstaller({}, c.identity, c.tamper);
    ASSERT_FALSE(installer.empty());
    flowtest::Reply reply = world.serveProduct(installer);
    if (!c.digestMatches) reply.md5 = std::string(32, '0');
    if (c.replyWithoutDigest) reply.md5.clear();
    if (c.embeddedConfiguration) {
      testserver::Resource notFound;
      notFound.status = 404;
      world.server.setResource("/queryDownloader", notFound);
      world.labels = {{"Downloader_id", "42"},
                      {"Software_name", reply.softwareName},
                      {"Software_version", reply.softwareVersion},
                      {"Process_name", reply.processName},
                      {"Download_url", reply.downloadUrl},
                      {"Extra_download_url", reply.extraDownloadUrl},
                      {"Md5", reply.md5}};
    } else {
      world.serveReply(reply);
    }

    const int result = install::InstallThreadFunc(world.session, world.view);
    const std::vector<std::string> events = world.takeEvents();
    const std::string log = world.log();

    EXPECT_EQ(std::filesystem::exists(installedMarker(world)), c.installs);
    EXPECT_EQ(result, c.installs ? 0 : -1);
    const std::vector<std::string> bodies = exceptionBodies(world);
    if (*c.reportBody == '\0') {
      EXPECT_TRUE(bodies.empty());
    } else {
      EXPECT_EQ(bodies, std::vector<std::string>{c.reportBody});
      EXPECT_TRUE(
          contains(log, std::string(" Send error report: ") + c.reportBody + ", response is "))
          << log;
    }
    if (c.installs) {
      EXPECT_TRUE(world.view.messageBoxes().empty());
      EXPECT_TRUE(hasEvent(events, "11527|DownloaderInfo00|InstallFinish001|"));
    } else {
      EXPECT_EQ(world.view.messageBoxes(), std::vector<int>{7});
      EXPECT_TRUE(hasEvent(events, "11524|DownloaderInfo00|DownloaderFailed|-5"));
      EXPECT_TRUE(hasEvent(events, "0|Download|8.DownFail|First"));
      EXPECT_FALSE(hasEvent(events, "0|Download|5.ProgramInstall|First"));
      EXPECT_TRUE(world.view.called("fail"));
      EXPECT_TRUE(world.view.called("end"));
      EXPECT_EQ(world.session.closeMode.load(), 1);
      EXPECT_FALSE(contains(log, "[Start Install CmdLine]"));
    }
  }
}

// After a refused download the vendor fixes the server: "Try again" asks for the reply anew
// and installs the build it names now, rather than holding it to the old reply's digest.
TEST(InstallOutcomes, TryAgainAfterARefusedDownloadFollowsTheServersNewReply) {
  FlowWorld world;
  const std::string unsigned_ = world.makeInstaller({}, "", false);
  ASSERT_FALSE(unsigned_.empty());
  world.serveReply(world.serveProduct(unsigned_));
  EXPECT_EQ(install::InstallThreadFunc(world.session, world.view), -1);
  EXPECT_EQ(world.view.messageBoxes(), std::vector<int>{7});

  const std::string signed_ = world.makeInstaller({}, "leaf", false);
  ASSERT_FALSE(signed_.empty());
  world.serveReply(world.serveProduct(signed_));
  world.session.retryFlag = true;
  EXPECT_EQ(install::InstallThreadFunc(world.session, world.view), 0);
  EXPECT_TRUE(std::filesystem::exists(installedMarker(world)));
}

// The installer is unsigned in each case, so the run fails in the same way with box 7. Only the
// number of exception requests may change with the consent.
TEST(InstallOutcomes, TheExceptionReportFollowsTheUsageStatisticsAnswer) {
  struct Case {
    const char* name;
    // The first flag is true only in the DO_NOT_TRACK case and the second is false only where an
    // earlier run refused. A report needs the first false and the second true, and no refusal
    // since.
    UsageConsent::StartupAnswers answers;
    bool refusedAtInstallClick;
    bool sent;
  };
  const Case cases[] = {
      {"agreed", {false, true}, false, true},
      {"DO_NOT_TRACK", {true, true}, false, false},
      {"refused in an earlier run", {false, false}, false, false},
      {"box unchecked at the install click", {false, true}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto consent = std::make_shared<UsageConsent>(c.answers);
    FlowWorld world(nullptr, consent);
    // The startup answers of this case would allow the report. The refusal comes after the world
    // is built and before the run, so the later choice has to win over what was known at the
    // start.
    if (c.refusedAtInstallClick) world.reporter.reportImprovementPlan(false);
    world.serveProduct(world.makeInstaller({}, ""));
    EXPECT_EQ(install::InstallThreadFunc(world.session, world.view), -1);
    EXPECT_EQ(world.view.messageBoxes(), std::vector<int>{7});
    EXPECT_EQ(exceptionBodies(world).size(), c.sent ? 1u : 0u);
  }
}

TEST(InstallOutcomes, APinnedPublisherRefusesAForeignSignerLikeAnInvalidSignature) {
  const std::string vendor = testkit::SigningKit::instance().fingerprint("leaf");
  ASSERT_FALSE(vendor.empty());
  struct Case {
    const char* name;
    std::string pin;
    const char* identity;
    bool installs;
  };
  const Case cases[] = {
      {"no pin, any trusted signer", "", "leaf_rsa", true},
      {"pinned, the vendor signed", vendor, "leaf", true},
      {"pinned, another signer under a trusted root", vendor, "leaf_rsa", false},
      // A typo beside the vendor's fingerprint: the whole pin refuses, as if it were all typo.
      {"a malformed entry beside the vendor's", vendor + ",not-a-fingerprint", "leaf", false},
      {"the vendor's beside a malformed entry", "12:34;" + vendor, "leaf", false},
      {"a fingerprint one digit short beside the vendor's", vendor + " " + vendor.substr(1), "leaf",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedEnv pin("WEBINSTALLER_PUBLISHER_SHA256", c.pin);
    FlowWorld world;
    world.serveProduct(world.makeInstaller({}, c.identity));
    const int result = install::InstallThreadFunc(world.session, world.view);
    const std::string log = world.log();
    EXPECT_EQ(result, c.installs ? 0 : -1);
    EXPECT_EQ(std::filesystem::exists(installedMarker(world)), c.installs);
    EXPECT_EQ(world.view.messageBoxes(), c.installs ? std::vector<int>{} : std::vector<int>{7});
    EXPECT_EQ(contains(log,
                       " Publisher pin: none set, any trusted code-signing certificate is "
                       "accepted"),
              c.pin.empty())
        << log;
  }
}

// As root the code-signing root may be named by a user's environment (sudo -E): a file another
// user can change is no root of trust, and the vendor's signature then does not verify.
TEST(InstallOutcomes, AsRootACodeSigningRootFileOfAnotherUserIsNotTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "the rule applies to root";
  const auto other = testsupport::otherUser();
  ASSERT_TRUE(other);
  struct Case {
    const char* name;
    mode_t mode;
    bool othersFile;
    bool installs;
  };
  const Case cases[] = {
      {"root's own copy", 0644, false, true},
      {"another user's copy", 0644, true, false},
      {"root's copy, writable by the group", 0664, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowWorld world;
    const std::string copy = world.root() + "/codesign-root.pem";
    writeFile(copy, readFile(testkit::SigningKit::instance().trustFile()), false);
    ASSERT_EQ(::chmod(copy.c_str(), c.mode), 0);
    if (c.othersFile) {
      ASSERT_EQ(::chown(copy.c_str(), other->first, other->second), 0);
    }
    testsupport::ScopedEnv trust("WEBINSTALLER_CODESIGN_CA_FILE", copy);
    world.serveProduct(world.makeInstaller({}, "leaf"));
    EXPECT_EQ(install::InstallThreadFunc(world.session, world.view), c.installs ? 0 : -1);
    EXPECT_EQ(std::filesystem::exists(installedMarker(world)), c.installs);
    EXPECT_EQ(world.view.messageBoxes(), c.installs ? std::vector<int>{} : std::vector<int>{7});
  }
}

TEST(InstallOutcomes, AFileSwappedAfterTheCheckIsNotWhatRuns) {
  FlowWorld world;
  world.serveProduct(world.makeInstaller({}, "leaf"));
  const std::string evilMarker = world.root() + "/evil-ran";
  // The hook runs inside InstallThreadFunc when the install phase is announced, after the download
  // was verified. The other phases pass through untouched.
  world.view.onPhase = [&](install::InstallPhase phase) {
    if (phase != install::InstallPhase::install) return;
    // Between the check and the run: another program takes the download's name.
    const std::string path = world.session.downloadPath();
    // Written under another name and then renamed over the download. Writing to the path directly
    // would alter the checked file itself; the rename leaves that file intact and gives its name
    // to a different one.
    const std::string swapped = path + ".swap";
    // The script exits with 0, so the return value would look the same whichever file ran. Only
    // the two marker files tell them apart.
    writeFile(swapped, "#!/bin/sh\ntouch '" + evilMarker + "'\nexit 0\n", true);
    std::filesystem::rename(swapped, path);
  };

  EXPECT_EQ(install::InstallThreadFunc(world.session, world.view), 0);
  EXPECT_FALSE(std::filesystem::exists(evilMarker));
  EXPECT_TRUE(std::filesystem::exists(installedMarker(world)));
}

// ---- The installer run ----

struct RunCase {
  const char* name;
  // Judging by the cases, the values are the exit code, how long the installer hangs, whether it
  // is killed by signal 9, and, where a fourth is given, whether it ignores SIGTERM.
  InstallerBehaviour behaviour;
  const char* logLine;
  int waitSteps;  // of 100 ms; generous where the limit is not the point
};

// The three failures differ only in their log line. The caller and the user see the same end each
// time: -1, box 6 rather than the 7 of a failed verification, event 11528 and closeMode 1.
TEST(InstallOutcomes, AnInstallerThatFailsOrHangsIsAFailedInstallation) {
  const RunCase cases[] = {
      {"exits with 1", {1, 0, false}, " Cmd exit code: exit 1", 300},
      {"killed by a signal", {0, 0, true}, " Cmd exit code: signal 9", 300},
      {"hangs past the limit", {0, 3, false}, " Cmd nWaitSeconds timed out: 2", 3},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    FlowWorld world;
    world.session.environment.installerWaitStep = std::chrono::milliseconds(100);
    // The limit is steps times step length: 300 steps of 100 ms give 30 s, and 3 steps give 300
    // ms, which the hanging installer outlasts.
    world.session.environment.installerWaitSteps = c.waitSteps;
    world.serveProduct(world.makeInstaller(c.behaviour, "leaf"));

    EXPECT_EQ(install::InstallThreadFunc(world.session, world.view), -1);
    const std::vector<std::string> events = world.takeEvents();
    EXPECT_TRUE(contains(world.log(), c.logLine)) << world.log();
    EXPECT_TRUE(hasEvent(events, "11528|DownloaderInfo|InstallFailed|"));
    EXPECT_FALSE(hasEvent(events, "11527|DownloaderInfo00|InstallFinish001|"));
    EXPECT_EQ(world.view.messageBoxes(), std::vector<int>{6});
    EXPECT_TRUE(world.view.called("fail"));
    EXPECT_FALSE(world.view.called("finish 0"));
    // The failed phase must be the last call to the view, so that nothing later replaces it on the
    // screen.
    EXPECT_EQ(world.view.calls().back(), "phase failed");
    EXPECT_EQ(world.session.closeMode.load(), 1);
  }
}

// A process that has not ended (a zombie has); waits up to 5 s for it to go.
bool stillRunning(int pid) {
  for (int i = 0; i < 250; ++i) {
    // Opened anew in each round, because the state has to be read afresh. Once the process is gone
    // the file cannot be opened, getline fails and the process counts as ended.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    // The command name stands in parentheses and may itself contain spaces or a ')', so the search
    // starts from the end. In "77 (sh) Z 1" the last ')' is at index 6 and the state letter two
    // further on, at index 8.
    const std::size_t close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z') {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Call it before the run starts. The limit becomes 20 steps of 100 ms, 2 s in all, with 300 ms of
// grace for stopping; a test may still raise the number of steps afterwards.
void shortRunLimits(FlowWorld& world) {
  world.session.environment.installerWaitStep = std::chrono::milliseconds(100);
  // Long enough for the fixture installer to have started its child on a loaded machine.
  world.session.environment.installerWaitSteps = 20;
  world.session.environment.installerStopGrace = std::chrono::milliseconds(300);
}

TEST(InstallerStop, PastTheLimitTheInstallerAndItsChildrenAreStoppedBeforeTryAgain) {
  const InstallerBehaviour hangs{0, 60, false, true};  // ignores SIGTERM, its child too
  FlowWorld world;
  shortRunLimits(world);
  world.serveProduct(world.makeInstaller(hangs, "leaf"));
  // Both attempts use the same world and session, as a user pressing "try again" would. The
  // process ids and message boxes therefore add up over the loop, which the checks after it count
  // on.
  for (const char* attempt : {"first run", "try again"}) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(install::InstallThreadFunc(world.session, world.view), -1);
    EXPECT_TRUE(contains(world.log(), " Installer stopped: signal 9")) << world.log();
    // Covers the children as well as the installer. Checking inside the loop makes sure that the
    // processes of the first run are gone before the second run starts.
    for (const int pid : world.installerPids()) EXPECT_FALSE(stillRunning(pid)) << pid;
  }
  EXPECT_EQ(world.installerPids().size(), 4u);  // two installers, each with its child
  // A second installer starting while the first is still at work could write to the same folder at
  // the same time.
  EXPECT_FALSE(world.installersOverlapped());
  EXPECT_EQ(world.view.messageBoxes(), (std::vector<int>{6, 6}));
}

// A process the installer started in a session of its own left its group: on the time-out it
// is stopped all the same; after a normal end it is the product's and is left running.
TEST(InstallerStop, WhatLeftTheInstallersGroupIsStoppedOnlyOnTheTimeOut) {
  struct Case {
    const char* name;
    InstallerBehaviour behaviour;
    int result;
    bool childGone;
  };
  const Case cases[] = {
      {"the installer times out", {0, 60, false, false, 60}, -1, true},
      {"the installer ends normally", {0, 0, false, false, 60}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowWorld world;
    shortRunLimits(world);
    world.serveProduct(world.makeInstaller(c.behaviour, "leaf"));
    const std::set<int> threadsBefore = testsupport::ownThreads();
    EXPECT_EQ(install::InstallThreadFunc(world.session, world.view), c.result);
    // What the run left to threads of its own (a reaper, a stop) is done up to their wait.
    EXPECT_TRUE(testsupport::threadsStartedSinceSettle(threadsBefore));
    const std::vector<int> pids = world.installerPids();
    ASSERT_GE(pids.size(), 2u);
    const int sessionChild = pids[1];
    if (c.childGone) {
      EXPECT_FALSE(stillRunning(sessionChild));
      EXPECT_TRUE(contains(world.log(), " Installer's processes outside its group stopped: 1"))
          << world.log();
    } else {
      // A stop would have signalled it before the run returned.
      EXPECT_TRUE(testsupport::asleepAndUnsignalled(sessionChild)) << "left running";
      ::kill(sessionChild, SIGKILL);
    }
  }
}

TEST(InstallerStop, TheProgramEndingStopsTheRunningInstallerAndStartsNoOther) {
  struct Case {
    const char* name;
    InstallerBehaviour behaviour;
    const char* stopLine;
  };
  const Case cases[] = {
      {"ends on SIGTERM", {0, 60, false, false}, " Installer stopped: signal 15"},
      {"ignores SIGTERM", {0, 60, false, true}, " Installer stopped: signal 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowWorld world;
    shortRunLimits(world);
    // 600 steps of 100 ms make 60 s, so the stop requested below ends the installer and not the
    // time limit. It must come after shortRunLimits, which sets 20.
    world.session.environment.installerWaitSteps = 600;  // no time-out in this test
    world.serveProduct(world.makeInstaller(c.behaviour, "leaf"));
    // InstallThreadFunc does not return while the installer hangs, so it runs on a thread of its
    // own and this thread plays the ending program.
    std::thread worker(
        [&world] { EXPECT_EQ(install::InstallThreadFunc(world.session, world.view), -1); });
    // Waits up to 20 s, 1000 rounds of 20 ms, until the installer and its child have both recorded
    // their ids. Stopping earlier could hit the run before there is anything to stop.
    for (int i = 0; i < 1000 && world.installerPids().size() < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(world.installerPids().size(), 2u);
    // As on window close or Ctrl-C.
    EXPECT_TRUE(install::stopInstallersForExit(std::chrono::seconds(10)));
    // The run must have ended before its log and message boxes are read, since the worker is still
    // adding to them until then.
    worker.join();
    for (const int pid : world.installerPids()) EXPECT_FALSE(stillRunning(pid)) << pid;
    const std::string log = world.log();
    EXPECT_TRUE(contains(log, c.stopLine)) << log;
    // A stop caused by the ending program shows no box, unlike the time-out, which shows box 6.
    EXPECT_TRUE(world.view.messageBoxes().empty());

    // Nothing starts while the program ends.
    FlowWorld late;
    // A separate world with a sound, signed installer is refused too. The stop thus holds for the
    // whole process and not only for the session whose installer was running.
    late.serveProduct(late.makeInstaller({}, "leaf"));
    EXPECT_EQ(install::InstallThreadFunc(late.session, late.view), -1);
    EXPECT_TRUE(late.installerPids().empty());
    EXPECT_TRUE(contains(late.log(), "not started, the program is ending")) << late.log();
    // Lifts the process-wide stop. Without it the next case, and later tests in the same process,
    // could not start an installer.
    install::allowInstallersAgain();
  }
}

// ---- Download results, retries and the URL switch ----

struct DownloadCase {
  const char* name;
  // 1 means the file arrived; the other values are failures. Four failures in a row use up one
  // URL, so a run without a switch has at most four entries.
  std::vector<int> results;  // one per SuperDownloadFile call
  bool secondServerUrl;
  std::vector<int> boxes;
  // Otherwise the text after the last bar of the 11524 event. It equals the result for the known
  // codes and is "Unknown" for the 5.
  const char* failureLabel;  // "" success
  std::vector<const char*> logLines;
  // Counts repeats on the same URL, not calls. {-1, -3, 1} gives 2, four failures give 3, and the
  // five calls of the URL switch also give 3, because the fifth is a first attempt on the new URL.
  std::size_t autoRetryEvents;
};

TEST(InstallOutcomes, DownloadResultsRetriesAndUrlSwitch) {
  const DownloadCase cases[] = {
      {"at once", {1}, false, {}, "", {}, 0},
      {"third attempt",
       {-1, -3, 1},
       false,
       {},
       "",
       {" The Retry Frequency is: 0", " The Retry Frequency is: 1",
        "Success\xEF\xBC\x8CThe Retry Frequency is: 2"},
       2},
      {"server unreachable",
       {-1, -1, -1, -1},
       false,
       {8},
       "-1",
       {" The Retry Frequency is: 0", " The Retry Frequency is: 1", " The Retry Frequency is: 2",
        " The Retry Frequency is: 3"},
       3},
      {"no network", {-2, -2, -2, -2}, false, {9}, "-2", {}, 3},
      {"no progress", {-3, -3, -3, -3}, false, {10}, "-3", {}, 3},
      {"content delivery refused, nowhere to switch", {-4, -4, -4, -4}, false, {10}, "-4", {}, 3},
      {"content delivery refused, other URL works",
       {-4, -4, -4, -4, 1},
       true,
       {},
       "",
       {" Use New Url: "},
       3},
      {"a result nobody knows", {5, 5, 5, 5}, false, {}, "Unknown", {}, 3},
  };
  for (const DownloadCase& c : cases) {
    SCOPED_TRACE(c.name);
    FlowWorld world;
    const std::string installer = world.makeInstaller({}, "leaf");
    flowtest::Reply reply = world.serveProduct(installer, "/setup.run");
    // Only the address matters here: the replaced downloadFile supplies the content itself, so
    // nothing has to be served under /mirror.
    if (c.secondServerUrl) reply.extraDownloadUrl = world.server.url("/mirror/setup.run");
    world.serveReply(reply);
    std::vector<std::string> urls;
    std::size_t call = 0;
    // Stands in for the real transfer and plays back the listed results, noting the URL of each
    // call. The lambda holds references to locals of this loop pass, which outlive the run below.
    world.session.environment.downloadFile = [&](const std::string& url, const std::string& path,
                                                 const std::string&) {
      urls.push_back(url);
      // A call beyond the list gets -1 instead of reading past the end, and the comparison of call
      // with the list size then fails the case.
      const int result = call < c.results.size() ? c.results[call] : -1;
      ++call;
      writeFile(path + ".xml", "<tasks/>");
      // The signed installer is written only on success, so the verification after it works on
      // real content and can pass.
      if (result == 1) writeFile(path, installer);
      return result;
    };

    const int result = install::InstallThreadFunc(world.session, world.view);
    const std::vector<std::string> events = world.takeEvents();
    const std::string log = world.log();

    EXPECT_EQ(call, c.results.size());
    EXPECT_EQ(world.view.messageBoxes(), c.boxes);
    for (const char* line : c.logLines) EXPECT_TRUE(contains(log, line)) << line;
    EXPECT_EQ(countEvent(events, "0|Download|3.Downloading...|AutoRetry"), c.autoRetryEvents);
    // True only for "third attempt": three results, the last one 1, no switch. "At once" needed no
    // retry, and after a URL switch the success is the first attempt on the new address.
    const bool retriedToSuccess =
        c.results.size() > 1 && c.results.back() == 1 && !c.secondServerUrl;
    EXPECT_EQ(hasEvent(events, "0|Download|4.DownFinsh|AutoRetry"), retriedToSuccess);
    if (*c.failureLabel == '\0') {
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(std::filesystem::exists(installedMarker(world)));
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_TRUE(hasEvent(
          events, std::string("11524|DownloaderInfo00|DownloaderFailed|") + c.failureLabel));
      // Carries the raw number even where the label does not: a result of 5 gives "Unknown" in the
      // event above and "error5" here.
      EXPECT_TRUE(
          hasEvent(events, "0|Other|DownErrorCode|error" + std::to_string(c.results.back())));
      EXPECT_TRUE(hasEvent(events, "0|Download|8.DownFail|First"));
      EXPECT_TRUE(world.view.called("fail"));
      EXPECT_EQ(world.session.closeMode.load(), 1);
    }
    // Four calls go to the first URL and the fifth, index 4, to the mirror. The advice URL must
    // follow the switch, and the "First" event appears once per URL, hence twice.
    if (c.secondServerUrl) {
      ASSERT_EQ(urls.size(), 5u);
      EXPECT_EQ(urls[4], world.server.url("/mirror/setup.run"));
      EXPECT_EQ(world.session.adviceUrl(), urls[4]);
      EXPECT_EQ(countEvent(events, "0|Download|3.Downloading...|First"), 2u);
    }
    // The value is expected only when the run finally fails with -4, and then it is "1". The case
    // that meets -4 four times but succeeds on the other URL leaves none, and value_or turns a
    // missing value into the empty string.
    const std::string counter =
        platform::readRegistryString(platform::RegistryHive::LocalMachine,
                                     "SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                                     "Corvane Vantor",
                                     "RequestTooMuchTimes")
            .value_or("");
    EXPECT_EQ(counter, std::string(c.failureLabel) == "-4" ? "1" : "");
  }
}

// ---- Sub-programs ----

TEST(InstallOutcomes, SubProgramsRunOnlyWhenTheirSignatureHolds) {
  FlowWorld world;
  world.serveProduct(world.makeInstaller({}, "leaf"));
  testserver::Resource good;
  good.content = world.makeInstaller({}, "leaf");
  world.server.setResource("/alpha.run", good);
  testserver::Resource bad;
  bad.content = world.makeInstaller({}, "");
  world.server.setResource("/beta.run", bad);
  // Names and downloads are matched by position, so the names must be in the same order as the
  // appendSubProgram calls below: Alpha is 0 and Beta is 1.
  world.session.setSubProgramNames({"Sub Tool Alpha", "Sub Tool Beta"});
  world.session.appendSubProgram(world.server.url("/alpha.run"),
                                 world.root() + "/downloads/alpha.run");
  world.session.appendSubProgram(world.server.url("/beta.run"),
                                 world.root() + "/downloads/beta.run");

  // A refused sub-program does not fail the run; the main product is installed and the result
  // stays 0.
  EXPECT_EQ(install::InstallThreadFunc(world.session, world.view), 0);
  const std::string folder = world.installRoot() + "/Corvane/Corvane Vantor";
  EXPECT_TRUE(std::filesystem::exists(folder + "/Sub Tool Alpha/installed.txt"));
  // Not even the folder may exist, which shows that Beta was refused before anything was prepared
  // for it.
  EXPECT_FALSE(std::filesystem::exists(folder + "/Sub Tool Beta"));
  // Its log goes to the run's private log folder; its download is gone once installed.
  const std::string alphaLog = readFile(world.logFolder() + "/alpha.run.install.log");
  EXPECT_FALSE(std::filesystem::exists(world.root() + "/downloads/alpha.run"));
  EXPECT_TRUE(contains(alphaLog, "track: null")) << alphaLog;
  const std::string log = world.log();
  // The number is the zero-based position of the sub-program, so 1 is Beta.
  EXPECT_TRUE(contains(log, " SubProgram not run, signature not valid: 1")) << log;
  const std::vector<std::string> events = world.takeEvents();
  EXPECT_EQ(countEvent(events, "0|Download|IsToolKit|1"), 2u);
  EXPECT_TRUE(hasEvent(events, "0|Download|IsToolKit|0"));
  // The index ends at 2 with two sub-programs, so the refused one was counted as well.
  EXPECT_EQ(world.session.downloadIndex.load(), 2);
}

TEST(InstallOutcomes, SubProgramsWhoseUrlsNeverArriveAreSkipped) {
  FlowWorld world;
  world.serveProduct(world.makeInstaller({}, "leaf"));
  world.session.setSubProgramNames({"Sub Tool Alpha", "Sub Tool Beta"});
  // Two names but a single entry with an empty URL. Position 0 is therefore logged as a URL
  // without length and position 1 as having no URL, and the run passes over both and still returns
  // 0.
  world.session.appendSubProgram("", "");

  EXPECT_EQ(install::InstallThreadFunc(world.session, world.view), 0);
  const std::string log = world.log();
  EXPECT_TRUE(contains(log, " SubProgram url no length: 0/2, 2/3")) << log;
  EXPECT_TRUE(contains(log, " SubProgram no url: 1/2, 0/3")) << log;
}

// ---- What a run leaves, and the room it needs ----

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
    names.push_back(entry.path().string().substr(folder.size()));
  }
  // Directory order is unspecified, so the names are sorted before they are compared with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// A finished installation takes its download and the records beside it away; a folder made
// fresh because the usual one was someone else's goes as a whole, since nothing can resume
// from it later.
TEST(InstallOutcomes, AFinishedRunLeavesNoDownloadBehind) {
  struct Case {
    const char* name;
    bool othersFolder;
    // "/setup" is a folder in both cases. In the second it is the other user's own, which must
    // stay, while the fresh folder used in its place must be gone.
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"the usual folder", false, {"/setup"}},
      {"another user's folder in the way", true, {"/setup"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Handing a folder to another user needs root. Without it the case is left out with a note,
    // and the rest of the test still counts.
    if (c.othersFolder && !testsupport::otherUser()) {
      std::puts("skipped case: needs root to play a second user");
      continue;
    }
    FlowWorld world;
    world.serveProduct(world.makeInstaller({}, "leaf"));
    std::filesystem::create_directories(world.downloadRoot());
    if (c.othersFolder) {
      // Has to be in place before the run, so that the run finds the usual name already taken by
      // someone else.
      ASSERT_TRUE(testsupport::makeOthersFolder(world.downloadRoot() + "/setup", 0777));
    }
    EXPECT_EQ(install::InstallThreadFunc(world.session, world.view), 0);
    EXPECT_TRUE(std::filesystem::exists(installedMarker(world)));
    EXPECT_EQ(filesIn(world.downloadRoot()), c.left);
  }
}

// Before a byte is fetched the download folder must have room for what is still missing: the
// server's "Filesize" says how much, else the length the URL announces.
TEST(InstallOutcomes, NoRoomForTheDownloadIsTheSpaceBox) {
  struct Case {
    const char* name;
    std::string fileSize;  // "" none in the reply
    // The first case offers 1000000 bytes for a stated 5000000. The second gives no size in the
    // reply and offers 100 bytes, less than the signed installer, so the length announced by the
    // URL must be the one used.
    std::uint64_t freeForDownload;
    bool installs;
  };
  const Case cases[] = {
      {"the server's size does not fit", "5000000", 1000000, false},
      {"the announced length does not fit", "", 100, false},
      {"it fits", "", 50000000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowWorld world;
    flowtest::Reply reply = world.serveProduct(world.makeInstaller({}, "leaf"));
    reply.fileSize = c.fileSize;
    world.serveReply(reply);
    const std::string downloads = world.downloadRoot();
    world.session.environment.freeBytes = [&](const std::string& path) {
      // rfind with position 0 matches only at the start, so this asks whether the path begins with
      // the download root. Other paths report 1 TiB, which leaves the download as the only thing
      // that can run out of room.
      return std::optional<std::uint64_t>(path.rfind(downloads, 0) == 0 ? c.freeForDownload
                                                                        : 1ull << 40);
    };
    const int result = install::InstallThreadFunc(world.session, world.view);
    EXPECT_EQ(result, c.installs ? 0 : -1);
    EXPECT_EQ(std::filesystem::exists(installedMarker(world)), c.installs);
    if (c.installs) continue;
    EXPECT_EQ(world.view.messageBoxes(), std::vector<int>{install::MsgNoEnoughSpace});
    EXPECT_TRUE(world.view.called("fail"));
    // Nothing was fetched into the folder.
    EXPECT_FALSE(std::filesystem::exists(world.session.downloadPath()));
    EXPECT_TRUE(contains(world.log(), " Not enough space for the download in ")) << world.log();
  }
}

// What is checked and run must be a file no one else can change: ours, one name, no write
// access for others.
TEST(VerifiedFileTest, OnlyAFileOfOursThatNoOneElseMayChangeIsOpened) {
  testsupport::TempDir dir;
  struct Case {
    const char* name;
    bool needsOtherUser;
    // Runs on a file that already has mode 0644 and would be accepted, so the change made here is
    // the only reason for a refusal.
    std::function<void(const std::string& path)> prepare;
    bool opens;
  };
  // 0664 adds only the write bit of the group and 0646 only that of others, so each bit is tested
  // alone. The hard link leaves the mode as it is but gives the same file a second name through
  // which it can be reached.
  const Case cases[] = {
      {"ours", false, [](const std::string&) {}, true},
      {"writable by the group", false, [](const std::string& p) { ::chmod(p.c_str(), 0664); },
       false},
      {"writable by anyone", false, [](const std::string& p) { ::chmod(p.c_str(), 0646); }, false},
      {"a second name elsewhere", false,
       [](const std::string& p) { std::filesystem::create_hard_link(p, p + ".other"); }, false},
      {"another user's", true,
       [](const std::string& p) {
         // May be empty when the tests do not run as root. The loop skips this case then, so the
         // dereference below is reached only with a user present.
         const auto user = testsupport::otherUser();
         ASSERT_EQ(::chown(p.c_str(), user->first, user->second), 0);
       },
       false},
  };
  // Gives each case that runs its own file name, because links and foreign ownership from earlier
  // cases stay in the shared folder.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsOtherUser && !testsupport::otherUser()) {
      std::puts("skipped case: needs root to play a second user");
      continue;
    }
    const std::string path = dir.path() + "/setup" + std::to_string(n++) + ".run";
    // The mode is set explicitly afterwards because a new file depends on the umask: with 0002 it
    // would be 0664, and even the "ours" case would be refused.
    writeFile(path, "#!/bin/sh\nexit 0\n");
    ::chmod(path.c_str(), 0644);
    c.prepare(path);
    install::VerifiedFile file;
    EXPECT_EQ(file.open(path), c.opens);
    // The object must agree with the return value, so a refused file is not left open behind a
    // false.
    EXPECT_EQ(file.isOpen(), c.opens);
  }
}

}  // namespace

// The start-up firewall step: not used on Linux, and the three steps against a firewall of
// our own making, whose messages go to the log.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "install/firewall/windows_firewall.h"
#include "log/log_setup.h"
#include "test_support/temp_dir.h"

namespace {

using namespace firewall;

// An in-memory firewall; failing names the one call that fails.
struct FakeFirewall : Platform {
  // The defaults differ from what the setup must write (scope All, version Any, enabled), so a
  // setter that is never called shows up in the stored entry.
  struct App {
    std::string image;
    std::string name;
    bool enabled = false;
    Scope scope = Scope::Custom;
    IpVersion ipVersion = IpVersion::V4;
  };
  // Keyed by image path, the same key that item() looks up.
  std::map<std::string, App> apps;
  // Compared with the call names used below. Empty matches none of them, so by default nothing
  // fails.
  std::string failing;
  HRESULT initResult = S_OK;
  // Counts the calls, so that tests can check that a successful initialize() is paired with
  // exactly one uninitialize() and a failed one with none.
  int uninitialized = 0;

  // The code has its top bit set, which makes it negative as an HRESULT and therefore a failure.
  // It reappears in the expected messages as 0x80070005.
  HRESULT fail(const std::string& call) const {
    return failing == call ? static_cast<HRESULT>(0x80070005) : S_OK;
  }

  // Works on its own copy of the entry. Changes made through the setters reach the firewall only
  // when the object is passed to add().
  struct AppObject : AuthorizedApplication {
    FakeFirewall& fw;
    App app;
    AppObject(FakeFirewall& f, App a) : fw(f), app(std::move(a)) {}
    HRESULT getEnabled(bool& e) override {
      // The value is written even when the call is set to fail, so the caller has to go by the
      // returned code.
      e = app.enabled;
      return fw.fail("get_Enabled");
    }
    HRESULT putProcessImageFileName(const std::string& p) override {
      app.image = p;
      return fw.fail("put_ProcessImageFileName");
    }
    HRESULT putName(const std::string& n) override {
      app.name = n;
      return fw.fail("put_Name");
    }
    HRESULT putScope(Scope s) override {
      app.scope = s;
      return S_OK;
    }
    HRESULT putIpVersion(IpVersion v) override {
      app.ipVersion = v;
      return S_OK;
    }
    HRESULT putEnabled(bool e) override {
      app.enabled = e;
      return S_OK;
    }
  };
  struct Apps : AuthorizedApplications {
    FakeFirewall& fw;
    explicit Apps(FakeFirewall& f) : fw(f) {}
    // An absent path gives kNotFound and leaves out untouched. The setup takes this as "disabled"
    // and goes on to add the application, not as an error.
    HRESULT item(const std::string& path, std::unique_ptr<AuthorizedApplication>& out) override {
      auto found = fw.apps.find(path);
      if (found == fw.apps.end()) return kNotFound;
      out = std::make_unique<AppObject>(fw, found->second);
      return S_OK;
    }
    HRESULT add(AuthorizedApplication& a) override {
      if (failed(fw.fail("Add"))) return fw.fail("Add");
      // The cast holds because this fake creates no other kind of application object.
      const App& app = static_cast<AppObject&>(a).app;
      // The entry is stored under the image path it carries, so putProcessImageFileName() must
      // come before add(); otherwise it would land under an empty key.
      fw.apps[app.image] = app;
      return S_OK;
    }
  };
  // The objects form a chain from manager to policy, profile and application list. Each keeps a
  // reference to the one FakeFirewall, which must outlive them.
  struct ProfileObject : Profile {
    FakeFirewall& fw;
    explicit ProfileObject(FakeFirewall& f) : fw(f) {}
    HRESULT getAuthorizedApplications(std::unique_ptr<AuthorizedApplications>& out) override {
      out = std::make_unique<Apps>(fw);
      return fw.fail("get_AuthorizedApplications");
    }
  };
  struct PolicyObject : Policy {
    FakeFirewall& fw;
    explicit PolicyObject(FakeFirewall& f) : fw(f) {}
    HRESULT getCurrentProfile(std::unique_ptr<Profile>& out) override {
      if (failed(fw.fail("get_CurrentProfile"))) return fw.fail("get_CurrentProfile");
      out = std::make_unique<ProfileObject>(fw);
      return S_OK;
    }
  };
  struct ManagerObject : Manager {
    FakeFirewall& fw;
    explicit ManagerObject(FakeFirewall& f) : fw(f) {}
    HRESULT getLocalPolicy(std::unique_ptr<Policy>& out) override {
      if (failed(fw.fail("get_LocalPolicy"))) return fw.fail("get_LocalPolicy");
      out = std::make_unique<PolicyObject>(fw);
      return S_OK;
    }
  };

  HRESULT initialize() override { return initResult; }
  void uninitialize() override { ++uninitialized; }
  // Both creation calls report the same "CoCreateInstance failed" text, so the fake gives them
  // separate names to let a test choose which one fails.
  HRESULT createManager(std::unique_ptr<Manager>& out) override {
    if (failed(fail("CoCreateInstance manager"))) return fail("CoCreateInstance manager");
    out = std::make_unique<ManagerObject>(*this);
    return S_OK;
  }
  HRESULT createAuthorizedApplication(std::unique_ptr<AuthorizedApplication>& out) override {
    if (failed(fail("CoCreateInstance app"))) return fail("CoCreateInstance app");
    out = std::make_unique<AppObject>(*this, App{});
    return S_OK;
  }
};

const std::string kExe = "/opt/corvane/setup";

// The messages of one run, each ended by a line end.
std::string runSetup(Platform& platform, int& result) {
  std::string messages;
  // The callback receives lines without an end; one is added here so that the order and number of
  // messages can be compared as a single string.
  result = WindowsFirewallSetup(kExe, platform,
                                [&](const std::string& line) { messages += line + "\n"; });
  return messages;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Standard output belongs to --help, --version and the silent progress: the step writes
// nothing there. On Linux it is not used at all, so it leaves no line in the log either; where
// a firewall exists, its failures are logged.
TEST(WindowsFirewall, UnusedOnLinuxAndLoggedElsewhere) {
  testsupport::TempDir logs;
  const std::string log = logs.path() + "/run.log";
  // Set before the first call, because the setup without a callback writes its messages to this
  // log.
  logsetup::configureLogging(log, false);

  testing::internal::CaptureStdout();
  // Without a platform argument the Linux default is used: the result is -1 although nothing is
  // reported.
  EXPECT_EQ(WindowsFirewallSetup(kExe), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(readFile(log).find("Firewall"), std::string::npos) << readFile(log);

  FakeFirewall fw;
  fw.failing = "CoCreateInstance manager";
  testing::internal::CaptureStdout();
  EXPECT_EQ(WindowsFirewallSetup(kExe, fw), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // One failure leaves two lines, first the call that failed and then the step it belonged to,
  // both with the prefix " Firewall: ".
  const std::string text = readFile(log);
  EXPECT_NE(text.find(" Firewall: CoCreateInstance failed: 0x80070005\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find(" Firewall: WindowsFirewallInitialize failed: 0x80070005\n"),
            std::string::npos)
      << text;
}

TEST(WindowsFirewall, AuthorisesTheExecutableOnce) {
  FakeFirewall fw;
  int result = 0;
  EXPECT_EQ(runSetup(fw, result), "Authorized application " + kExe +
                                      " is disabled in the firewall.\n"
                                      "Authorized application " +
                                      kExe + " is now enabled in the firewall.\n");
  EXPECT_EQ(result, 0);
  ASSERT_EQ(fw.apps.count(kExe), 1u);
  const FakeFirewall::App& app = fw.apps[kExe];
  EXPECT_EQ(app.name, "Corvane_steup1.0.0.1");
  EXPECT_TRUE(app.enabled);
  EXPECT_EQ(app.scope, Scope::All);
  EXPECT_EQ(app.ipVersion, IpVersion::Any);
  EXPECT_EQ(fw.uninitialized, 1);

  // Changes the stored name between two runs on the same firewall. A second add() would overwrite
  // it, so finding "kept" afterwards proves that an enabled entry is left as it is.
  fw.apps[kExe].name = "kept";
  EXPECT_EQ(runSetup(fw, result),
            "Authorized application " + kExe + " is enabled in the firewall.\n");
  EXPECT_EQ(fw.apps[kExe].name, "kept");
}

TEST(WindowsFirewall, ReportsEachFailingStep) {
  // Cases that fail while adding begin with this line, since the lookup before them has already
  // succeeded and found no entry.
  const std::string disabled = "Authorized application " + kExe + " is disabled in the firewall.\n";
  struct Case {
    std::string failing;
    bool presentButDisabled;
    std::string output;
    // -1 when the profile cannot be reached, 0 when a later step fails: after that point a failure
    // is reported but does not change the result.
    int result;
  };
  const std::vector<Case> cases = {
      {"CoCreateInstance manager", false,
       "CoCreateInstance failed: 0x80070005\nWindowsFirewallInitialize failed: 0x80070005\n", -1},
      {"get_LocalPolicy", false,
       "get_LocalPolicy failed: 0x80070005\nWindowsFirewallInitialize failed: 0x80070005\n", -1},
      {"get_CurrentProfile", false,
       "get_CurrentProfile failed: 0x80070005\nWindowsFirewallInitialize failed: 0x80070005\n", -1},
      {"get_AuthorizedApplications", false,
       "get_AuthorizedApplications failed: 0x80070005\nWindowsFirewallAppIsEnabled failed: "
       "0x80070005\n",
       0},
      {"get_Enabled", true,
       "get_Enabled failed: 0x80070005\nWindowsFirewallAppIsEnabled failed: 0x80070005\n", 0},
      {"CoCreateInstance app", false, disabled + "CoCreateInstance failed: 0x80070005\n", 0},
      {"put_ProcessImageFileName", false,
       disabled + "put_ProcessImageFileName failed: 0x80070005\n", 0},
      {"put_Name", false, disabled + "put_Name failed: 0x80070005\n", 0},
      {"Add", false, disabled + "Add failed: 0x80070005\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    FakeFirewall fw;
    fw.failing = c.failing;
    // get_Enabled is asked only of an entry that exists, so this case needs one; with an empty
    // firewall the lookup would end at kNotFound and the failure would never occur.
    if (c.presentButDisabled) fw.apps[kExe] = {kExe, "old", false};
    // A value the setup does not return, so a result left unwritten cannot pass for 0 or -1.
    int result = 99;
    EXPECT_EQ(runSetup(fw, result), c.output);
    EXPECT_EQ(result, c.result);
    // Initialization succeeded in these cases, so it must be undone once however early the run
    // stops.
    EXPECT_EQ(fw.uninitialized, 1);
  }
}

TEST(WindowsFirewall, ComponentRuntimeInitialisation) {
  FakeFirewall fw;
  fw.initResult = static_cast<HRESULT>(0x8000FFFF);
  int result = 0;
  EXPECT_EQ(runSetup(fw, result), "CoInitializeEx failed: 0x8000ffff\n");
  EXPECT_EQ(result, -1);
  // A failed initialization leaves nothing to undo.
  EXPECT_EQ(fw.uninitialized, 0);

  // Already initialised in another mode: carry on, but do not uninitialise what is not ours.
  FakeFirewall other;
  other.initResult = RPC_E_CHANGED_MODE;
  runSetup(other, result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(other.uninitialized, 0);
  EXPECT_EQ(other.apps.count(kExe), 1u);
}

}  // namespace

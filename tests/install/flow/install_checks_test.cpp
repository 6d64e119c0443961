// The checks before installation, the product language setting, the proxy log and the
// private download folder.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "install/flow/flow_fixture.h"
#include "install/install_flow.h"
#include "install/machine_probes.h"
#include "install/product_language.h"
#include "install/proxy_config.h"
#include "install/url_selection.h"
#include "log/log_setup.h"
#include "platform/registry.h"
#include "test_support/other_user.h"

namespace {

using flowtest::contains;
using flowtest::FlowWorld;
using flowtest::readFile;
using flowtest::writeFile;

TEST(InstallChecks, SpaceMustExceedThreeHundredMebibytes) {
  struct Case {
    std::optional<std::uint64_t> freeBytes;
    bool enough;
  };
  const Case cases[] = {
      {314572800u, false}, {314572801u, true}, {std::nullopt, false}, {0u, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.freeBytes ? std::to_string(*c.freeBytes) : "unreadable");
    FlowWorld world;
    std::string probed;
    world.session.environment.freeBytes = [&](const std::string& path) {
      probed = path;
      return c.freeBytes;
    };
    EXPECT_EQ(install::hasEnoughSpace(world.session, world.view), c.enough);
    EXPECT_EQ(probed, world.installRoot() + "/Corvane/Corvane Vantor");
    EXPECT_EQ(world.view.messageBoxes(), c.enough ? std::vector<int>{} : std::vector<int>{11});
  }
}

TEST(InstallChecks, InstallFolderFromTheEdit) {
  const std::pair<const char*, const char*> cases[] = {
      {"/data/Apps", "/data/Apps/Corvane Vantor"},
      {"/data/Apps/", "/data/Apps/Corvane Vantor"},
      {"/data/Apps/Corvane Vantor", "/data/Apps/Corvane Vantor"},
      {"\\data\\Apps", "/data/Apps/Corvane Vantor"},
      {"/data/Apps/Corvane Vantor/", "/data/Apps/Corvane Vantor/"},
      // Having the name somewhere in the path does not make the folder the product's.
      {"/data/Corvane Vantor Backup", "/data/Corvane Vantor Backup/Corvane Vantor"},
      {"/data/Corvane Vantor/old", "/data/Corvane Vantor/old/Corvane Vantor"},
      {"/home/Corvane Vantoria", "/home/Corvane Vantoria/Corvane Vantor"},
      // No folder at all (no home to propose one in): none.
      {"", ""},
  };
  FlowWorld world;
  for (const auto& [edit, folder] : cases) {
    world.view.editText = edit;
    EXPECT_EQ(install::installFolderFromEdit(world.session, world.view), folder) << edit;
  }
}

TEST(InstallChecks, ChoosingAFolder) {
  struct Case {
    std::optional<std::string> chosen;
    int result;
    const char* edit;  // "" unchanged
  };
  const Case cases[] = {
      {std::nullopt, -1, ""},
      {"/mnt/d", 0, "/mnt/d/Corvane"},
      {"/", 0, "/Corvane"},
      // The folder must be the vendor's or the product's own, not merely carry the name.
      {"/mnt/Corvane Tools", 0, "/mnt/Corvane Tools/Corvane"},
      {"/mnt/Corvane", 0, "/mnt/Corvane"},
      {"/mnt/Corvane Vantor/", 0, "/mnt/Corvane Vantor/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen.value_or("cancelled"));
    FlowWorld world;
    world.labels["ProductSize"] = "512 MB";
    world.session.environment.freeBytes = [](const std::string&) {
      return std::optional<std::uint64_t>(3ull << 30);
    };
    world.view.folderAnswer = c.chosen;
    const std::string before = world.view.editText;
    EXPECT_EQ(install::chooseFolder(world.session, world.view), c.result);
    const std::vector<std::string> events = world.takeEvents();
    if (c.result == -1) {
      EXPECT_EQ(world.view.editText, before);
      EXPECT_TRUE(events.empty());
      EXPECT_TRUE(world.view.calls().empty());
    } else {
      EXPECT_EQ(world.view.editText, c.edit);
      EXPECT_EQ(events, std::vector<std::string>{"11505|DownloaderInfo00|DownloadPath|"});
      EXPECT_TRUE(world.view.called("free 3"));
      EXPECT_TRUE(world.view.called("need 512 MB"));
      EXPECT_FLOAT_EQ(world.session.freeSpaceGb.load(), 3.0f);
    }
  }
}

TEST(InstallChecks, AFolderQueuedForRemovalGivesWayToANumberedSibling) {
  FlowWorld world;
  const std::string folder = world.installRoot() + "/Corvane/Corvane Vantor";
  const std::string nul(1, '\0');
  const std::string pending = "\\??\\" + folder + "/old.dll" + nul + "\\??\\" + folder +
                              " 1/x.dat" + nul + nul + "\\??\\" + folder + " 2/after-the-end" +
                              nul + nul;
  ASSERT_TRUE(platform::writeRegistryString(platform::RegistryHive::LocalMachine,
                                            "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                                            "PendingFileRenameOperations", pending));
  EXPECT_TRUE(install::isPendingRename(folder));
  EXPECT_TRUE(install::isPendingRename(folder + " 1"));
  EXPECT_FALSE(install::isPendingRename(folder + " 2"));
  EXPECT_FALSE(install::isPendingRename(world.installRoot() + "/Corvane/Corvane"));

  EXPECT_TRUE(install::installFolderChecks(world.session, world.view));
  EXPECT_EQ(world.session.installFolder(), folder + " 2");
  EXPECT_EQ(world.takeEvents(), std::vector<std::string>{"0|Other|ProcessNeedRestartSign|"});
  EXPECT_TRUE(world.view.called("running"));
  // The sibling is the product installer's to create.
  EXPECT_FALSE(std::filesystem::exists(folder + " 2"));
}

// The update server names the product; that name adds one folder inside the chosen one at
// most, never a path that leaves it.
TEST(InstallChecks, AServerProductNameIsOneFolderInsideTheChosenOne) {
  const std::pair<const char*, const char*> cases[] = {
      {"../../escape", ".._.._escape"}, {"a/b", "a_b"},         {"..", "_"},
      {"x\x1b]0;t\x07", "x_]0;t_"},     {"Corvane Vantor", ""},  // the chosen folder is the
                                                                 // product's already
  };
  for (const auto& [name, component] : cases) {
    SCOPED_TRACE(name);
    FlowWorld world;
    world.session.configuration->softwareName = name;
    ASSERT_TRUE(install::installFolderChecks(world.session, world.view));
    const std::string chosen = world.installRoot() + "/Corvane/Corvane Vantor";
    EXPECT_EQ(world.session.installFolder(),
              std::string(component).empty() ? chosen : chosen + "/" + component);
  }
}

// Without a home there is no folder to propose: the check refuses instead of installing at
// the top of the file system.
TEST(InstallChecks, NoProposedFolderIsRefused) {
  FlowWorld world;
  world.view.editText = "";
  EXPECT_FALSE(install::installFolderChecks(world.session, world.view));
  EXPECT_EQ(world.view.messageBoxes(), std::vector<int>{install::MsgPathError});
  EXPECT_TRUE(world.session.installFolder().rfind(world.installRoot(), 0) == 0);
  EXPECT_FALSE(std::filesystem::exists("/Corvane Vantor"));
}

TEST(InstallChecks, AFolderThatCannotBeMadeIsRefused) {
  FlowWorld world;
  writeFile(world.root() + "/plain-file", "x");
  world.view.editText = world.root() + "/plain-file/Corvane";
  EXPECT_FALSE(install::installFolderChecks(world.session, world.view));
  EXPECT_EQ(world.view.messageBoxes(), std::vector<int>{4});
  EXPECT_FALSE(world.view.called("running"));
}

// A folder another user owns, or one anybody may write that is not sticky, would let that
// user replace the product after we installed it: refused before anything is made there.
TEST(InstallChecks, TheInstallationFolderMustBeOursOrRoots) {
  struct Case {
    const char* name;
    mode_t mode;
    bool othersFolder;
    bool accepted;
  };
  const Case cases[] = {
      {"another user's 0777 folder", 0777, true, false},
      {"another user's closed folder", 0755, true, false},
      {"another user's sticky folder", 01777, true, false},
      {"our folder open to everybody", 0777, false, false},
      {"our sticky folder open to everybody", 01777, false, true},
      {"our closed folder", 0755, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.othersFolder && !testsupport::otherUser()) continue;
    FlowWorld world;
    const std::string shared = world.root() + "/shared";
    if (c.othersFolder) {
      ASSERT_TRUE(testsupport::makeOthersFolder(shared, c.mode));
    } else {
      std::filesystem::create_directories(shared);
      ::chmod(shared.c_str(), c.mode);
    }
    world.view.editText = shared + "/apps";
    testsupport::ScopedUmask loose(0);
    EXPECT_EQ(install::installFolderChecks(world.session, world.view), c.accepted);
    if (c.accepted) {
      EXPECT_TRUE(world.view.messageBoxes().empty());
      struct stat made {};
      ASSERT_EQ(::stat((shared + "/apps").c_str(), &made), 0);
      EXPECT_EQ(made.st_mode & 07777, 0755u);  // not opened to others by the loose umask
    } else {
      EXPECT_EQ(world.view.messageBoxes(), std::vector<int>{install::MsgPathError});
      EXPECT_FALSE(world.view.called("running"));
      EXPECT_FALSE(std::filesystem::exists(shared + "/apps"));
    }
  }
}

// Only the installing user's own process of the product's name counts (anyone can name a
// process so); as root also whatever runs a program from the chosen folder, whoever runs it.
TEST(InstallChecks, ARunningProductStopsTheInstallation) {
  const bool root = ::geteuid() == 0;
  const std::string inFolder = "@/bin/Start.exe";  // @: the chosen installation folder
  struct Case {
    const char* name;
    std::optional<std::vector<install::ProcessEntry>> processes;
    bool mayGoOn;
    std::vector<int> boxes;
  };
  const Case cases[] = {
      {"other case", std::vector<install::ProcessEntry>{{10, "start.exe", true, ""}}, true, {}},
      {"exact name",
       std::vector<install::ProcessEntry>{{9, "bash", true, "/usr/bin/bash"},
                                          {4711, "Start.exe", true, ""}},
       false,
       {3}},
      {"another user's process of that name",
       std::vector<install::ProcessEntry>{{4711, "Start.exe", false, "/home/x/Start.exe"}},
       true,
       {}},
      {"another user's program from the chosen folder",
       std::vector<install::ProcessEntry>{{4711, "Start.exe", false, inFolder}}, !root,
       root ? std::vector<int>{3} : std::vector<int>{}},
      {"another user's program from a folder beside it",
       std::vector<install::ProcessEntry>{{4711, "Start.exe", false, "@ 2/bin/Start.exe"}},
       true,
       {}},
      {"list unreadable", std::nullopt, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowWorld world;
    world.session.configuration->processName = "Start.exe";
    std::optional<std::vector<install::ProcessEntry>> processes = c.processes;
    const std::string folder = install::installFolderFromEdit(world.session, world.view);
    if (processes) {
      for (install::ProcessEntry& process : *processes) {
        if (process.executablePath.rfind('@', 0) == 0) {
          process.executablePath = folder + process.executablePath.substr(1);
        }
      }
    }
    world.session.environment.processList = [&] { return processes; };
    EXPECT_EQ(install::AppIsRunning(world.session, world.view), c.mayGoOn);
    EXPECT_EQ(world.view.messageBoxes(), c.boxes);
    if (!c.boxes.empty()) {
      EXPECT_TRUE(contains(world.log(), " Start.exe,Start.exeID:4711"));
    }
  }
}

TEST(InstallChecks, TheSystemProcessListFindsThisProgram) {
  const auto processes = install::systemProcessList();
  ASSERT_TRUE(processes.has_value());
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_TRUE(
      std::any_of(processes->begin(), processes->end(), [&](const install::ProcessEntry& p) {
        return p.pid == ::getpid() && p.executableName == self.filename().string() &&
               p.executablePath == self.string() && p.ownedByUs;
      }));
  // The first process runs as root: ours only when we are root too.
  EXPECT_TRUE(
      std::any_of(processes->begin(), processes->end(), [&](const install::ProcessEntry& p) {
        return p.pid == 1 && p.ownedByUs == (::geteuid() == 0);
      }));
}

// A systemctl stand-in: answers from files beside it and records its calls.
std::string makeFakeSystemctl(const std::string& folder) {
  const std::string path = folder + "/systemctl";
  writeFile(path,
            "#!/bin/sh\n"
            "here=$(dirname \"$0\")\n"
            "echo \"$*\" >> \"$here/calls\"\n"
            "case \"$*\" in\n"
            "  *LoadState*) cat \"$here/load\" ;;\n"
            "  *ActiveState*) [ -f \"$here/state-fails\" ] && exit 1; cat \"$here/active\" ;;\n"
            "  stop*) code=$(cat \"$here/stop-code\"); [ \"$code\" = 0 ] && [ -f \"$here/stops\" ] "
            "&& echo inactive > \"$here/active\"; exit $code ;;\n"
            "esac\n",
            true);
  return path;
}

TEST(InstallChecks, StoppingTheProductService) {
  struct Case {
    const char* name;
    int softwareId;
    bool systemctlMissing;
    const char* load;
    const char* active;
    bool stateFails;
    int stopCode;
    bool stops;
    int result;
    bool stopSent;
  };
  const Case cases[] = {
      {"no service for this product", 7, false, "loaded", "active", false, 0, true, 0, false},
      {"no service manager", 6, true, "loaded", "active", false, 0, true, 1, false},
      {"service not installed", 6, false, "not-found", "inactive", false, 0, true, 2, false},
      {"status unreadable", 105, false, "loaded", "active", true, 0, true, 3, false},
      {"stop refused", 105, false, "loaded", "active", false, 1, false, 4, true},
      {"running, stops", 6, false, "loaded", "active", false, 0, true, 0, true},
      {"already stopped", 105, false, "loaded", "inactive", false, 0, true, 0, false},
      {"never stops: the wait ends", 6, false, "loaded", "active", false, 0, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowWorld world;
    const std::string folder = world.root() + "/fake";
    std::filesystem::create_directories(folder);
    const std::string systemctl = makeFakeSystemctl(folder);
    writeFile(folder + "/load", std::string(c.load) + "\n");
    writeFile(folder + "/active", std::string(c.active) + "\n");
    writeFile(folder + "/stop-code", std::to_string(c.stopCode));
    if (c.stops) writeFile(folder + "/stops", "");
    if (c.stateFails) writeFile(folder + "/state-fails", "");
    world.session.configuration->softwareId = c.softwareId;
    world.session.environment.systemctlPath = c.systemctlMissing ? folder + "/none" : systemctl;
    world.session.environment.serviceStopWait = std::chrono::milliseconds(300);

    EXPECT_EQ(install::stopProductService(world.session), c.result);
    const std::string calls = readFile(folder + "/calls");
    EXPECT_EQ(contains(calls, "stop --no-block"), c.stopSent) << calls;
    if (c.softwareId == 7) {
      EXPECT_TRUE(calls.empty());
    }
    if (c.softwareId == 105 && !calls.empty()) {
      EXPECT_TRUE(contains(calls, "CorvaneDataRecoveryService.service")) << calls;
    }
  }
}

TEST(ProductLanguage, ValuesAndPlaces) {
  struct Case {
    int downloaderId;
    int languageIndex;
    platform::RegistryHive hive;
    const char* key;
    const char* name;
    const char* value;
  };
  const char* uninstall =
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{Corvane Vantor}_is1";
  const Case cases[] = {
      {42, 2, platform::RegistryHive::LocalMachine, uninstall, "Inno Setup: Language", "zhcn"},
      {42, 10, platform::RegistryHive::LocalMachine, uninstall, "Inno Setup: Language", "zhtw"},
      {42, 11, platform::RegistryHive::LocalMachine, uninstall, "Inno Setup: Language", "ko"},
      {42, 25, platform::RegistryHive::LocalMachine, uninstall, "Inno Setup: Language", "en"},
      {104, 1, platform::RegistryHive::CurrentUser, "Software\\Merrowfield\\Clipwright Studio",
       "kCurrentLanguage", "English"},
      {104, 2, platform::RegistryHive::CurrentUser, "Software\\Merrowfield\\Clipwright Studio",
       "kCurrentLanguage", "Chinese"},
      {114, 8, platform::RegistryHive::CurrentUser, "Software\\Corvane\\Trailmark", "Lang",
       "en_US"},
      {113, 7, platform::RegistryHive::CurrentUser, "Software\\Corvane\\Trailmark", "Lang",
       "pt_BR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.downloaderId) + "/" + std::to_string(c.languageIndex));
    FlowWorld world;
    EXPECT_EQ(
        install::setInstalledProductLanguage(c.downloaderId, "Corvane Vantor", c.languageIndex), 1);
    EXPECT_EQ(platform::readRegistryString(c.hive, c.key, c.name),
              std::optional<std::string>(c.value));
  }
}

TEST(ProductLanguage, TheThirtyTwoBitBranchWinsWhereItExists) {
  FlowWorld world;
  EXPECT_EQ(install::productUninstallKey("Corvane Vantor"),
            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{Corvane Vantor}_is1");
  ASSERT_TRUE(platform::writeRegistryString(
      platform::RegistryHive::LocalMachine,
      "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "x", "y"));
  EXPECT_EQ(
      install::productUninstallKey("Corvane Vantor"),
      "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{Corvane Vantor}_is1");
}

TEST(ProxyLog, SettingsFromTheEnvironmentAndTheDesktop) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    std::map<std::string, std::string> desktop;  // "schema key" -> raw value
    int result;
    std::vector<const char*> lines;
  };
  const Case cases[] = {
      {"nothing", {}, {}, 0, {" Get proxy: 1, 0"}},
      {"server and bypass list",
       {{"http_proxy", "http://proxy:3128"}, {"NO_PROXY", "localhost,.corp"}},
       {},
       3,
       {" Proxy info2: http=http://proxy:3128", " Proxy info3: localhost,.corp"}},
      {"upper case, credentials kept out of the log",
       {{"HTTPS_PROXY", "http://ann:secret@proxy:8080"}},
       {},
       2,
       {" Proxy info2: https=http://***@proxy:8080"}},
      {"desktop script",
       {},
       {{"org.gnome.system.proxy mode", "'auto'\n"},
        {"org.gnome.system.proxy autoconfig-url", "'http://wpad/wpad.dat'\n"}},
       1,
       {" Proxy info1: http://wpad/wpad.dat"}},
      {"desktop manual",
       {},
       {{"org.gnome.system.proxy mode", "'manual'\n"},
        {"org.gnome.system.proxy.http host", "'gate'\n"},
        {"org.gnome.system.proxy.http port", "8080\n"},
        {"org.gnome.system.proxy ignore-hosts", "['localhost', '127.0.0.0/8']\n"}},
       3,
       {" Get proxy: 1, 0 (GNOME settings)", " Proxy info2: http=http://gate:8080",
        " Proxy info3: localhost;127.0.0.0/8"}},
      // A variable set in the session is the user's latest word: it wins over the desktop.
      {"environment before desktop",
       {{"http_proxy", "http://env:1"}},
       {{"org.gnome.system.proxy mode", "'manual'\n"},
        {"org.gnome.system.proxy.http host", "'gate'\n"},
        {"org.gnome.system.proxy.http port", "8080\n"}},
       2,
       {" Get proxy: 1, 0 (environment)", " Proxy info2: http=http://env:1"}},
      {"desktop settings unreadable",
       {},
       {{"org.gnome.system.proxy mode", "'manual'\n"}},
       0,
       {" Get proxy: 0, 0 (GNOME settings, unreadable: manual mode without any proxy host; "
        "going direct)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowWorld world;
    install::ProxySources sources;
    sources.environment = [&](const char* name) {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? std::string() : found->second;
    };
    sources.gnome = [&](const std::string& schema,
                        const std::string& key) -> std::optional<std::string> {
      const auto found = c.desktop.find(schema + " " + key);
      if (found == c.desktop.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(install::logProxyRecord(install::readProxyRecord(sources)), c.result);
    const std::string log = world.log();
    for (const char* line : c.lines) EXPECT_TRUE(contains(log, line)) << line << "\n" << log;
    EXPECT_FALSE(contains(log, "secret"));
  }
}

// The desktop's proxy settings are the desktop user's: as root under sudo they are read as that
// user (in a session of its own, without our terminal), as we run otherwise.
TEST(ProxyConfiguration, TheDesktopsSettingsAreReadAsTheDesktopUser) {
  testsupport::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  // Answers who it ran as, in which session, and what its input is.
  const std::string settings = dir.path() + "/settings";
  writeFile(settings,
            "#!/bin/sh\n"
            "set -- $(sed 's/.*) //' /proc/$$/stat)\n"
            "s=ours; [ \"$4\" = $$ ] && s=own\n"
            "echo \"'$(id -u) $s $(readlink /proc/$$/fd/0)'\"\n",
            true);
  struct Case {
    const char* name;
    const char* sudoUid;  // nullptr: unset
    std::string uid;
  };
  const bool root = ::geteuid() == 0;
  const Case cases[] = {
      {"as we run", nullptr, std::to_string(::geteuid())},
      {"root under sudo: as the desktop user", "65534",
       root ? "65534" : std::to_string(::geteuid())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedEnv noPkexec("PKEXEC_UID", std::nullopt);
    std::optional<testsupport::ScopedEnv> sudo;
    if (c.sudoUid != nullptr) {
      sudo.emplace("SUDO_UID", c.sudoUid);
    } else {
      sudo.emplace("SUDO_UID", std::nullopt);
    }
    const install::ProxySources sources = install::systemProxySources(settings);
    ASSERT_TRUE(sources.gnome);
    EXPECT_EQ(sources.gnome("org.gnome.system.proxy", "mode"), "'" + c.uid + " own /dev/null'\n");
  }
}

TEST(DownloadFolder, AlwaysPrivate) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> prepare;
    bool sameName;
    mode_t umask = 022;
  };
  const Case cases[] = {
      {"new", [](const std::string&) {}, true},
      // The mode is set, not left to the umask.
      {"new, umask 0277", [](const std::string&) {}, true, 0277},
      {"new, umask 002", [](const std::string&) {}, true, 002},
      {"ours already", [](const std::string& p) { ::mkdir(p.c_str(), 0755); }, true},
      {"writable by others",
       [](const std::string& p) {
         ::mkdir(p.c_str(), 0777);
         ::chmod(p.c_str(), 0777);
       },
       false},
      {"a symbolic link", [](const std::string& p) { ::symlink("/tmp", p.c_str()); }, false},
      {"a file", [](const std::string& p) { writeFile(p, "x"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowWorld world;
    const std::string wanted = world.tempFolder() + "/setup";
    c.prepare(wanted);
    std::string path;
    {
      testsupport::ScopedUmask mask(c.umask);
      ASSERT_TRUE(install::makePrivateFolder(world.tempFolder(), "setup", path));
    }
    EXPECT_EQ(path == wanted + "/", c.sameName) << path;
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u) << std::oct << (info.st_mode & 07777);
    EXPECT_EQ(info.st_uid, ::geteuid());
    if (!c.sameName) {
      EXPECT_TRUE(contains(world.log(), " is not private, using ")) << world.log();
    }
  }
}

// As the programs run it: the log folder first, then the download folder, on two runs one after
// the other, under the umask most desktops use. The download folder is the same private one
// both times, so a download resumes; neither lands in the shared temporary folder.
TEST(DownloadFolder, StableAcrossRunsUnderUmask002) {
  FlowWorld world;
  testsupport::ScopedEnv tmp("TMPDIR", world.tempFolder());
  testsupport::ScopedEnv cache("XDG_CACHE_HOME", world.root() + "/home/.cache");
  testsupport::ScopedEnv state("XDG_STATE_HOME", world.root() + "/home/.local/state");
  world.session.environment.downloadRoot.clear();
  world.session.configuration->extraDownloadUrl = "https://dl.example.test/a/setup_64.exe";
  world.session.configuration->softwareName = "Corvane Vantor";
  testsupport::ScopedUmask mask(002);
  std::vector<std::string> folders;
  for (int run = 0; run < 2; ++run) {
    std::string logFolder, product;
    logsetup::logFolder(world.session.configuration->extraDownloadUrl, "Corvane Vantor", logFolder,
                        product);
    std::string downloadDir;
    ASSERT_TRUE(install::makeDownloadDir(world.session, downloadDir));
    folders.push_back(downloadDir);
    struct stat info {};
    ASSERT_EQ(::lstat(downloadDir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u) << std::oct << (info.st_mode & 07777);
  }
  EXPECT_EQ(folders[0], folders[1]);
  EXPECT_EQ(folders[0], world.root() + "/home/.cache/webinstaller/setup_64/");
  EXPECT_TRUE(std::filesystem::is_empty(world.tempFolder()));
}

}  // namespace

/*
 * Checks a registry kept as one JSON file per hive, reached through the platform read, write and
 * delete calls. Each test gets a temporary folder of its own as the state directory, so no test
 * sees what another stored. Some tests go through the calls alone; others first write the hive's
 * file by hand, to see which contents, modes and links are accepted. The last one lets several
 * processes write to one hive at the same time and then reads everything back.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "test_support/temp_dir.h"

using platform::RegistryHive;

class RegistryTest : public ::testing::Test {
 protected:
  // Must give the names the store uses itself. Under another name a planted file would go unseen,
  // and the reads expected to fail would fail for the wrong reason.
  std::string storeFile(RegistryHive hive) const {
    return dir_.path() + (hive == RegistryHive::LocalMachine ? "/HKEY_LOCAL_MACHINE.json"
                                                             : "/HKEY_CURRENT_USER.json");
  }
  // Declared before stateDir_, which takes its path: members are built in this order and destroyed
  // in reverse, so the folder outlasts the variable that names it.
  testsupport::TempDir dir_;
  testsupport::ScopedEnv stateDir_{"WEBINSTALLER_STATE_DIR", dir_.path()};
};

TEST_F(RegistryTest, ValuesRoundTripPerHiveWithTypes) {
  const std::string key = "SOFTWARE\\GuidGuidold";
  // Nothing has been written yet, so this also covers a hive without a file.
  EXPECT_FALSE(platform::readRegistryString(RegistryHive::CurrentUser, key, "guid"));
  ASSERT_TRUE(platform::writeRegistryString(RegistryHive::CurrentUser, key, "guid", "ABC-1"));
  ASSERT_TRUE(platform::writeRegistryDword(RegistryHive::LocalMachine, key, "count", 7));

  EXPECT_EQ(platform::readRegistryString(RegistryHive::CurrentUser, key, "guid"), "ABC-1");
  // Key paths match without regard to case or separator; value names exactly.
  EXPECT_EQ(platform::readRegistryString(RegistryHive::CurrentUser, "software/guidguidold", "guid"),
            "ABC-1");
  // The same key and name exist in the other hive; the two share nothing.
  EXPECT_FALSE(platform::readRegistryString(RegistryHive::LocalMachine, key, "guid"));
  EXPECT_EQ(platform::readRegistryDword(RegistryHive::LocalMachine, key, "count"), 7u);
  // A value of another type does not read as this one.
  EXPECT_FALSE(platform::readRegistryString(RegistryHive::LocalMachine, key, "count"));

  // Delete tells whether there was a value to delete: true the first time, false the second.
  EXPECT_TRUE(platform::deleteRegistryValue(RegistryHive::CurrentUser, key, "guid"));
  EXPECT_FALSE(platform::readRegistryString(RegistryHive::CurrentUser, key, "guid"));
  EXPECT_FALSE(platform::deleteRegistryValue(RegistryHive::CurrentUser, key, "guid"));
}

TEST_F(RegistryTest, DamagedStoreReadsAsAbsentAndIsReplacedOnWrite) {
  // The last three parse as JSON but have the wrong shape: an array at the top, a number where a
  // key's object belongs, and a REG_DWORD of -4, which no unsigned 32-bit value can hold.
  const char* damaged[] = {
      "",
      "{\"software\\\\x\": {\"values\": {\"v\": {\"type\": \"REG_SZ\"",
      "\x01\x02garbage\xff",
      "[1,2,3]",
      "{\"k\": 5}",
      "{\"k\": {\"values\": {\"v\": {\"type\": \"REG_DWORD\", \"data\": -4}}}}"};
  for (const char* content : damaged) {
    {
      // trunc drops the good store that the round before left. The inner block closes the stream,
      // so the content is in the file before the library opens it.
      std::ofstream out(storeFile(RegistryHive::CurrentUser), std::ios::binary | std::ios::trunc);
      out << content;
    }
    // Both types are read, as the REG_DWORD entry has to fail on its data and not just on its
    // type.
    EXPECT_FALSE(platform::readRegistryString(RegistryHive::CurrentUser, "k", "v")) << content;
    EXPECT_FALSE(platform::readRegistryDword(RegistryHive::CurrentUser, "k", "v")) << content;
    ASSERT_TRUE(platform::writeRegistryString(RegistryHive::CurrentUser, "k", "v", "fresh"));
    EXPECT_EQ(platform::readRegistryString(RegistryHive::CurrentUser, "k", "v"), "fresh");
  }
}

// The store's folder may be one the environment names: a store that someone else could have
// written (open to others, a link, a second name) reads as empty, and the next write replaces
// it with one of ours.
TEST_F(RegistryTest, AStoreOthersCouldWriteIsNotRead) {
  const std::string store = storeFile(RegistryHive::CurrentUser);
  const std::string planted = dir_.path() + "/planted.json";
  // Well-formed and holding the value asked for, so that a read can fail only because of the
  // file's mode or links. The first case proves it readable.
  const std::string content = R"({"k": {"values": {"v": {"type": "REG_SZ", "data": "theirs"}}}})";
  struct Case {
    const char* name;
    int plant;  // 0 own file, 1 writable by others, 2 link, 3 second name
    bool read;
  };
  const Case cases[] = {{"our own store", 0, true},
                        {"writable by others", 1, false},
                        {"a link", 2, false},
                        {"a second name", 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // symlink and link fail when store already exists, and writing through a leftover link would
    // change planted instead.
    std::filesystem::remove(store);
    std::filesystem::remove(planted);
    // The unnamed stream closes at the end of the statement, so the content is written before the
    // read below.
    std::ofstream(c.plant >= 2 ? planted : store) << content;
    // 0646 lets others write but not the group, so the bit for others decides alone. chmod is not
    // cut by the umask.
    if (c.plant == 1) ::chmod(store.c_str(), 0646);
    if (c.plant == 2) {
      ASSERT_EQ(::symlink(planted.c_str(), store.c_str()), 0);
    }
    // A hard link leaves store a regular file; only its link count, now 2, gives the second name
    // away.
    if (c.plant == 3) {
      ASSERT_EQ(::link(planted.c_str(), store.c_str()), 0);
    }
    const auto value = platform::readRegistryString(RegistryHive::CurrentUser, "k", "v");
    EXPECT_EQ(value.has_value(), c.read);
    if (c.read) {
      EXPECT_EQ(*value, "theirs");
    }
  }
}

TEST_F(RegistryTest, ConcurrentWritersFromSeveralProcessesLoseNothing) {
  constexpr int kProcesses = 4;
  constexpr int kWrites = 25;
  // Each child writes names of its own, p0_0 to p3_24, into one key. Nothing is overwritten, so
  // any of the 100 values absent later was lost between two writers.
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      for (int i = 0; i < kWrites; ++i) {
        // The call stands before && ok, so the writes go on after a failure while ok stays false.
        ok = platform::writeRegistryDword(RegistryHive::CurrentUser, "k",
                                          "p" + std::to_string(p) + "_" + std::to_string(i),
                                          static_cast<std::uint32_t>(i)) &&
             ok;
      }
      // _exit ends the child without running destructors; the child's copy of dir_ would otherwise
      // delete the folder the others still write in.
      _exit(ok ? 0 : 1);
    }
  }
  for (int p = 0; p < kProcesses; ++p) {
    int status = 0;
    // Takes the children in whatever order they end. With one wait for each fork, all writes are
    // over before the reads below.
    wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kWrites; ++i) {
      EXPECT_EQ(platform::readRegistryDword(RegistryHive::CurrentUser, "k",
                                            "p" + std::to_string(p) + "_" + std::to_string(i)),
                static_cast<std::uint32_t>(i));
    }
  }
}

#include "platform/machine_facts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <string>

#include "platform/standard_time.h"
#include "test_support/temp_dir.h"

TEST(MachineFactsTest, KernelFactsMatchWhatTheKernelPublishes) {
  std::ifstream proc("/proc/sys/kernel/osrelease");
  std::string published;
  std::getline(proc, published);
  EXPECT_FALSE(platform::kernelRelease().empty());
  if (!published.empty()) {
    EXPECT_EQ(platform::kernelRelease(), published);
  }
#if defined(__x86_64__)
  EXPECT_EQ(platform::machineArchitecture(), "x86_64");
#elif defined(__aarch64__)
  EXPECT_EQ(platform::machineArchitecture(), "aarch64");
#else
  EXPECT_FALSE(platform::machineArchitecture().empty());
#endif
}

TEST(MachineFactsTest, RootFileSystemIdIsStable) {
  const auto first = platform::rootFileSystemId();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(platform::rootFileSystemId(), first);
}

namespace {

std::int64_t realMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The offset from the real instant in hours, with the zone given as a POSIX TZ text.
double standardTimeOffsetHours(const char* zone) {
  testsupport::ScopedEnv tz("TZ", zone);
  ::tzset();
  const std::int64_t before = realMilliseconds();
  const std::int64_t standard = platform::localStandardTimeMilliseconds();
  const std::int64_t after = realMilliseconds();
  return static_cast<double>(standard - (before + after) / 2) / 3600000.0;
}

}  // namespace

TEST(StandardTimeTest, ReadsLocalTimeAsIfNoDaylightSavingApplied) {
  // Universal time: the real instant.
  EXPECT_NEAR(standardTimeOffsetHours("UTC0"), 0.0, 0.01);
  // A zone on daylight-saving time all year, one hour ahead of its standard time of UTC+0:
  // its clock read as standard time is one hour after the real instant. (Its summer ends at
  // 25:00 on 31 December, as the start of 1 January in summer time: ending at 24:00 would
  // leave the year's last hour of UTC on standard time.)
  EXPECT_NEAR(standardTimeOffsetHours("AAA0BBB,J1/0,J365/25"), 1.0, 0.01);
  ::tzset();
}

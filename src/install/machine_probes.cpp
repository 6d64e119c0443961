#include "install/machine_probes.h"

#include <utility>

#include "platform/free_space.h"
#include "platform/process_snapshot.h"

namespace install {

std::optional<std::uint64_t> systemFreeBytes(const std::string& path) {
  return platform::freeBytesAvailable(path);
}

std::optional<std::vector<ProcessEntry>> systemProcessList() {
  std::optional<std::vector<platform::RunningProcess>> running = platform::runningProcesses();
  if (!running) return std::nullopt;
  std::vector<ProcessEntry> out;
  out.reserve(running->size());
  for (platform::RunningProcess& process : *running) {
    out.push_back({process.pid, std::move(process.executableName), process.ownedByUs,
                   std::move(process.executablePath)});
  }
  return out;
}

std::optional<std::uint64_t> freeBytesFor(const InstallSession& session, const std::string& path) {
  // The session's probe has the last word: when it returns nullopt, the system is not asked
  // instead.
  return session.environment.freeBytes ? session.environment.freeBytes(path)
                                       : systemFreeBytes(path);
}

std::optional<std::vector<ProcessEntry>> processListFor(const InstallSession& session) {
  return session.environment.processList ? session.environment.processList() : systemProcessList();
}

}  // namespace install

#include "ui/open_url.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/system_info.h"

extern char** environ;

namespace {

bool startsWithNoCase(const std::string& text, const char* prefix) {
  std::size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size() ||
        std::tolower(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(prefix[i]))
      return false;
  }
  return true;
}

std::optional<uid_t> uidFrom(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
  if (value == 0) return std::nullopt;
  return static_cast<uid_t>(value);
}

std::string findInPath(const char* program) {
  std::string path = platform::getEnvironment("PATH");
  if (path.empty()) path = "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string candidate = path.substr(start, end - start) + "/" + program;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

}  // namespace

bool isOpenableUrl(const std::string& url) {
  bool http = startsWithNoCase(url, "http://");
  bool https = startsWithNoCase(url, "https://");
  if (!http && !https) return false;
  if (url.size() <= (https ? 8u : 7u) || url.size() > 4096) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

std::optional<uid_t> invokingUser() {
  if (::geteuid() != 0) return std::nullopt;
  if (auto uid = uidFrom(platform::getEnvironment("PKEXEC_UID"))) return uid;
  return uidFrom(platform::getEnvironment("SUDO_UID"));
}

bool openUrl(const std::string& url) {
  if (!isOpenableUrl(url)) return false;
  std::optional<uid_t> user = invokingUser();
  // A browser never runs as root: without a user to run it for, nothing is opened.
  if (::geteuid() == 0 && !user) return false;
  std::string program = findInPath("xdg-open");
  if (program.empty()) return false;

  // Everything the child needs is prepared here; after fork it only drops rights and execs.
  gid_t group = 0;
  std::vector<std::string> environment;
  std::vector<gid_t> groups;
  if (user) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(*user, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
      return false;
    group = entry.pw_gid;
    int count = 64;
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(entry.pw_name, group, groups.data(), &count) < 0) count = 0;
    groups.resize(static_cast<std::size_t>(count));
    for (char** e = environ; e && *e; ++e) {
      std::string variable = *e;
      if (variable.rfind("HOME=", 0) == 0 || variable.rfind("USER=", 0) == 0 ||
          variable.rfind("LOGNAME=", 0) == 0)
        continue;
      environment.push_back(std::move(variable));
    }
    environment.push_back(std::string("HOME=") + entry.pw_dir);
    environment.push_back(std::string("USER=") + entry.pw_name);
    environment.push_back(std::string("LOGNAME=") + entry.pw_name);
  }
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};

  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Our descriptors other than the standard three are close-on-exec or closed here.
    ::closefrom(3);
    if (user) {
      if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(group) != 0 ||
          ::setuid(*user) != 0 || ::setuid(0) == 0)
        ::_exit(127);
      ::execve(argv[0], argv, envp.data());
    } else {
      ::execve(argv[0], argv, environ);
    }
    ::_exit(127);
  }
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

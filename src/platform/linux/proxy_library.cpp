#include "platform/proxy_library.h"

#include <dlfcn.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace platform {

namespace {

using FactoryNew = void* (*)();
using GetProxies = char** (*)(void*, const char*);
using FreeProxies = void (*)(char**);

// libproxy without a script plugin answers "direct://" for every script: that would hide that
// the script was never run.
bool hasScriptEngine(std::string& problem) {
  for (const char* folder : {"/usr/lib/x86_64-linux-gnu/libproxy", "/usr/lib64/libproxy",
                             "/usr/lib/libproxy", "/usr/lib/aarch64-linux-gnu/libproxy"}) {
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      if (it->path().filename().string().rfind("pacrunner_", 0) == 0) return true;
    }
  }
  problem = "libproxy has no script engine (pacrunner plugin) installed";
  return false;
}

}  // namespace

bool lookUpScriptProxies(const std::string& configUrl, const std::string& url,
                         std::vector<std::string>& entries, std::string& problem) {
  entries.clear();
  // Only the configuration we hand it: the script, never other settings it might find.
  ::setenv("PX_CONFIG_ORDER", "config_envvar", 1);
  ::setenv("http_proxy", configUrl.c_str(), 1);
  ::setenv("https_proxy", configUrl.c_str(), 1);
  ::setenv("ftp_proxy", configUrl.c_str(), 1);
  for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY", "HTTPS_PROXY"}) {
    ::unsetenv(name);
  }
  if (configUrl.rfind("pac+", 0) == 0 && !hasScriptEngine(problem)) return false;
  void* library = ::dlopen("libproxy.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    problem = "libproxy.so.1 could not be opened";
    return false;
  }
  const auto factoryNew = reinterpret_cast<FactoryNew>(::dlsym(library, "px_proxy_factory_new"));
  const auto getProxies =
      reinterpret_cast<GetProxies>(::dlsym(library, "px_proxy_factory_get_proxies"));
  const auto freeProxies =
      reinterpret_cast<FreeProxies>(::dlsym(library, "px_proxy_factory_free_proxies"));
  if (factoryNew == nullptr || getProxies == nullptr) {
    problem = "libproxy.so.1 lacks the proxy factory functions";
    return false;
  }
  void* factory = factoryNew();
  if (factory == nullptr) {
    problem = "libproxy could not make its proxy factory";
    return false;
  }
  char** answers = getProxies(factory, url.c_str());
  if (answers == nullptr) {
    problem = "libproxy answered nothing";
  } else {
    for (char** entry = answers; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    if (freeProxies != nullptr) {
      freeProxies(answers);
    } else {
      for (char** entry = answers; *entry != nullptr; ++entry) std::free(*entry);
      std::free(answers);
    }
  }
  // Neither the factory nor the library is released: the script engine's threads would race
  // with it, and the process ends right after (endScriptLookup).
  return answers != nullptr;
}

void endScriptLookup(int exitCode) {
  std::fflush(stdout);
  // No destructors and exit handlers: the script engine's threads are still running.
  ::_exit(exitCode);
}

}  // namespace platform

/*
 * Decides which proxies to try for a URL and in which order, puts a choice on a libcurl handle and
 * runs the request. Settings come from the environment or else from the desktop; a proxy script is
 * evaluated in a child process, whose side is runProxyLookup and whose printed lines the parent
 * parses. ProxyResolver remembers desktop settings, script answers and unreachable proxies, while
 * the sign-in state holds credentials, the pending 407 and the last failure. performRequest joins
 * the two: it walks the route and records the outcome.
 */
#include "net/proxy_route.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "log/log.h"
#include "net/base_options.h"
#include "net/body_collector.h"
#include "net/checked_option.h"
#include "net/curl_handles.h"
#include "platform/process.h"
#include "platform/proxy_library.h"
#include "platform/system_info.h"

namespace net {

namespace {

constexpr std::chrono::milliseconds kSettingsTimeout{3000};
// A script is fetched and run per URL; a WPAD search may wait for name look-ups.
constexpr std::chrono::milliseconds kScriptTimeout{15000};
constexpr std::size_t kMaxKdeConfigBytes = 256 * 1024;
constexpr std::size_t kMaxRememberedScriptAnswers = 256;
constexpr std::size_t kMaxScriptEntries = 32;

// A file shorter than the buffer sets the stream's fail bit, so the result goes by gcount and not
// by the stream's state. An empty file gives an empty string; a longer one is cut.
std::optional<std::string> readBoundedFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kMaxKdeConfigBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

platform::SpawnOptions desktopUserOptions() {
  platform::SpawnOptions options;
  options.noTerminal = true;
  options.user = platform::desktopUserBelowRoot();
  return options;
}

// Splits the look-up program's output, taking both \n and \r\n endings and skipping empty lines:
// "a\r\n\nb" gives "a" and "b". Stops after kMaxScriptEntries lines, which bounds the list of
// proxies.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size() && out.size() < kMaxScriptEntries) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(std::move(line));
    start = end + 1;
  }
  return out;
}

std::string joinChoices(const std::vector<ProxyServer>& choices) {
  std::string text;
  for (const ProxyServer& choice : choices) text += (text.empty() ? "" : "; ") + choice.describe();
  return text;
}

struct Credentials {
  std::string user;
  std::string password;
};

// What the process knows about proxies beyond the settings: credentials given during the run
// and the last sign-in request.
struct SignInState {
  std::mutex mutex;
  std::map<std::string, Credentials> given;
  std::optional<ProxySignIn> pending;
  std::optional<ConnectionFailure> failure;
};

// Never destroyed: threads the program does not join (the background queries, the reporter)
// may still send through a proxy while the process exits.
SignInState& signInState() {
  alignas(SignInState) static unsigned char storage[sizeof(SignInState)];
  static SignInState* const state = ::new (static_cast<void*>(storage)) SignInState();
  return *state;
}

// Looks in order at the credentials given during the run, those in the choice itself, those the
// settings hold for the same proxy, and the environment variables, and stops at the first hit.
// Credentials given later therefore replace refused ones from the settings. Callers must not hold
// the sign-in mutex, which is locked here.
std::optional<Credentials> credentialsFor(const ProxyServer& choice) {
  {
    // The block ends the lock before settings() runs, which may start helper programs and wait
    // seconds for them.
    SignInState& state = signInState();
    std::lock_guard<std::mutex> lock(state.mutex);
    const auto given = state.given.find(choice.address());
    if (given != state.given.end()) return given->second;
  }
  if (!choice.user.empty()) return Credentials{choice.user, choice.password};
  // The settings may name the same proxy with credentials that a script's answer lacks.
  const ProxySettings settings = processProxyResolver().settings();
  for (const auto* server : {&settings.http, &settings.https, &settings.other}) {
    if (*server && **server == choice && !(*server)->user.empty()) {
      return Credentials{(*server)->user, (*server)->password};
    }
  }
  const std::string user = platform::getEnvironment("WEBINSTALLER_PROXY_USER");
  if (!user.empty()) {
    return Credentials{user, platform::getEnvironment("WEBINSTALLER_PROXY_PASSWORD")};
  }
  return std::nullopt;
}

std::optional<ConnectionFailure::Kind> failureKind(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return ConnectionFailure::Kind::refused;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ConnectionFailure::Kind::notFound;
    case CURLE_OPERATION_TIMEDOUT:
      return ConnectionFailure::Kind::noAnswer;
    default:
      return std::nullopt;
  }
}

// Keeps what the user is told about the request that just ended.
void noteOutcome(CURLcode code, const ProxyServer& choice, const std::string& url) {
  SignInState& state = signInState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const std::optional<ConnectionFailure::Kind> kind = failureKind(code);
  if (!kind) {
    // Only a success clears the remembered failure; an error without a kind, such as a failed TLS
    // handshake, leaves the earlier one standing.
    if (code == CURLE_OK) state.failure.reset();
    return;
  }
  const std::optional<UrlParts> parts = splitUrl(url);
  state.failure = ConnectionFailure{*kind, choice.direct() ? std::string() : choice.address(),
                                    parts ? parts->host : std::string()};
}

// With a proxy set, libcurl connects to the proxy and not to the host, so a failed connect is the
// proxy's. A timeout does not count: it may come from the host beyond.
bool proxyUnreachable(CURLcode code, const ProxyServer& choice) {
  if (choice.direct()) return false;
  return code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_CONNECT;
}

}  // namespace

ProxySources systemProxySources(const std::string& settingsProgram,
                                const std::string& resolverProgram) {
  ProxySources sources;
  sources.environment = [](const char* name) { return platform::getEnvironment(name); };
  sources.desktopName = [] { return platform::getEnvironment("XDG_CURRENT_DESKTOP"); };
  // The desktop's settings are the desktop user's: as root under sudo or pkexec they are read
  // as that user (root's own would be empty or someone else's), never with our terminal.
  sources.gnome = [settingsProgram](const std::string& schema,
                                    const std::string& key) -> std::optional<std::string> {
    std::string output;
    const platform::SpawnOptions options = desktopUserOptions();
    std::vector<std::string> argv = {settingsProgram, "get", schema, key};
    // The desktop user's environment is made afresh; the settings back end the session chose
    // (a plain module name) goes with it.
    const std::string backend = platform::getEnvironment("GSETTINGS_BACKEND");
    // Only lower-case letters pass, so the value stays one plain word: "dconf" puts env
    // GSETTINGS_BACKEND=dconf before the command, anything else is left out.
    if (options.user && !backend.empty() &&
        std::all_of(backend.begin(), backend.end(), [](char c) { return std::islower(c) != 0; })) {
      argv.insert(argv.begin(), {"env", "GSETTINGS_BACKEND=" + backend});
    }
    if (platform::runProgram(argv, kSettingsTimeout, &output, options) != 0) return std::nullopt;
    return output;
  };
  sources.kde = []() -> std::optional<std::string> {
    const std::optional<platform::ProcessUser> user = platform::desktopUserBelowRoot();
    if (user) {
      // Read as the user: a link in their home must not show us what only root may read.
      const std::string path = user->home + "/.config/kioslaverc";
      std::string output;
      if (platform::runProgram({"cat", path}, kSettingsTimeout, &output, desktopUserOptions()) !=
          0) {
        return std::nullopt;
      }
      if (output.size() > kMaxKdeConfigBytes) output.resize(kMaxKdeConfigBytes);
      return output;
    }
    std::string folder = platform::getEnvironment("XDG_CONFIG_HOME");
    if (folder.empty()) folder = platform::getEnvironment("HOME") + "/.config";
    return readBoundedFile(folder + "/kioslaverc");
  };
  // The script runs in a process of its own, as the desktop user: a script from the network
  // never runs with root's rights, and libproxy finds the user's network settings.
  sources.script = [resolverProgram](
                       const std::string& configUrl, const std::string& url,
                       std::string& problem) -> std::optional<std::vector<std::string>> {
    std::string output;
    int exitCode = -1;
    // A script engine that crashed (-1: ended by a signal) gets one more chance.
    for (int attempt = 0; attempt < 2 && exitCode == -1; ++attempt) {
      exitCode = platform::runProgram({resolverProgram, kResolveProxyArgument, configUrl, url},
                                      kScriptTimeout, &output, desktopUserOptions());
    }
    std::vector<std::string> entries = lines(output);
    if (exitCode != 0) {
      // runProxyLookup prints its reason after "error: ", which is 7 characters long: "error: out
      // of memory" yields "out of memory". A child that left no such line is reported by its exit
      // code.
      problem = !entries.empty() && entries.front().rfind("error: ", 0) == 0
                    ? entries.front().substr(7)
                    : "the script look-up ended with " + std::to_string(exitCode);
      return std::nullopt;
    }
    return entries;
  };
  return sources;
}

// The first source that sets anything wins whole; sources are not merged. The environment comes
// first, then KDE before GNOME on a KDE desktop and after it elsewhere. On a KDE desktop with
// nothing set in kioslaverc, GNOME's settings are still read.
ProxySettings readProxySettings(const ProxySources& sources) {
  if (sources.environment) {
    ProxySettings environment = environmentProxySettings(sources.environment);
    if (environment.source != ProxySource::none) return environment;
  }
  // ProxyResolver::settings passes sources without an environment, and calling an empty
  // std::function throws; this lookup answers with empty text instead.
  const EnvironmentLookup noVariables = [](const char*) { return std::string(); };
  auto kde = [&]() -> ProxySettings {
    if (!sources.kde) return {};
    const std::optional<std::string> text = sources.kde();
    if (!text) return {};
    return kdeProxySettings(*text, sources.environment ? sources.environment : noVariables);
  };
  const bool kdeFirst =
      sources.desktopName && sources.desktopName().find("KDE") != std::string::npos;
  if (kdeFirst) {
    ProxySettings settings = kde();
    if (settings.source != ProxySource::none) return settings;
  }
  ProxySettings gnome = gnomeProxySettings(sources.gnome);
  if (gnome.source != ProxySource::none) return gnome;
  if (!kdeFirst) return kde();
  return {};
}

namespace {

constexpr std::size_t kMaxScriptBytes = 1024 * 1024;
// Shorter than kScriptTimeout, so that the child can report a failed fetch before the parent's
// limit: 10 of 15 seconds leave 5 for the rest.
constexpr long kScriptFetchTimeoutMs = 10000;

// libproxy answers "direct://" for a script it could not fetch: fetch it first, so that the log
// can say that the script, not the proxy, is the problem. Direct, as libproxy fetches it.
std::string scriptFetchProblem(const std::string& scriptUrl) {
  EasyHandle handle = newEasyHandle();
  if (!handle) return "out of memory";
  CURL* h = handle.get();
  std::string body;
  BodyCollector collector{&body, kMaxScriptBytes};
  HeaderBudget headers{64 * 1024};
  // The URL is set directly and not through setRequestUrl, which would ask the resolver for a
  // route and so lead back to the script being fetched.
  if (!applyBaseOptions(h, 5) || !setOption(h, CURLOPT_URL, scriptUrl.c_str(), "URL") ||
      !setOption(h, CURLOPT_PROXY, "", "PROXY") ||
      !setOption(h, CURLOPT_FOLLOWLOCATION, 1L, "FOLLOWLOCATION") ||
      !setOption(h, CURLOPT_WRITEFUNCTION, &collectBody, "WRITEFUNCTION") ||
      !setOption(h, CURLOPT_WRITEDATA, &collector, "WRITEDATA") ||
      !setOption(h, CURLOPT_HEADERFUNCTION, &countHeaderBytes, "HEADERFUNCTION") ||
      !setOption(h, CURLOPT_HEADERDATA, &headers, "HEADERDATA") ||
      !setOption(h, CURLOPT_TIMEOUT_MS, kScriptFetchTimeoutMs, "TIMEOUT_MS")) {
    return "the request could not be set up";
  }
  const CURLcode code = curl_easy_perform(h);
  // A script over 1 MiB ends in a write error the collector caused; that is no fetch problem, and
  // the search below uses the part kept. Headers over their budget end in a write error too, but
  // leave overflowed false and are reported.
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && collector.overflowed)) {
    return std::string("the script could not be fetched: ") + curl_easy_strerror(code);
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return "the script's server answered " + std::to_string(status);
  if (body.find("FindProxyForURL") == std::string::npos) return "no FindProxyForURL in the script";
  return {};
}

}  // namespace

// The child's side of sources.script: answers go to standard output one per line, a failure as a
// line starting with "error: " together with a nonzero end code.
int runProxyLookup(const std::string& configUrl, const std::string& url) {
  std::vector<std::string> entries;
  std::string problem;
  if (configUrl.rfind("pac+", 0) == 0) problem = scriptFetchProblem(configUrl.substr(4));
  if (!problem.empty()) {
    std::printf("error: %s\n", problem.c_str());
    platform::endScriptLookup(3);
  }
  if (!platform::lookUpScriptProxies(configUrl, url, entries, problem)) {
    std::printf("error: %s\n", problem.c_str());
    platform::endScriptLookup(3);
  }
  for (const std::string& entry : entries) std::printf("%s\n", entry.c_str());
  platform::endScriptLookup(0);
}

// The mutex guards everything but sources, which the constructor sets and later code only reads.
// desktop is filled once and unreachable only grows, so both last as long as the resolver;
// scriptRoutes is keyed by the whole URL, since a script may answer differently for two paths on
// one host.
struct ProxyResolver::State {
  ProxySources sources;
  std::mutex mutex;
  std::optional<ProxySettings> desktop;
  std::map<std::string, ProxyRoute> scriptRoutes;
  std::vector<ProxyServer> unreachable;
  std::set<std::string> logged;
};

ProxyResolver::ProxyResolver(ProxySources sources) : state_(std::make_unique<State>()) {
  state_->sources = std::move(sources);
}

ProxyResolver::~ProxyResolver() = default;

// The environment is asked at each call, the desktop only once. The lock is held during that first
// read, so other threads wait for its result instead of starting the helper programs again.
// Settings with a problem are kept too, which is why the problem is logged once.
ProxySettings ProxyResolver::settings() {
  if (state_->sources.environment) {
    ProxySettings environment = environmentProxySettings(state_->sources.environment);
    if (environment.source != ProxySource::none) return environment;
  }
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!state_->desktop) {
    ProxySources desktopOnly = state_->sources;
    desktopOnly.environment = nullptr;
    state_->desktop = readProxySettings(desktopOnly);
    if (!state_->desktop->problem.empty()) {
      WLOG << " Proxy info: the desktop's proxy settings could not be read ("
           << state_->desktop->problem << "); going direct";
    }
  }
  return *state_->desktop;
}

// Takes the choices from the script when the mode asks for one and the host is not exempt,
// otherwise direct or from the manual settings. settings() locks the same mutex, which is not
// recursive, so it has to return before the locks below are taken.
ProxyRoute ProxyResolver::route(const std::string& url) {
  const ProxySettings current = settings();
  ProxyRoute route;
  route.source = current.source;
  const std::optional<UrlParts> parts = splitUrl(url);
  const std::string origin =
      parts ? parts->scheme + "://" + parts->host + ":" + std::to_string(parts->port) : url;
  bool scripted = current.mode == ProxyMode::automatic || current.mode == ProxyMode::detect;
  if (scripted && parts &&
      hostIsExempt(current.exemptHosts, parts->host, parts->port, current.exemptionsWithPorts)) {
    scripted = false;
  }
  std::string scriptProblem;
  if (scripted) {
    route.fromScript = true;
    // Held while the script runs: a second thread asking for the same URL waits and then finds the
    // remembered answer. Threads with other scripted URLs wait as well.
    std::lock_guard<std::mutex> lock(state_->mutex);
    const auto known = state_->scriptRoutes.find(url);
    if (known != state_->scriptRoutes.end()) {
      route.choices = known->second.choices;
    } else {
      const std::string configUrl = current.mode == ProxyMode::detect
                                        ? std::string("wpad://")
                                        : "pac+" + current.autoConfigUrl;
      std::optional<std::vector<std::string>> entries;
      if (state_->sources.script) {
        entries = state_->sources.script(configUrl, url, scriptProblem);
      } else {
        scriptProblem = "no script evaluator";
      }
      // After a failed look-up the list is one default ProxyServer, a direct connection. That
      // answer is remembered like a real one, so the script is not run again for this URL until
      // the map is emptied.
      route.choices = entries ? parseResolverAnswer(*entries) : std::vector<ProxyServer>{{}};
      // Emptied as a whole, as no order of age is kept: the 257th different URL finds 256 entries,
      // clears them and is stored alone.
      if (state_->scriptRoutes.size() >= kMaxRememberedScriptAnswers) {
        state_->scriptRoutes.clear();
      }
      // Stored before the reordering below, so the map keeps the script's own order and
      // unreachable proxies are applied afresh at each call.
      state_->scriptRoutes[url] = route;
    }
  } else if (current.mode == ProxyMode::automatic || current.mode == ProxyMode::detect) {
    route.choices = {ProxyServer{}};
  } else {
    route.choices = manualChoices(current, url);
  }
  {
    // Nothing is dropped: with A unreachable, the list A, B, C becomes B, C, A, and a proxy that
    // is the only choice is still tried.
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Answers that could not be reached go last; the order among the others stays.
    std::stable_partition(route.choices.begin(), route.choices.end(), [&](const ProxyServer& c) {
      return std::find(state_->unreachable.begin(), state_->unreachable.end(), c) ==
             state_->unreachable.end();
    });
    if (!scriptProblem.empty()) {
      WLOG << " Proxy info: the proxy script of " << withoutCredentials(current.autoConfigUrl)
           << " could not be evaluated for " << origin << " (" << scriptProblem
           << "); going direct";
    }
    // The order is part of the key, so an origin is logged again once a proxy moves to the end.
    // insert reports true only for a new key; at 256 keys these lines stop.
    const std::string key = origin + " " + joinChoices(route.choices);
    if (state_->logged.size() < kMaxRememberedScriptAnswers && state_->logged.insert(key).second) {
      WLOG << " Proxy info: " << origin << " -> " << joinChoices(route.choices) << " ("
           << proxySourceName(route.source) << (route.fromScript ? ", script" : "") << ")";
    }
  }
  return route;
}

void ProxyResolver::noteUnreachable(const ProxyServer& proxy) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (std::find(state_->unreachable.begin(), state_->unreachable.end(), proxy) ==
      state_->unreachable.end()) {
    state_->unreachable.push_back(proxy);
  }
}

bool ProxyResolver::unreachable(const ProxyServer& proxy) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return std::find(state_->unreachable.begin(), state_->unreachable.end(), proxy) !=
         state_->unreachable.end();
}

namespace {

struct ResolverSlots {
  std::mutex mutex;
  std::shared_ptr<ProxyResolver> current;
  // There is one slot, so only one ScopedProxySources may be alive at a time: a second would
  // overwrite the resolver to be restored.
  std::shared_ptr<ProxyResolver> replaced;
  // Every resolver the process made stays alive: a reference handed out stays valid.
  std::vector<std::shared_ptr<ProxyResolver>> kept;
};

// Never destroyed, for the same reason as the sign-in state.
ResolverSlots& resolverSlots() {
  alignas(ResolverSlots) static unsigned char storage[sizeof(ResolverSlots)];
  static ResolverSlots* const slots = ::new (static_cast<void*>(storage)) ResolverSlots();
  return *slots;
}

}  // namespace

ProxyResolver& processProxyResolver() {
  ResolverSlots& slots = resolverSlots();
  std::lock_guard<std::mutex> lock(slots.mutex);
  if (!slots.current) slots.current = std::make_shared<ProxyResolver>(systemProxySources());
  // A resolver placed by ScopedProxySources is not in kept yet; it is added when first handed out,
  // so that a reference obtained during the scope outlives it.
  if (std::find(slots.kept.begin(), slots.kept.end(), slots.current) == slots.kept.end()) {
    slots.kept.push_back(slots.current);
  }
  return *slots.current;
}

ScopedProxySources::ScopedProxySources(ProxySources sources) {
  ResolverSlots& slots = resolverSlots();
  std::lock_guard<std::mutex> lock(slots.mutex);
  slots.replaced = slots.current;
  slots.current = std::make_shared<ProxyResolver>(std::move(sources));
}

ScopedProxySources::~ScopedProxySources() {
  ResolverSlots& slots = resolverSlots();
  std::lock_guard<std::mutex> lock(slots.mutex);
  // Null when there was no resolver before the scope; the next processProxyResolver call then
  // makes one from the system sources.
  slots.current = slots.replaced;
  slots.replaced.reset();
}

// Sets all of the handle's proxy options, so performRequest can call it again on the same handle
// for the next choice. Without credentials the user name and password become null, which clears
// those of an earlier proxy; otherwise the next proxy could be offered them.
bool applyProxyChoice(CURL* handle, const ProxyServer& choice) {
  const std::string proxy = choice.curlUrl();
  // "" turns libcurl's own reading of the variables off: the route is decided here.
  if (!setOption(handle, CURLOPT_PROXY, proxy.c_str(), "PROXY") ||
      !setOption(handle, CURLOPT_NOPROXY, "", "NOPROXY")) {
    return false;
  }
  const std::optional<Credentials> credentials =
      choice.direct() ? std::nullopt : credentialsFor(choice);
  // Basic and Digest only, and both: libcurl then waits for the proxy's challenge before it
  // sends anything of the credentials.
  return setOption(handle, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST),
                   "PROXYAUTH") &&
         setOption(handle, CURLOPT_PROXYUSERNAME, credentials ? credentials->user.c_str() : nullptr,
                   "PROXYUSERNAME") &&
         setOption(handle, CURLOPT_PROXYPASSWORD,
                   credentials ? credentials->password.c_str() : nullptr, "PROXYPASSWORD");
}

// Uses the first choice only, so the route must have one; trying the others is left to
// performRequest.
bool applyProxyFor(CURL* handle, const std::string& url) {
  const ProxyRoute route = processProxyResolver().route(url);
  return applyProxyChoice(handle, route.choices.front());
}

// For https through a proxy the 407 answers the CONNECT request and shows in the connect code; for
// plain http it is the ordinary response code. Both stay 0 when nothing answered.
bool proxyAskedForSignIn(CURL* handle) {
  long connectCode = 0;
  long responseCode = 0;
  curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &responseCode);
  return connectCode == 407 || responseCode == 407;
}

CURLcode performRequest(CURL* handle, const std::string& url, bool background) {
  return performRequest(handle, url, TransferPerformer(), background);
}

// Moves to the next choice only when the proxy itself could not be reached; other results, a 407
// included, are final. For a dead proxy followed by direct, the first attempt ends in
// CURLE_COULDNT_CONNECT, the proxy is noted, and the direct attempt's code is returned.
CURLcode performRequest(CURL* handle, const std::string& url, const TransferPerformer& perform,
                        bool background) {
  ProxyResolver& resolver = processProxyResolver();
  const ProxyRoute route = resolver.route(url);
  CURLcode code = CURLE_FAILED_INIT;
  for (std::size_t i = 0; i < route.choices.size(); ++i) {
    const ProxyServer& choice = route.choices[i];
    if (!applyProxyChoice(handle, choice)) return CURLE_FAILED_INIT;
    code = perform ? perform(handle) : curl_easy_perform(handle);
    if (proxyUnreachable(code, choice)) {
      resolver.noteUnreachable(choice);
      WLOG << " Proxy info: the proxy " << choice.address() << " could not be reached ("
           << curl_easy_strerror(code) << ")"
           << (i + 1 < route.choices.size() ? ", trying " + route.choices[i + 1].describe() : "");
      if (i + 1 < route.choices.size()) continue;
    }
    // An unreachable proxy with a successor has already continued above, so only the final attempt
    // is recorded. Background requests leave the failure as it is but still update the sign-in
    // state below.
    if (!background) noteOutcome(code, choice, url);
    if (choice.direct()) return code;
    const bool asked = proxyAskedForSignIn(handle);
    // credentialsFor locks the sign-in mutex itself, so it has to run before the lock below is
    // taken.
    const bool hadCredentials = asked && credentialsFor(choice).has_value();
    SignInState& state = signInState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (asked) {
      ProxySignIn signIn{choice.address(), false};
      // Credentials went out and came back refused: the user must hear so.
      signIn.rejected = hadCredentials;
      state.pending = signIn;
      WLOG << " Proxy info: the proxy " << choice.address() << " asks for a sign-in (407)"
           << (signIn.rejected ? ", the credentials given were refused" : "");
    } else if (state.pending && state.pending->proxy == choice.address() &&
               !proxyUnreachable(code, choice)) {
      // The proxy answered without asking: it took the sign-in (or wants none here).
      state.pending.reset();
    }
    return code;
  }
  // Only an empty list of choices gets here, with CURLE_FAILED_INIT.
  return code;
}

// The failure stays until a request that is not a background one succeeds or fails in a known way,
// or until it is cleared.
std::optional<ConnectionFailure> lastConnectionFailure() {
  SignInState& state = signInState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.failure;
}

void clearLastConnectionFailure() {
  SignInState& state = signInState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.failure.reset();
}

std::optional<ProxySignIn> pendingProxySignIn() {
  SignInState& state = signInState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.pending;
}

void clearPendingProxySignIn() {
  SignInState& state = signInState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.pending.reset();
}

// proxy must be the address() text, as ProxySignIn::proxy carries it, or credentialsFor will not
// find the entry. A later call replaces the earlier credentials; the pending sign-in is not
// touched here.
void setProxyCredentials(const std::string& proxy, const std::string& user,
                         const std::string& password) {
  SignInState& state = signInState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.given[proxy] = Credentials{user, password};
}

std::string givenProxyUser(const std::string& proxy) {
  SignInState& state = signInState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const auto given = state.given.find(proxy);
  return given == state.given.end() ? std::string() : given->second.user;
}

std::string proxySignInHint(const ProxySignIn& signIn) {
  return std::string("the proxy ") + signIn.proxy +
         (signIn.rejected ? " did not accept the user name and password"
                          : " asks for a user name and password") +
         "; give them as https_proxy=http://USER:PASSWORD@" + signIn.proxy +
         " or in WEBINSTALLER_PROXY_USER and WEBINSTALLER_PROXY_PASSWORD";
}

}  // namespace net

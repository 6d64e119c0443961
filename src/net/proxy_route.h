// Which proxy each request of the program takes, and the proxy's sign-in. Every transfer sets
// its URL through setRequestUrl, which applies the route chosen here; performRequest tries the
// route's answers in order when a proxy cannot be reached. The settings come from the
// environment, else the desktop (read as the desktop user under sudo), and a proxy script is
// evaluated per URL by libproxy in a process of its own running as that user.
#pragma once

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/proxy_settings.h"

namespace net {

// Evaluates a proxy script for url: configUrl is "pac+<script URL>" or "wpad://". The
// entries as libproxy gives them; nothing, with problem set, when the script could not be run.
using ScriptEvaluator = std::function<std::optional<std::vector<std::string>>(
    const std::string& configUrl, const std::string& url, std::string& problem)>;

struct ProxySources {
  EnvironmentLookup environment;
  DesktopLookup gnome;
  // kioslaverc's text; nothing when there is none.
  std::function<std::optional<std::string>()> kde;
  // XDG_CURRENT_DESKTOP: "KDE" in it reads KDE's settings before GNOME's.
  std::function<std::string()> desktopName;
  ScriptEvaluator script;
};

// The real sources: our environment; gsettings and ~/.config/kioslaverc of the desktop user
// (as that user when we are root); scripts through resolverProgram (our own executable by
// default) with the script-lookup arguments, as the desktop user. settingsProgram is looked up
// as helper programs are.
ProxySources systemProxySources(const std::string& settingsProgram = "gsettings",
                                const std::string& resolverProgram = "/proc/self/exe");

// The environment's settings when any proxy variable is set; else KDE's (on KDE, or when GNOME
// has none) or GNOME's.
ProxySettings readProxySettings(const ProxySources& sources);

// The arguments of the script-lookup mode: PROGRAM --resolve-proxy CONFIG-URL URL.
inline constexpr const char* kResolveProxyArgument = "--resolve-proxy";
// That mode: prints libproxy's entries for url, one a line, and returns 0; 3 when the script
// could not be evaluated (the reason on one line beginning with "error: ").
int runProxyLookup(const std::string& configUrl, const std::string& url);

struct ProxyRoute {
  std::vector<ProxyServer> choices;  // never empty; tried in order
  ProxySource source = ProxySource::none;
  bool fromScript = false;
};

// A proxy's request for a user name and password (HTTP 407).
struct ProxySignIn {
  std::string proxy;  // "10.1.2.3:3128"
  // Credentials were sent and refused.
  bool rejected = false;
};

class ProxyResolver {
 public:
  explicit ProxyResolver(ProxySources sources);
  ~ProxyResolver();
  ProxyResolver(const ProxyResolver&) = delete;
  ProxyResolver& operator=(const ProxyResolver&) = delete;

  // The settings in force now: the environment is read on each call, the desktop once.
  ProxySettings settings();
  // The answers for url; a script's per URL, remembered for the run.
  ProxyRoute route(const std::string& url);
  // A proxy that could not be reached is tried last from now on.
  void noteUnreachable(const ProxyServer& proxy);
  bool unreachable(const ProxyServer& proxy);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The process's resolver (systemProxySources()).
ProxyResolver& processProxyResolver();
// For tests: the process's resolver uses these sources while the object lives.
class ScopedProxySources {
 public:
  explicit ScopedProxySources(ProxySources sources);
  ~ScopedProxySources();
  ScopedProxySources(const ScopedProxySources&) = delete;
  ScopedProxySources& operator=(const ScopedProxySources&) = delete;
};

// Puts choice on handle: libcurl's own proxy variables are overridden either way. A proxy gets
// Basic and Digest sign-in with the credentials that belong to it (given by the user, written in
// its setting, or WEBINSTALLER_PROXY_USER / WEBINSTALLER_PROXY_PASSWORD); libcurl sends them
// only after the proxy asked. False (logged) when libcurl refused a setting.
bool applyProxyChoice(CURL* handle, const ProxyServer& choice);
// Applies the first reachable answer for url (setRequestUrl calls it).
bool applyProxyFor(CURL* handle, const std::string& url);
// curl_easy_perform through url's route: a proxy that cannot be reached gives way to the next
// answer. A 407 is recorded (pendingProxySignIn), and, unless background, a connection that
// failed (lastConnectionFailure): the user's messages are about the installation's requests,
// not about usage statistics that could not be sent.
CURLcode performRequest(CURL* handle, const std::string& url, bool background = false);
// The same with `perform` in place of curl_easy_perform (a loop that drives several transfers
// on one thread).
using TransferPerformer = std::function<CURLcode(CURL* handle)>;
CURLcode performRequest(CURL* handle, const std::string& url, const TransferPerformer& perform,
                        bool background = false);
// True when the last answer on handle was a proxy's 407 (to CONNECT or to a plain request).
bool proxyAskedForSignIn(CURL* handle);

// What could not be reached, and through what, for the last failed request.
struct ConnectionFailure {
  enum class Kind { refused, notFound, noAnswer };
  Kind kind = Kind::refused;
  std::string proxy;  // "10.1.2.3:3128"; empty: the request went direct
  std::string host;   // the server asked for
};
std::optional<ConnectionFailure> lastConnectionFailure();
void clearLastConnectionFailure();

// The last proxy that asked for a sign-in and has not accepted one since.
std::optional<ProxySignIn> pendingProxySignIn();
void clearPendingProxySignIn();
// Credentials for proxy ("host:port") for this run; in memory only, sent to that proxy only.
void setProxyCredentials(const std::string& proxy, const std::string& user,
                         const std::string& password);
// The user name given for proxy this run; empty when none.
std::string givenProxyUser(const std::string& proxy);
// Silent mode's text on a 407: the proxy's name and how to give credentials.
std::string proxySignInHint(const ProxySignIn& signIn);

}  // namespace net

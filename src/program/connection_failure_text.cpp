#include "program/connection_failure_text.h"

#include "install/install_view.h"
#include "net/proxy_route.h"

namespace {

// The one "%s" of the text replaced by name; the texts come from skin files and are never
// handed to printf.
std::string withName(const std::string& format, const std::string& name) {
  const std::size_t at = format.find("%s");
  if (at == std::string::npos) return format;
  return format.substr(0, at) + name + format.substr(at + 2);
}

}  // namespace

std::optional<std::string> connectionFailureText(const MessageTextLookup& messageText) {
  const auto formatted = [&](const char* key,
                             const std::string& name) -> std::optional<std::string> {
    const std::string format = messageText(key);
    if (format.empty()) return std::nullopt;
    return withName(format, name);
  };
  if (const std::optional<net::ProxySignIn> signIn = net::pendingProxySignIn()) {
    return formatted("ProxySignInDesText", signIn->proxy);
  }
  const std::optional<net::ConnectionFailure> failure = net::lastConnectionFailure();
  if (!failure) return std::nullopt;
  if (failure->proxy.empty()) {
    if (failure->host.empty()) return std::nullopt;
    return formatted("DirectFailText", failure->host);
  }
  switch (failure->kind) {
    case net::ConnectionFailure::Kind::refused:
      return formatted("ProxyRefusedText", failure->proxy);
    case net::ConnectionFailure::Kind::notFound:
      return formatted("ProxyNotFoundText", failure->proxy);
    case net::ConnectionFailure::Kind::noAnswer:
      return formatted("ProxyNoAnswerText", failure->proxy);
  }
  return std::nullopt;
}

bool isConnectionFailureKind(int kind) {
  return kind == install::MsgUrlFail || kind == install::MsgInternetFail ||
         kind == install::MsgInternetTimeout;
}

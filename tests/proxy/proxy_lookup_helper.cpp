// The script-lookup child as the program runs it, for suites whose own executable has no such
// mode: PROGRAM --resolve-proxy CONFIG-URL URL.
#include <string>

#include "net/proxy_route.h"

int main(int argc, char** argv) {
  if (argc != 4 || std::string(argv[1]) != net::kResolveProxyArgument) return 2;
  return net::runProxyLookup(argv[2], argv[3]);
}

// Which proxy, if any, a request goes through, decided from the environment as users
// expect of command-line tools: HTTPS_PROXY / HTTP_PROXY by scheme (upper case first, then
// lower case), NO_PROXY exceptions; loopback and *.localhost never go through a proxy.
// Pure apart from `entornoProxy`, which reads the environment.
#pragma once

#include <string>
#include <string_view>

namespace bv {

struct EntornoProxy {
  std::string https;
  std::string http;
  std::string no;
};

EntornoProxy entornoProxy();

// The proxy URL for a request, or empty text for a direct connection.
std::string proxyPara(const EntornoProxy& e, std::string_view esquema, std::string_view host,
                      int puerto);

// True for "localhost", any name ending in ".localhost", and loopback addresses.
bool esLoopback(std::string_view host);

}  // namespace bv

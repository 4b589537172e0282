#pragma once

// The request head a browser sends its forward proxy, read once: where it
// goes, and the head rewritten for the origin server. Bytes are Latin-1, so
// every byte is one character and the head passes through unchanged apart
// from the rewritten parts.

#include <optional>
#include <string>
#include <string_view>

namespace vessa {

struct HttpProxyRequest {
  // An IPv6 literal without its brackets.
  std::string host;
  int port = 0;
  bool isConnect = false;
  // The head for upstream, ending with the blank line; empty for CONNECT.
  std::string head;

  bool operator==(const HttpProxyRequest&) const = default;
};

// Index just past the first LF LF or CR LF CR LF (at one position LF LF is
// tested first); -1 when the head has not ended yet.
long findHeadEnd(std::string_view bytes);

// None when the request line has fewer than three parts, a CONNECT authority
// has no usable host or port, or another method's target is not an absolute
// http or https address.
std::optional<HttpProxyRequest> parseHttpProxyRequest(std::string_view head);

// The value of the head's first Proxy-Authorization line, trimmed; none
// without one.
std::optional<std::string> proxyAuthorizationOf(std::string_view head);

}  // namespace vessa

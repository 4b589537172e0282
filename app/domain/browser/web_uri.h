#pragma once

// A web address taken apart once, as the browser's rules read it: scheme
// and host lower-cased, the rest as written (percent escapes kept).

#include <optional>
#include <string>
#include <string_view>

namespace vessa {

struct WebUri {
  std::string scheme;
  bool hasAuthority = false;
  std::string userInfo;
  // An IPv6 literal without its brackets.
  std::string host;
  // -1 when the address names none.
  int port = -1;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool operator==(const WebUri&) const = default;

  // The explicit port, else 80 for http and 443 for https, else -1.
  int effectivePort() const;
  // The path ("/" when empty) and "?" with the query when there is one.
  std::string originForm() const;
  // The address written out again; an IPv6 host gets its brackets back.
  std::string toString() const;
};

// None when the text is not an absolute address by RFC 3986.
std::optional<WebUri> parseWebUri(std::string_view text);

}  // namespace vessa

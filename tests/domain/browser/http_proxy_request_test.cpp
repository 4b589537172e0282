/*
 * Pins down how the head of a browser's proxy request becomes a target and the bytes to send on.
 * Finding the end of a head, parsing it and reading the proxy credentials are tested apart on
 * literal bytes, so no test leans on another. A CONNECT gives an empty rewritten head, while a GET
 * with an absolute target gives one in origin form. A head that is refused gives no request at
 * all, not a partly filled one.
 */
#include "domain/browser/http_proxy_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

// The result is the offset just past the blank line, where a body would start: 16 bytes of request
// line, 9 of Host and 2 of blank line make 27. CRLF CRLF and LF LF both end a head, but LF
// followed by CRLF does not, and -1 stands for no end found.
TEST(HttpProxyRequest, finds_the_end_of_a_head_at_the_first_blank_line) {
  struct Case {
    std::string bytes;
    long end;
  };
  const std::vector<Case> cases{
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\nbody", 27},
      {"GET / HTTP/1.1\nHost: a\n\nbody", 24},
      {"GET / HTTP/1.1\r\nHost: a\r\n", -1},
      {"GET / HTTP/1.1\n\r\n", -1},
      {"\n\n\r\n\r\n", 2},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(findHeadEnd(c.bytes), c.end) << c.bytes;
}

// Without a port the target gets 443, and a given port must be a number from 1 to 65535. Brackets
// around an IPv6 host are taken off, so they must be closed and not empty. The request line needs
// its version too.
TEST(HttpProxyRequest, reads_connect_targets_as_authorities) {
  struct Case {
    const char* head;
    std::optional<HttpProxyRequest> request;
  };
  const std::vector<Case> cases{
      {"CONNECT example.com HTTP/1.1\r\n\r\n", HttpProxyRequest{"example.com", 443, true, ""}},
      {"connect example.com:8443 HTTP/1.1\r\n\r\n", HttpProxyRequest{"example.com", 8443, true, ""}},
      {"CONNECT [fe80::1]:8443 HTTP/1.1\r\n\r\n", HttpProxyRequest{"fe80::1", 8443, true, ""}},
      {"CONNECT [::1] HTTP/1.1\r\n\r\n", HttpProxyRequest{"::1", 443, true, ""}},
      {"CONNECT a:65535 HTTP/1.1\r\n\r\n", HttpProxyRequest{"a", 65535, true, ""}},
      {"CONNECT a:65536 HTTP/1.1\r\n\r\n", std::nullopt},
      {"CONNECT a:0 HTTP/1.1\r\n\r\n", std::nullopt},
      {"CONNECT a:https HTTP/1.1\r\n\r\n", std::nullopt},
      {"CONNECT [::1:443 HTTP/1.1\r\n\r\n", std::nullopt},
      {"CONNECT [::1]:x HTTP/1.1\r\n\r\n", std::nullopt},
      {"CONNECT :443 HTTP/1.1\r\n\r\n", HttpProxyRequest{":443", 443, true, ""}},
      {"CONNECT []:443 HTTP/1.1\r\n\r\n", std::nullopt},
      {"CONNECT example.com:443\r\n\r\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseHttpProxyRequest(c.head), c.request) << c.head;
}

// The scheme gives the default port, 80 or 443, the host is lower-cased and the fragment goes.
// Connection becomes close in its own place, or is added last when absent; it stays as sent only
// beside an Upgrade with a non-blank value. Proxy headers are not passed on.
TEST(HttpProxyRequest, rewrites_an_absolute_target_into_an_origin_form_head) {
  struct Case {
    std::string head;
    std::optional<HttpProxyRequest> request;
  };
  const std::vector<Case> cases{
      {"get http://Example.com/a/b?q=1#frag HTTP/1.1\r\nHost: Example.com\r\nAccept: */*\r\n\r\n",
       HttpProxyRequest{"example.com", 80, false,
                        "GET /a/b?q=1 HTTP/1.1\r\nHost: Example.com\r\nAccept: */*\r\nConnection: close\r\n\r\n"}},
      {"GET https://example.com HTTP/1.1\n\n",
       HttpProxyRequest{"example.com", 443, false, "GET / HTTP/1.1\r\nConnection: close\r\n\r\n"}},
      {"GET http://[::1]:8080/ HTTP/1.1\r\n\r\n",
       HttpProxyRequest{"::1", 8080, false, "GET / HTTP/1.1\r\nConnection: close\r\n\r\n"}},
      {"GET http://a/ HTTP/1.1\r\nProxy-Connection: keep-alive\r\nConnection: keep-alive\r\n"
       "Proxy-Authorization: Basic eA==\r\nX: 1\r\n\r\n",
       HttpProxyRequest{"a", 80, false, "GET / HTTP/1.1\r\nConnection: close\r\nX: 1\r\n\r\n"}},
      {"GET http://a/ws HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n",
       HttpProxyRequest{"a", 80, false, "GET /ws HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n"}},
      {"GET http://a/ HTTP/1.1\r\nUpgrade:   \r\nConnection: Upgrade\r\n\r\n",
       HttpProxyRequest{"a", 80, false, "GET / HTTP/1.1\r\nUpgrade:   \r\nConnection: close\r\n\r\n"}},
      // Lines without a colon, or with nothing before it, are dropped; the
      // rest passes byte for byte, the version with its extra parts.
      {"GET http://a/ HTTP/1.1 extra\r\nno colon\r\n: empty\r\nX-Odd :\xe9t\xe9 \r\n\r\nbody",
       HttpProxyRequest{"a", 80, false, "GET / HTTP/1.1 extra\r\nX-Odd :\xe9t\xe9 \r\nConnection: close\r\n\r\n"}},
      {"GET /path HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET ftp://a/ HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET http:/a HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET http://a/\r\n\r\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseHttpProxyRequest(c.head), c.request) << c.head;
}

// The header name matches in any letter case and the value comes back trimmed. Plain Authorization
// is meant for the site, so it does not count.
TEST(HttpProxyRequest, finds_the_proxy_credentials_among_the_headers) {
  EXPECT_EQ(proxyAuthorizationOf("GET http://a/ HTTP/1.1\r\nproxy-AUTHORIZATION:  Basic eA== \r\n\r\n"), "Basic eA==");
  EXPECT_EQ(proxyAuthorizationOf("GET http://a/ HTTP/1.1\r\nAuthorization: Basic eA==\r\n\r\n"), std::nullopt);
  EXPECT_EQ(proxyAuthorizationOf("GET http://a/ HTTP/1.1\r\n\r\nProxy-Authorization: Basic eA==\r\n"), std::nullopt)
      << "read past the blank line";
}

}  // namespace
}  // namespace vessa

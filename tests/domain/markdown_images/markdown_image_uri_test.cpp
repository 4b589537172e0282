/*
 * Covers the questions asked of an image address: its scheme, whether it is an SVG, which bytes a
 * data URI carries and which web host it names. Each helper works on the address text alone. What
 * does not fit gives false, nothing or an empty string, depending on the helper.
 */
#include "domain/markdown_images/markdown_image_uri.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(MarkdownImageUri, tells_svg_by_media_type_or_extension) {
  struct Case {
    const char* uri;
    bool svg;
  };
  // The last extension of the path decides, in any letter case and with query and fragment cut
  // off, so logo.svg.png is no SVG. A data URI goes by its media type but needs the comma before
  // its payload.
  const std::vector<Case> cases = {
      {"https://a.example/logo.SVG", true},
      {"https://a.example/logo.svgz?v=2", true},
      {"docs/diagram.svg#part", true},
      {"https://a.example/logo.svg.png", false},
      {"https://a.example/x.svg/view", false},
      {"data:image/svg+xml;base64,PHN2Zy8+", true},
      {"data:IMAGE/SVG;utf8,<svg/>", true},
      {"data:image/png;base64,iVBO", false},
      {"data:image/svg+xml", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isSvgImageUri(c.uri), c.svg) << c.uri;
}

TEST(MarkdownImageUri, decodes_data_uri_payloads_or_refuses_them) {
  struct Case {
    const char* uri;
    std::optional<std::string> bytes;
  };
  // Base64 payloads may contain line breaks but need their padding: aGk= gives hi and aGk is
  // refused. Other payloads are percent-decoded, and a percent sign without two hex digits is
  // refused. An empty payload yields empty bytes, which is not the same as a refusal.
  const std::vector<Case> cases = {
      {"data:image/png;base64,aGk=", "hi"},
      {"data:image/png;BASE64,aG\nk=", "hi"},
      {"data:image/svg+xml,%3Csvg%2F%3E", "<svg/>"},
      {"data:,", ""},
      {"data:image/png;base64,a$Gk=", std::nullopt},
      {"data:image/png;base64,aGk", std::nullopt},
      {"data:text/plain,100%", std::nullopt},
      {"data:image/png;base64", std::nullopt},
      {"https://a.example/x.png", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dataUriBytes(c.uri), c.bytes) << c.uri;
}

TEST(MarkdownImageUri, names_the_host_of_web_addresses_only) {
  struct Case {
    const char* uri;
    const char* host;
  };
  // User info and port are dropped, letters become lower case and an IPv6 host keeps its brackets.
  // An https address without the two slashes has no host.
  const std::vector<Case> cases = {
      {"https://Img.Example.com/a.png", "img.example.com"},
      {"http://user:pw@cdn.example:8080/x?y", "cdn.example"},
      {"https://[::1]:9/x.png", "[::1]"},
      {"ftp://files.example/x.png", ""},
      {"images/x.png", ""},
      {"https:relative.png", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(webImageHost(c.uri), c.host) << c.uri;
  EXPECT_EQ(imageUriScheme("HTTPS://x"), "https");
  // The colon comes after a slash here, so it belongs to a relative path and ends no scheme.
  EXPECT_EQ(imageUriScheme("./a:b.png"), "");
}

}  // namespace
}  // namespace vessa

#include "domain/browser/favicon_candidates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

constexpr char kPage[] = "https://www.example.com/docs/guide.html";

std::vector<std::string> candidateTexts(const std::string& html, const std::string& page = kPage) {
  std::vector<std::string> texts;
  for (const auto& candidate : faviconCandidatesFromHtml(html, page)) texts.push_back(candidate.toString());
  return texts;
}

std::vector<std::uint8_t> bytesOf(std::initializer_list<int> values) {
  std::vector<std::uint8_t> bytes;
  for (const int value : values) bytes.push_back(static_cast<std::uint8_t>(value));
  return bytes;
}

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// A PNG signature and IHDR chunk of the given width; only the header matters.
std::vector<std::uint8_t> pngHeader(std::uint32_t width) {
  auto bytes = bytesOf({137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(width >> shift));
  for (int i = 0; i < 4; ++i) bytes.push_back(0);
  return bytes;
}

TEST(FaviconCandidatesTest, icon_links_are_scored_ranked_and_resolved_against_the_page) {
  struct Case {
    const char* what;
    std::string html;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"a touch icon outranks a small icon, sizes adding their larger side",
       R"(<link rel="icon" sizes="16x16" href="/favicon-16.png">
          <link rel="apple-touch-icon" sizes="180x180" href="/apple-touch-icon.png">)",
       {"FaviconCandidate(https://www.example.com/apple-touch-icon.png, 3180)",
        "FaviconCandidate(https://www.example.com/favicon-16.png, 1016)"}},
      {"a mask icon scores its sizes only; style sheets and data addresses are no icons",
       R"(<link rel="mask-icon icon" sizes="32x32" href="/mask.svg">
          <link rel="stylesheet" href="/site.css">
          <link rel="icon" href=" DATA:image/png;base64,AAAA">)",
       {"FaviconCandidate(https://www.example.com/mask.svg, 32)"}},
      {"\"any\" wins over listed sizes; X and the multiplication sign both separate",
       "<link rel=icon sizes=\"any 32x32\" href=/any.svg>"
       "<link rel=icon sizes=\"32X32 64\u00D748\" href=/multi.png>",
       {"FaviconCandidate(https://www.example.com/any.svg, 1512)",
        "FaviconCandidate(https://www.example.com/multi.png, 1064)"}},
      {"the first attribute ending in href is read",
       R"(<link rel="icon" data-href="x.png" href="y.png">)",
       {"FaviconCandidate(https://www.example.com/docs/x.png, 1000)"}},
      {"relative, protocol-relative and dotted addresses; other schemes dropped",
       R"(<link rel="shortcut icon" href="../img/a.ico">
          <link rel="icon" href="//cdn.example.net/b.png">
          <link rel="icon" href="ftp://files.example.com/c.png">
          <link rel="icon" href="javascript:alert">)",
       {"FaviconCandidate(https://www.example.com/img/a.ico, 1000)",
        "FaviconCandidate(https://cdn.example.net/b.png, 1000)"}},
      {"an address met twice keeps its first link, even a weaker one",
       R"(<link rel="icon" href="/same.png"><link rel="apple-touch-icon" href="https://WWW.example.com:443/same.png">)",
       {"FaviconCandidate(https://www.example.com/same.png, 1000)"}},
      {"equal scores keep document order; upper case, single quotes and bare values read alike",
       R"(<LINK REL='ICON' HREF='/one.png'><link rel=icon href=/two.png><Link Rel="Icon" Href="/three.png">)",
       {"FaviconCandidate(https://www.example.com/one.png, 1000)",
        "FaviconCandidate(https://www.example.com/two.png, 1000)",
        "FaviconCandidate(https://www.example.com/three.png, 1000)"}},
      {"tags without rel or href, a blank href, a non-link tag and an unclosed last tag give nothing",
       R"(<link href="/no-rel.png"><link rel="icon"><link rel="icon" href="   ">
          <linkage rel="icon" href="/not-a-link.png"><meta rel="icon" href="/meta.png">
          <link rel="icon" href="/unclosed.png")",
       {}},
      {"spaces and text outside ASCII in an href are escaped, not refused",
       "<link rel=\"icon\" href=\"/icons/caf\u00E9 logo.png\">",
       {"FaviconCandidate(https://www.example.com/icons/caf%C3%A9%20logo.png, 1000)"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(candidateTexts(c.html), c.expected) << c.what;
  }
}

TEST(FaviconCandidatesTest, sizes_over_an_int_count_as_no_size) {
  EXPECT_EQ(candidateTexts(R"(<link rel="icon" sizes="99999999999x16" href="/a.png">)"),
            std::vector<std::string>{"FaviconCandidate(https://www.example.com/a.png, 1016)"});
}

TEST(FaviconCandidatesTest, default_and_fallback_addresses_stay_on_the_page_origin) {
  struct Case {
    std::string page;
    std::optional<std::string> icon;
  };
  const std::vector<Case> cases = {
      {"https://www.example.com/a/b?q=1#top", "https://www.example.com/favicon.ico"},
      {"http://example.com:8080/x", "http://example.com:8080/favicon.ico"},
      {"http://example.com:80/x", "http://example.com/favicon.ico"},
      {"https://user@Example.COM/", "https://user@example.com/favicon.ico"},
      {"ftp://example.com/x", std::nullopt},
      {"mailto:someone@example.com", std::nullopt},
      {"not an address", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(defaultFaviconUrl(c.page), c.icon) << c.page;
    const std::vector<std::string> expected =
        c.icon ? std::vector<std::string>{c.icon->substr(0, c.icon->size() - 12) + "/apple-touch-icon.png", *c.icon}
               : std::vector<std::string>{};
    EXPECT_EQ(fallbackFaviconUrls(c.page), expected) << c.page;
  }
}

TEST(FaviconCandidatesTest, first_bytes_name_the_kind_and_where_its_width_is) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> kind;
    std::optional<std::int64_t> width;
  };
  std::vector<std::uint8_t> longSvg(600, ' ');
  const std::string tag = "<svg";
  longSvg.insert(longSvg.end(), tag.begin(), tag.end());
  const std::vector<Case> cases = {
      {"three bytes", bytesOf({137, 80, 78}), std::nullopt, std::nullopt},
      {"a PNG header", pngHeader(300), "png", 300},
      {"a PNG cut before its width", bytesOf({137, 80, 78, 71, 13, 10, 26, 10}), "png", std::nullopt},
      {"JPEG", bytesOf({255, 216, 255, 224, 0, 16}), "jpeg", std::nullopt},
      {"a GIF of 7 bytes", bytesOf("GIF89a\x20"), "gif", std::nullopt},
      {"a GIF", bytesOf({'G', 'I', 'F', '8', '9', 'a', 0x2C, 0x01, 0x10, 0x00}), "gif", 300},
      {"WebP", bytesOf({'R', 'I', 'F', 'F', 0x10, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '}), "webp", std::nullopt},
      {"a RIFF that is not WebP", bytesOf({'R', 'I', 'F', 'F', 0x10, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}), std::nullopt, std::nullopt},
      {"a BMP", [] {
         auto bytes = bytesOf({'B', 'M'});
         bytes.resize(22, 0);
         bytes[18] = 0x40;
         bytes[19] = 0x01;
         return bytes;
       }(),
       "bmp", 320},
      {"an ICO of 48 pixels", bytesOf({0, 0, 1, 0, 1, 0, 48}), "ico", 48},
      {"an ICO whose width byte 0 means 256", bytesOf({0, 0, 1, 0, 1, 0, 0}), "ico", 256},
      {"an ICO too short for its width", bytesOf({0, 0, 1, 0, 1, 0}), "ico", std::nullopt},
      {"a cursor file is no icon", bytesOf({0, 0, 2, 0, 1, 0, 32}), std::nullopt, std::nullopt},
      {"SVG after an XML declaration, any case",
       bytesOf("<?xml version=\"1.0\"?>\n<SVG xmlns=\"http://www.w3.org/2000/svg\"/>"), "svg", 65536},
      {"SVG text past the first 512 bytes", longSvg, std::nullopt, std::nullopt},
      {"HTML", bytesOf("<!doctype html><html></html>"), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto kind = sniffImageKind(c.bytes);
    EXPECT_EQ(kind, c.kind) << c.what;
    EXPECT_EQ(imagePixelWidth(c.bytes, kind), c.width) << c.what;
  }
}

TEST(FaviconCandidatesTest, only_raster_kinds_go_straight_to_the_views) {
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {"png", true},  {"jpeg", true}, {"gif", true},   {"webp", true},       {"bmp", true},
      {"ico", false}, {"svg", false}, {"tiff", false}, {std::nullopt, false},
  };
  for (const auto& [kind, decodable] : cases) {
    EXPECT_EQ(isEngineDecodableImage(kind), decodable) << kind.value_or("none");
  }
}

}  // namespace
}  // namespace vessa

#include "domain/browser/web_address.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text/utf16.h"

namespace vessa {
namespace {

TEST(ShortWebAddress, a_long_address_keeps_its_site_and_last_segment_within_64_units) {
  const std::string longPath = "http://localhost:5173/" + std::string(60, 'a') + "/docs/index.html";
  const std::string longLast = "https://example.org/" + std::string(70, 'b');
  const std::string longHost = "https://" + std::string(70, 'h') + ".example/x";
  const std::string noAuthority = "mailto:" + std::string(70, 'm');
  const struct {
    std::string address;
    std::string shown;
  } cases[] = {
      {"http://localhost:3000/a", "http://localhost:3000/a"},
      {std::string(64, 'x'), std::string(64, 'x')},
      {longPath, "http://localhost:5173/\u2026/index.html"},
      {longPath + "/", "http://localhost:5173/\u2026/index.html"},
      {longLast, "https://example.org\u2026"},
      {longHost, longHost.substr(0, 63) + "\u2026"},
      {noAuthority, noAuthority.substr(0, 63) + "\u2026"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(elideUrlMiddle(c.address), c.shown) << c.address;
    EXPECT_LE(utf16Length(elideUrlMiddle(c.address)), 64u) << c.address;
  }
}

TEST(ShortWebAddress, the_first_63_units_never_split_a_character) {
  // 62 ASCII then a character outside the BMP (two units): only 62 fit.
  const std::string text = std::string(62, 'z') + "\U0001F600" + std::string(10, 'z');
  EXPECT_EQ(elideUrlMiddle(text), std::string(62, 'z') + "\u2026");
}

TEST(ShortWebAddress, static_preview_is_forced_for_media_and_pdf_names) {
  const std::pair<const char*, bool> cases[] = {
      {"logo.SVG", true}, {"manual.pdf", true}, {"clip.webm", true}, {"song.flac", true},
      {"page.html", false}, {"a.svgz", false},  {"svg", false},      {"photo.png", false},
  };
  for (const auto& [name, forced] : cases) EXPECT_EQ(shouldForceStaticWebPreview(name), forced) << name;
}

}  // namespace
}  // namespace vessa

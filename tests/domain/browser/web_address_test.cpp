/*
 * Covers the text rules for web addresses: shortening them for display, reading what a user typed,
 * naming a site, telling whether a page has moved on and mapping a tunnel address back to its
 * remote host. The functions take plain values and share no state, so the tables can run in any
 * order. Lengths are counted in UTF-16 units, not bytes, which matters because the ellipsis is one
 * unit but three bytes in UTF-8. Input that is no usable address gives none, an empty label or the
 * unchanged text, depending on the function.
 */
#include "domain/browser/web_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/text/utf16.h"
#include "domain/browser/web_uri.h"

namespace vessa {
namespace {

// A long address is tried as site, ellipsis and last segment: 22 + 1 + 11 = 34 units for
// index.html, with a trailing slash ignored. If the last segment is too long, only the site and
// the ellipsis stay. If even the site does not fit, or there is none as in mailto, the text is cut
// after 63 units.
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

TEST(ShortWebAddress, an_address_of_64_units_stays_and_one_of_65_is_cut_to_64) {
  // "https://" and a host of 56 units: 64 in all; one more makes the head too long to keep.
  const std::string at64 = "https://" + std::string(52, 'h') + ".org";
  // 8 units of scheme, 53 of h and 4 of ".org" make 65. Cutting by bytes with substr is right here
  // because the text is pure ASCII.
  const std::string at65 = "https://" + std::string(53, 'h') + ".org";
  ASSERT_EQ(utf16Length(at64), 64u);
  ASSERT_EQ(utf16Length(at65), 65u);
  EXPECT_EQ(elideUrlMiddle(at64), at64);
  EXPECT_EQ(elideUrlMiddle(at65), at65.substr(0, 63) + "\u2026");
  EXPECT_EQ(utf16Length(elideUrlMiddle(at65)), 64u);
  // Text that is no address is cut the same way, even when it looks like one.
  const std::string spaced = "https://exa mple.org/" + std::string(50, 'p');
  EXPECT_EQ(elideUrlMiddle(spaced), spaced.substr(0, 63) + "\u2026");
}

TEST(ShortWebAddress, the_first_63_units_never_split_a_character) {
  // 62 ASCII then a character outside the BMP (two units): only 62 fit.
  const std::string text = std::string(62, 'z') + "\U0001F600" + std::string(10, 'z');
  // The 63rd unit would be the first half of a surrogate pair, so the cut moves back by one and
  // the result has 63 units, one below the limit.
  EXPECT_EQ(elideUrlMiddle(text), std::string(62, 'z') + "\u2026");
}

// What counts is the whole extension after a dot, in any letter case: "svg" alone has no dot and
// "svgz" is another extension.
TEST(ShortWebAddress, static_preview_is_forced_for_media_and_pdf_names) {
  const std::pair<const char*, bool> cases[] = {
      {"logo.SVG", true}, {"manual.pdf", true}, {"clip.webm", true}, {"song.flac", true},
      {"page.html", false}, {"a.svgz", false},  {"svg", false},      {"photo.png", false},
  };
  for (const auto& [name, forced] : cases) EXPECT_EQ(shouldForceStaticWebPreview(name), forced) << name;
}

struct TypedLink {
  const char* typed;
  // Scheme, host and port of the address it gives; none for no address.
  std::optional<std::string> scheme;
  std::string host;
  // -1 stands for an address that names no port, which differs from one that spells out its
  // default.
  int port = -1;
};

TEST(TypedWebLink, a_scheme_is_added_by_where_the_host_lives_and_non_web_forms_give_none) {
  const TypedLink cases[] = {
      {"localhost:3000", "http", "localhost", 3000},
      {"  example.org/docs  ", "https", "example.org", -1},
      {"192.168.1.10:8080", "https", "192.168.1.10", 8080},
      {"127.0.0.1:5173/app", "http", "127.0.0.1", 5173},
      {"HTTP://Example.ORG/Path", "http", "example.org", -1},
      {"http://intranet-box:8080/", std::nullopt},
      {"mailto:someone@example.org", std::nullopt},
      {"about:blank", std::nullopt},
      {"ftp://files.example.org/a", std::nullopt},
      {"intranet", std::nullopt},
      {"[::1]:3000", std::nullopt},
      {"   ", std::nullopt},
      {"exa mple.org", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto link = parseTypedWebLink(c.typed);
    if (!c.scheme) {
      EXPECT_EQ(link, std::nullopt) << c.typed;
      // A row without a scheme ends here, as there is no link to take apart below.
      continue;
    }
    ASSERT_TRUE(link) << c.typed;
    // The link is parsed again so that scheme, host and port are compared one by one; a missing
    // port must come back as -1.
    const auto uri = parseWebUri(*link);
    ASSERT_TRUE(uri) << *link;
    EXPECT_EQ(uri->scheme, *c.scheme) << c.typed;
    EXPECT_EQ(uri->host, c.host) << c.typed;
    EXPECT_EQ(uri->port, c.port) << c.typed;
  }
  EXPECT_EQ(parseTypedWebLink("127.0.0.1:5173/app"), "http://127.0.0.1:5173/app");
}

// The last label is left out and the longest of the rest wins, so docs.example.org gives "example"
// over "docs". Of equals the first wins, as "ab" does over "cd". A single label and an IP address
// are shown whole, and text without a web host gives an empty label.
TEST(SiteLabel, a_tile_names_the_longest_label_before_the_last_and_keeps_addresses_whole) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://docs.example.org/guide", "example"},
      {"https://ab.cd.example/", "ab"},
      {"http://localhost:3000/", "localhost"},
      {"http://10.0.0.1:8080/", "10.0.0.1"},
      {"https://WWW.Example.COM", "example"},
      {"http://[::1]:3000/", "::1"},
      {"example.org", ""},
      {"mailto:a@example.org", ""},
  };
  for (const auto& [url, label] : cases) EXPECT_EQ(siteLabelForUrl(url), label) << url;
}

TEST(NavigatedAway, host_port_and_path_count_and_query_fragment_do_not) {
  const char* start = "http://localhost:3000/app?tab=1";
  const std::pair<const char*, bool> cases[] = {
      {"http://localhost:3000/app?tab=2#end", false},
      {"http://LOCALHOST:3000/app", false},
      {"http://localhost:3000/other", true},
      {"http://localhost:3001/app", true},
      {"http://127.0.0.1:3000/app", true},
  };
  for (const auto& [current, away] : cases) EXPECT_EQ(navigatedAwayFrom(start, current), away) << current;
  EXPECT_FALSE(navigatedAwayFrom("https://example.org/a", "https://example.org:443/a")) << "443 is https's own";
  EXPECT_TRUE(navigatedAwayFrom("http://example.org/a", "http://example.org:443/a"));
}

// The match is exact and a kind not on the list counts as a site, which is why "Static" is one. A
// new file viewer kind must therefore be listed, or it is treated as a site.
TEST(WebPreviewKind, file_viewer_kinds_and_the_empty_kind_are_not_sites) {
  for (const char* viewer : {"", "comic", "drawio", "epub", "excalidraw", "graphviz", "jupyter", "map", "mermaid", "odf",
                             "office", "openapi", "rmarkdown", "static", "svgz", "webarchive", "xlsx"}) {
    EXPECT_FALSE(webPreviewKindIsSite(viewer)) << viewer;
  }
  for (const char* site : {"vite", "next", "html", "Static"}) EXPECT_TRUE(webPreviewKindIsSite(site)) << site;
}

// Both the local host and port 41000 must match; one alone leaves the address as it was. Path,
// query and fragment survive the move, and an IPv6 remote host gets the brackets a URL needs.
TEST(UnproxyToRemote, only_a_host_local_address_on_the_tunnel_port_is_moved_to_the_host) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:41000/app?x=1#y", "http://devbox.lan:3000/app?x=1#y"},
      {"http://localhost:41000/", "http://devbox.lan:3000/"},
      {"http://127.0.0.1:41001/app", "http://127.0.0.1:41001/app"},
      {"http://example.org:41000/app", "http://example.org:41000/app"},
      {"not a url", "not a url"},
  };
  for (const auto& [uri, shown] : cases) EXPECT_EQ(unproxyToRemote(uri, 41000, "devbox.lan", 3000), shown) << uri;
  EXPECT_EQ(unproxyToRemote("http://127.0.0.1:41000/", 41000, "fd00::5", 8080), "http://[fd00::5]:8080/");
}

}  // namespace
}  // namespace vessa

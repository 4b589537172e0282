/*
 * Checks the entries of a link's menu and the text style of the field that edits a block. Each
 * test runs a table of cases through one function and streams the case's name into the failure
 * message, since the assertions share a loop. Menu entries are compared as a whole list, so their
 * order counts as well as their labels, which come from the English localizations.
 */
#include "state/markdown_editor/markdown_editor_views.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

using Action = MarkdownLinkAction;
using Entry = MarkdownLinkMenuEntry;

TEST(MarkdownLinkMenuEntries, title_then_open_entries_by_target_then_source_edits) {
  const auto english = lookupAppLocalizations(AppLocale{"en"});
  struct Case {
    const char* name;
    // When set, it becomes the title in place of href and swaps Open and Copy link for the two
    // host file entries.
    std::optional<std::string> path;
    std::optional<std::string> href;
    // True appends Edit link and Remove link after the open entries; the title and the rest stay
    // the same.
    bool sourceSpan;
    std::vector<Entry> entries;
  };
  const std::vector<Case> cases = {
      {"a web link in chat",
       std::nullopt,
       "https://example.org/a?b=1",
       false,
       {{"https://example.org/a?b=1", std::nullopt}, {"Open", Action::open}, {"Copy link", Action::copy}}},
      {"a host file: the path is the title, not the href",
       "/srv/app/main.cpp:12",
       "vessapath:/srv/app/main.cpp:12",
       false,
       {{"/srv/app/main.cpp:12", std::nullopt},
        {"Open in sheet", Action::openInSheet},
        {"Open beside chat", Action::openBesideChat}}},
      {"a link of an editable source",
       std::nullopt,
       "#setup",
       true,
       {{"#setup", std::nullopt},
        {"Open", Action::open},
        {"Copy link", Action::copy},
        {"Edit link…", Action::edit},
        {"Remove link", Action::remove}}},
      {"an empty target has no title", std::nullopt, "", false, {{"Open", Action::open}, {"Copy link", Action::copy}}},
      {"no link at all", std::nullopt, std::nullopt, false, {{"Open", Action::open}, {"Copy link", Action::copy}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(markdownLinkMenuEntries(*english, c.path, c.href, c.sourceSpan), c.entries) << c.name;
  }
}

TEST(MarkdownBlockEditFieldStyle, code_font_at_094_of_the_body_with_line_height_14) {
  struct Case {
    const char* name;
    std::optional<MarkdownTextStyle> body;
    double size;
  };
  MarkdownTextStyle large;
  large.size = 20;
  large.color = 0xFF112233;
  large.family = "Inter";
  // A missing style and a style without a size both fall back to 14, giving 13.16; a body of 20
  // gives 18.8.
  const std::vector<Case> cases = {
      {"no body style", std::nullopt, 14 * 0.94},
      {"a body style without a size", MarkdownTextStyle{}, 14 * 0.94},
      {"a 20 px body", large, 20 * 0.94},
  };
  for (const Case& c : cases) {
    const MarkdownTextStyle style = markdownBlockEditFieldStyle(c.body);
    EXPECT_EQ(style.family, std::optional<std::string>("JetBrains Mono")) << c.name;
    EXPECT_FALSE(style.familyFallback.empty()) << c.name;
    // An unset size reads as 0 here, so it fails the comparison instead of throwing.
    EXPECT_DOUBLE_EQ(style.size.value_or(0), c.size) << c.name;
    EXPECT_EQ(style.lineHeight, std::optional<double>(1.4)) << c.name;
  }
  EXPECT_EQ(markdownBlockEditFieldStyle(large).color, large.color) << "the body's colour stays";
}

}  // namespace
}  // namespace vessa

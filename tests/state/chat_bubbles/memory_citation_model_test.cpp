/*
 * Checks how a memory citation is presented: a title with a count, a location for each file, and a
 * panel with sections. The panel's file rows reuse the location format as their label and carry a
 * separate path and line for opening. Texts are compared in English.
 */
#include "state/chat_bubbles/memory_citation_model.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

// Leaves the note empty; tests that need one set it afterwards.
MemoryCitationEntry entry(std::string file, std::optional<std::int64_t> first = std::nullopt,
                          std::optional<std::int64_t> last = std::nullopt) {
  return MemoryCitationEntry{std::move(file), first, last, std::nullopt};
}

TEST(MemoryCitationModel, the_title_counts_files_and_rollouts_together) {
  struct Case {
    MemoryCitation citation;
    std::string title;
  };
  // Files and rollouts add up to one number: two files and one rollout give 3. A count of one
  // takes the singular.
  const Case cases[] = {
      {{{entry("a.md")}, {}}, "Memory · 1 ref"},
      {{{}, {"r-1"}}, "Memory · 1 ref"},
      {{{entry("a.md"), entry("b.md")}, {"r-1"}}, "Memory · 3 refs"},
  };
  for (const auto& c : cases) EXPECT_EQ(memoryCitationTitle(c.citation, *test::english), c.title);
}

TEST(MemoryCitationModel, a_location_shows_a_line_or_a_range_only_from_a_first_line) {
  struct Case {
    MemoryCitationEntry entry;
    std::string location;
  };
  // A last line without a first is dropped, and one equal to the first adds no range.
  const Case cases[] = {
      {entry("notes.md"), "~/.codex/memories/notes.md"},
      {entry("notes.md", 7), "~/.codex/memories/notes.md:7"},
      {entry("notes.md", 7, 7), "~/.codex/memories/notes.md:7"},
      {entry("notes.md", 7, 9), "~/.codex/memories/notes.md:7-9"},
      {entry("notes.md", std::nullopt, 9), "~/.codex/memories/notes.md"},
      {entry("team/plan.md", 1, 40), "~/.codex/memories/team/plan.md:1-40"},
  };
  for (const auto& c : cases) EXPECT_EQ(memoryEntryLocation(c.entry), c.location);
}

TEST(MemoryCitationModel, the_panel_lists_files_then_sessions_and_opens_a_file_at_its_first_line) {
  auto noted = entry("notes.md", 7, 9);
  noted.note = "build flags";
  auto blankNote = entry("b.md");
  blankNote.note = "  ";
  const auto sections = memoryCitationSections(MemoryCitation{{noted, blankNote}, {"r-1", "r-2"}}, *test::english);
  using Kind = MemoryRefRow::Kind;
  // The label shows the range 7-9, while the path stays bare and the line to open is 7. A note of
  // blanks becomes no note. Rollout rows use their id as both label and target and have no line.
  const std::vector<MemoryRefSection> expected = {
      {"Files",
       {{Kind::file, "~/.codex/memories/notes.md:7-9", "build flags", "~/.codex/memories/notes.md", 7},
        {Kind::file, "~/.codex/memories/b.md", std::nullopt, "~/.codex/memories/b.md", std::nullopt}}},
      {"Sessions",
       {{Kind::rollout, "r-1", std::nullopt, "r-1", std::nullopt},
        {Kind::rollout, "r-2", std::nullopt, "r-2", std::nullopt}}},
  };
  EXPECT_EQ(sections, expected);

  // A group without entries gets no section, not an empty heading.
  const auto onlyRollouts = memoryCitationSections(MemoryCitation{{}, {"r-1"}}, *test::english);
  ASSERT_EQ(onlyRollouts.size(), 1u);
  EXPECT_EQ(onlyRollouts[0].heading, "Sessions");
}

}  // namespace
}  // namespace vessa

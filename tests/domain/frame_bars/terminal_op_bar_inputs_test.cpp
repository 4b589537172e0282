#include "domain/frame_bars/terminal_op_bar_inputs.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(FrameOpBarInputs, the_selection_razu_and_display_give_the_terminal_bar_its_inputs) {
  struct Case {
    const char* name;
    FrameOpBarFacts facts;
    FrameOpBarInputs inputs;
  };
  using enum RazuLayoutMode;
  const FrameOpBarFacts project{.itemKind = "project", .entrySelected = true, .entryPath = "/w/app",
                                   .entryHostId = "local", .wide = true};
  auto with = [&](auto change) {
    FrameOpBarFacts facts = project;
    change(facts);
    return facts;
  };
  const Case cases[] = {
      {"a project, nothing selected", project,
       {.razuFocus = RazuFocus::none, .searchField = true}},
      {"a new session draft", with([](auto& f) { f.sessionKind = "new"; }),
       {.newSessionOpen = true, .sessionSelected = true, .razuFocus = RazuFocus::none, .searchField = true}},
      {"a draft without an entry is not open",
       with([](auto& f) {
         f.sessionKind = "new";
         f.entrySelected = false;
       }),
       {.sessionSelected = true, .razuFocus = RazuFocus::none}},
      {"the profile hides the selection",
       with([](auto& f) {
         f.itemKind = "profile";
         f.sessionKind = "agent";
       }),
       {.razuFocus = RazuFocus::none, .searchField = true}},
      {"detail focus", with([](auto& f) { f.detailFocus = true; }),
       {.razuFocus = RazuFocus::detail, .searchField = true}},
      {"a terminal-only project", with([](auto& f) { f.layoutMode = terminalOnly; }),
       {.razuFocus = RazuFocus::detail, .searchField = true}},
      {"list focus", with([](auto& f) { f.listFocus = true; }), {.razuFocus = RazuFocus::list, .searchField = true}},
      {"narrow has no razu focus", with([](auto& f) { f.wide = false; }), {.searchField = true}},
      {"a project without a path has no search", with([](auto& f) { f.entryPath = ""; }),
       {.razuFocus = RazuFocus::none}},
      {"a display of the project's host",
       with([](auto& f) {
         f.displayHostId = "local";
         f.displayHostName = "Laptop";
       }),
       {.razuFocus = RazuFocus::none, .displayOpen = true, .searchField = true}},
      {"a display of another host",
       with([](auto& f) {
         f.displayHostId = "b2";
         f.displayHostName = "Build box";
       }),
       {.razuFocus = RazuFocus::none, .displayOpen = true, .foreignDisplayHostName = "Build box",
        .searchField = true}},
      {"a display with no project selected",
       {.wide = true, .displayHostId = "local", .displayHostName = "Laptop"},
       {.razuFocus = RazuFocus::none, .displayOpen = true, .foreignDisplayHostName = "Laptop"}},
  };
  for (const auto& c : cases) EXPECT_EQ(frameOpBarInputs(c.facts), c.inputs) << c.name;
}

}  // namespace
}  // namespace vessa

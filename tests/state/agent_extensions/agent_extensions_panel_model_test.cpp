/*
 * Pins down the pure functions that turn extension data into what the panel shows: the content
 * chosen for an inventory, the list per kind, the chips of an item and the view of an opened item.
 * It also drives ExtensionsPanelState, which holds the open item and the selected tab. The mapping
 * tests are tables whose rows are compared with ==, so a field left empty in an expected value
 * must come back empty too. Expected texts are the English ones, looked up through test::english.
 */
#include "state/agent_extensions/agent_extensions_panel_model.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

using Inventory = std::optional<AgentExtensionInventory>;
using Detail = std::optional<AgentExtensionDetail>;

// The fields are filled by position, so the order here has to follow AgentExtensionItem. The
// defaults (user scope, unix root, no harnesses) are the ones that add no chip, which lets a test
// name just what it is about.
AgentExtensionItem item(AgentExtensionKind kind, std::string name, std::vector<AgentHarness> harnesses = {},
                        AgentExtensionScope scope = AgentExtensionScope::user,
                        AgentExtensionRoot root = AgentExtensionRoot::unix) {
  return {kind, std::move(name), "~/x", std::move(harnesses), scope, root, {}, {}};
}

TEST(ExtensionsPanelModel, content_follows_the_inventory_and_the_open_item) {
  // The trailing true marks the scan as complete.
  const AgentExtensionInventory some{{item(AgentExtensionKind::skill, "a")}, true};
  struct Case {
    const char* what;
    AsyncValue<Inventory> inventory;
    bool itemOpen;
    ExtensionsContent content;
  };
  // Three situations look alike and must stay apart: no value yet, a value holding an empty
  // optional (not connected), and a value holding an inventory. A reload carries the earlier data
  // through withPrevious(), so the list stays up instead of the loading state. A missing inventory
  // wins over an open item, and an error with no data behind it counts as not connected.
  const std::vector<Case> cases = {
      {"first load", AsyncValue<Inventory>::loading(), false, ExtensionsContent::loading},
      {"reload keeps the list", AsyncValue<Inventory>::loading().withPrevious(AsyncValue<Inventory>::data(Inventory(some))), false,
       ExtensionsContent::lists},
      {"not connected", AsyncValue<Inventory>::data(Inventory()), false, ExtensionsContent::notConnected},
      {"not connected with an item", AsyncValue<Inventory>::data(Inventory()), true, ExtensionsContent::notConnected},
      {"failed", AsyncValue<Inventory>::error(std::make_exception_ptr(std::runtime_error("x"))), false,
       ExtensionsContent::notConnected},
      {"list", AsyncValue<Inventory>::data(Inventory(some)), false, ExtensionsContent::lists},
      {"item", AsyncValue<Inventory>::data(Inventory(some)), true, ExtensionsContent::detail},
  };
  for (const auto& c : cases) EXPECT_EQ(extensionsContent(c.inventory, c.itemOpen), c.content) << c.what;
}

TEST(ExtensionsPanelModel, kind_lists_carry_their_notes) {
  const std::string empty = "Nothing installed here yet";
  const std::string piNote = "Pi has no MCP support. It uses TypeScript extensions instead.";
  const std::string incomplete = "The scan did not finish, so this list may be incomplete";
  // One item of each kind, so that a row can hold an inventory that is not empty and still have
  // nothing of the kind asked for.
  const auto skill = item(AgentExtensionKind::skill, "s");
  const auto server = item(AgentExtensionKind::mcp, "m");
  struct Case {
    const char* what;
    AgentExtensionInventory inventory;
    AgentExtensionKind kind;
    ExtensionKindList list;
  };
  // The four expected fields are, in order, the notice for an empty list, the note on an
  // unfinished scan, the items, and the closing note. Emptiness is judged per kind: an inventory
  // with just a server still gives the skill list its notice. For an empty MCP list the Pi text
  // moves into the notice, and the unfinished scan is not mentioned.
  const std::vector<Case> cases = {
      {"empty skills", {{server}, true}, AgentExtensionKind::skill, {ExtensionNotice{empty, {}}, {}, {}, {}}},
      {"empty mcp, incomplete: the notice only", {{skill}, false}, AgentExtensionKind::mcp,
       {ExtensionNotice{empty, piNote}, {}, {}, {}}},
      {"complete skills", {{skill, server}, true}, AgentExtensionKind::skill, {{}, {}, {skill}, {}}},
      {"incomplete skills", {{skill}, false}, AgentExtensionKind::skill, {{}, incomplete, {skill}, {}}},
      {"mcp ends with the pi note", {{server}, true}, AgentExtensionKind::mcp, {{}, {}, {server}, piNote}},
  };
  for (const auto& c : cases) EXPECT_EQ(extensionKindList(c.inventory, c.kind, *test::english), c.list) << c.what;
}

TEST(ExtensionsPanelModel, chips_name_scope_root_and_every_brand) {
  using H = AgentHarness;
  // Seven harnesses give nine chips, because claude stands for Claude and Z.ai, and codex for
  // Codex and DeepSeek.
  const std::vector<H> all = {H::claude, H::codex, H::grok, H::antigravity, H::gemini, H::pi, H::omp};
  const std::string shared = "Installed in the shared folder every agent reads";
  struct Case {
    const char* what;
    AgentExtensionItem item;
    ExtensionChips chips;
  };
  // Chips come in the order scope, root, brands. User scope and the unix root add none, so the
  // first row starts straight with a brand. For a builtin item on the windows root with codex
  // alone, the result is Built in, Windows, Codex, DeepSeek.
  const std::vector<Case> cases = {
      {"shared folder", item(AgentExtensionKind::skill, "a", all),
       {{{"Claude"}, {"Z.ai"}, {"Codex"}, {"DeepSeek"}, {"Grok"}, {"Antigravity"}, {"Gemini"}, {"Pi"}, {"OMP"}},
        shared}},
      {"project", item(AgentExtensionKind::mcp, "a", {H::codex}, AgentExtensionScope::project),
       {{{"This project", true}, {"Codex"}, {"DeepSeek"}}, {}}},
      {"built in on windows",
       item(AgentExtensionKind::skill, "a", {H::codex}, AgentExtensionScope::builtin, AgentExtensionRoot::windows),
       {{{"Built in"}, {"Windows", true}, {"Codex"}, {"DeepSeek"}}, {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(extensionChips(c.item, *test::english), c.chips) << c.what;
}

TEST(ExtensionsPanelModel, detail_states_and_sections) {
  const ExtensionNotice loading{"Reading it off the computer\u2026", {}};
  const ExtensionNotice unreadable{"Could not read this one off the computer.", {}};
  const std::string emptyNote = "This one has no readable contents.";
  const std::string cut = "Long file \u2014 showing the beginning only.";
  struct Case {
    const char* what;
    AsyncValue<Detail> detail;
    ExtensionDetailView view;
  };
  // Fields not named keep their defaults, and designated initializers must follow the declaration
  // order of the struct. A value with no detail and a failed load give the same notice. A detail
  // with just an error shows that error and no empty note, while a body of whitespace, here a
  // space and a newline, counts as empty. Markdown leaves bodyMonospace off and toml turns it on;
  // truncation adds a note and leaves the body as it is.
  const std::vector<Case> cases = {
      {"loading", AsyncValue<Detail>::loading(), {.notice = loading}},
      {"nothing", AsyncValue<Detail>::data(Detail()), {.notice = unreadable}},
      {"failure", AsyncValue<Detail>::error(std::make_exception_ptr(std::runtime_error("x"))), {.notice = unreadable}},
      {"only an error", AsyncValue<Detail>::data(Detail(AgentExtensionDetail{.error = "Gone."})), {.errorNote = "Gone."}},
      {"blank body", AsyncValue<Detail>::data(Detail(AgentExtensionDetail{.body = " \n"})), {.emptyNote = emptyNote}},
      {"markdown cut", AsyncValue<Detail>::data(Detail(AgentExtensionDetail{
                           .body = "# a\n", .bodyLanguage = "markdown", .truncated = true})),
       {.body = "# a\n", .truncatedNote = cut}},
      {"toml with facts and files",
       AsyncValue<Detail>::data(Detail(AgentExtensionDetail{.body = "\"a\" = 1\n",
                                                            .bodyLanguage = "toml",
                                                            .facts = {{"Transport", "stdio"}},
                                                            .children = {{"f", "/f", "1 B"}}})),
       {.facts = {{"Transport", "stdio"}}, .body = "\"a\" = 1\n", .bodyMonospace = true, .children = {{"f", "/f", "1 B"}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(extensionDetailView(c.detail, *test::english), c.view) << c.what;
}

TEST(ExtensionsPanelModel, back_closes_the_item_before_the_sheet_and_a_tab_closes_it) {
  ExtensionsPanelState state;
  state.open(item(AgentExtensionKind::skill, "a"));
  // back() returns true when it used the press to close the item. The second call finds nothing
  // open and returns false, which leaves the press to the sheet.
  EXPECT_TRUE(state.back());
  EXPECT_FALSE(state.openItem());
  EXPECT_FALSE(state.back());

  // Opened again, because the item is already closed by now and selectTab() would have nothing to
  // close.
  state.open(item(AgentExtensionKind::skill, "a"));
  state.selectTab(2);
  EXPECT_EQ(state.selectedTab(), 2);
  EXPECT_FALSE(state.openItem());
}

TEST(ExtensionsPanelModel, a_quick_sideways_swipe_moves_one_tab) {
  struct Case {
    const char* what;
    int from;
    bool itemOpen;
    double velocityX, velocityY;
    std::optional<int> to;
  };
  // A negative velocityX moves to the next tab. Speed alone is not enough: 900 sideways against 50
  // down moves, but 900 against 800 does not, although the sideways part is still the larger one.
  // At either end the result is empty rather than wrapping round.
  const std::vector<Case> cases = {
      {"leftwards to the next", 1, false, -900, 50, 2},
      {"rightwards to the previous", 1, false, 900, 0, 0},
      {"past the last", 3, false, -900, 0, std::nullopt},
      {"before the first", 0, false, 900, 0, std::nullopt},
      {"too slow", 1, false, -200, 0, std::nullopt},
      {"mostly vertical", 1, false, -900, 800, std::nullopt},
      {"an open item", 1, true, -900, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    ExtensionsPanelState state;
    state.selectTab(c.from);
    // Must come after selectTab(), which closes an open item. In the other order the last row
    // would swipe with nothing open and get tab 2.
    if (c.itemOpen) state.open(item(AgentExtensionKind::skill, "a"));
    // With 4 tabs the last index is 3, which is what makes the row starting at 3 the one past the
    // end.
    EXPECT_EQ(state.swipeTarget(c.velocityX, c.velocityY, 4), c.to) << c.what;
  }
}

}  // namespace
}  // namespace vessa

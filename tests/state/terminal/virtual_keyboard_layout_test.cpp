/*
 * Checks a virtual keyboard in two stages: the rows of keys built from the keyboard's state, and
 * the rectangles those keys get for a given width. Row tests compare ids, labels, looks and
 * actions, and need no geometry. Layout tests work the expected positions out from flex units, row
 * heights and margins, so changing one of those numbers moves several expectations at once. The
 * last test covers the accent popup, both where it is placed and which cell a point falls in.
 */
#include "state/terminal/virtual_keyboard_layout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

std::vector<std::string> idsOf(const std::vector<KbKey>& keys) {
  std::vector<std::string> ids;
  for (const auto& key : keys) ids.push_back(key.id);
  return ids;
}

// Returns a reference into rows, so the rows must outlive its use. A temporary is fine when the
// key is read within the same expression.
const KbKey& keyIn(const std::vector<KbRow>& rows, const std::string& id) {
  for (const auto& row : rows) {
    for (const auto* part : {&row.left, &row.right}) {
      for (const auto& key : *part) {
        if (key.id == id) return key;
      }
    }
  }
  ADD_FAILURE() << "no key " << id;
  // Static so that the reference stays valid after the return, letting a test report a missing key
  // and carry on.
  static const KbKey none;
  return none;
}

// The swap key exists only when the state gives it a name, so most tests start from this state.
KbKeysState withSwap() {
  KbKeysState state;
  state.swapKeyName = "Switch input mode";
  return state;
}

// Each row as its left and right parts, from the top.
using Parts = std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>>;

Parts partsOf(const std::vector<KbRow>& rows) {
  Parts parts;
  for (const auto& row : rows) parts.emplace_back(idsOf(row.left), idsOf(row.right));
  return parts;
}

TEST(VirtualKeyboardLayout, each_page_splits_its_rows_after_the_first_half_of_their_characters) {
  const std::pair<std::vector<std::string>, std::vector<std::string>> functionRow = {
      {"esc", "tab", "ctrl", "alt"}, {"cmd", "up", "down", "left", "right"}};
  // Only character keys count towards the split, and an odd one goes to the right. The row from z
  // to m has 7, so 3 stay left and 4 go right, with shift and backspace added at the outer ends.
  const Parts letters = {
      functionRow,
      {{"q", "w", "e", "r", "t"}, {"y", "u", "i", "o", "p"}},
      {{"a", "s", "d", "f"}, {"g", "h", "j", "k", "l"}},
      {{"shift", "z", "x", "c"}, {"v", "b", "n", "m", "backspace"}},
      {{"swap", "page", ",", "space"}, {".", "return"}},
  };
  const Parts symbols = {
      functionRow,
      {{"1", "2", "3", "4", "5"}, {"6", "7", "8", "9", "0"}},
      {{"!", "@", "#", "$", "%"}, {"&", "*", "(", ")", "~"}},
      {{"-", "_", "=", "+"}, {"[", "]", "{", "}", "|"}},
      {{":", ";", "\"", "'"}, {"<", ">", "?", "/", "backspace"}},
      {{"swap", "page", ",", "space"}, {".", "return"}},
  };
  auto state = withSwap();
  EXPECT_EQ(partsOf(virtualKeyboardRows(state, false)), letters) << "the letters page hides its digit row";
  state.symbols = true;
  EXPECT_EQ(partsOf(virtualKeyboardRows(state, false)), symbols);
  // Wide, the space bar opens the right half.
  auto wide = partsOf(virtualKeyboardRows(state, true));
  EXPECT_EQ(wide.back(), (std::pair<std::vector<std::string>, std::vector<std::string>>{
                             {"swap", "page", ","}, {"space", ".", "return"}}));
  // Without a name the swap key is left out altogether and the row starts with the page key.
  state.swapKeyName.reset();
  EXPECT_EQ(idsOf(virtualKeyboardRows(state, false).back().left), (std::vector<std::string>{"page", ",", "space"}));
}

TEST(VirtualKeyboardLayout, the_keys_have_their_sizes_labels_and_actions) {
  struct Case {
    std::string id;
    std::optional<std::string> label;
    KbIcon icon;
    int flex;
    double height;
    bool small;
    KbAction tap;
  };
  using Kind = KbAction::Kind;
  // The id names a key within the layout and can differ from what it sends: "return" sends
  // "enter".
  const std::vector<Case> cases = {
      {"esc", "esc", KbIcon::none, 3, 40, true, KbAction::sendKey("esc")},
      {"tab", "tab", KbIcon::none, 3, 40, true, KbAction::sendKey("tab")},
      {"ctrl", "ctrl", KbIcon::none, 3, 40, true, KbAction::toggle(KbModifier::ctrl)},
      {"alt", "alt", KbIcon::none, 3, 40, true, KbAction::toggle(KbModifier::alt)},
      {"cmd", "cmd", KbIcon::none, 3, 40, true, KbAction::toggle(KbModifier::cmd)},
      {"up", std::nullopt, KbIcon::arrowUp, 2, 40, false, KbAction::sendKey("up")},
      {"down", std::nullopt, KbIcon::arrowDown, 2, 40, false, KbAction::sendKey("down")},
      {"left", std::nullopt, KbIcon::arrowLeft, 2, 40, false, KbAction::sendKey("left")},
      {"right", std::nullopt, KbIcon::arrowRight, 2, 40, false, KbAction::sendKey("right")},
      {"q", "q", KbIcon::none, 2, 48, false, KbAction::typeChar("q")},
      {"shift", std::nullopt, KbIcon::shift, 3, 48, false, KbAction::of(Kind::cycleShift)},
      {"backspace", std::nullopt, KbIcon::backspace, 3, 48, false, KbAction::sendKey("backspace")},
      {"swap", std::nullopt, KbIcon::swap, 3, 40, false, KbAction::of(Kind::swap)},
      {"page", "?123", KbIcon::none, 3, 40, true, KbAction::of(Kind::switchPage)},
      {",", ",", KbIcon::none, 2, 40, false, KbAction::typeChar(",")},
      {"space", "space", KbIcon::none, 8, 40, false, KbAction::sendKey("space")},
      {".", ".", KbIcon::none, 2, 40, false, KbAction::typeChar(".")},
      {"return", std::nullopt, KbIcon::enter, 3, 40, false, KbAction::sendKey("enter")},
  };
  const auto rows = virtualKeyboardRows(withSwap(), false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto& key = keyIn(rows, c.id);
    EXPECT_EQ(key.label, c.label);
    EXPECT_EQ(key.icon, c.icon);
    EXPECT_EQ(key.flex, c.flex);
    EXPECT_EQ(key.height, c.height);
    EXPECT_EQ(key.smallLabel, c.small);
    EXPECT_EQ(key.tap, c.tap);
    EXPECT_EQ(key.accentStyle, c.id == "swap");
  }
  // Half its narrow flex of 8, as the space bar then sits in the right half alone.
  EXPECT_EQ(keyIn(virtualKeyboardRows(withSwap(), true), "space").flex, 4);
}

TEST(VirtualKeyboardLayout, hints_and_swipes_sit_on_the_top_letter_row_backspace_and_return_only) {
  const auto rows = virtualKeyboardRows(withSwap(), false);
  // Paired by position: q gets 1 and p gets 0.
  const std::string topRow = "qwertyuiop", digits = "1234567890";
  for (std::size_t i = 0; i < topRow.size(); ++i) {
    const auto& key = keyIn(rows, std::string(1, topRow[i]));
    EXPECT_EQ(key.hintLabel, std::string(1, digits[i])) << topRow[i];
    EXPECT_EQ(key.swipe, KbAction::typeChar(std::string(1, digits[i]))) << topRow[i];
  }
  const auto& backspace = keyIn(rows, "backspace");
  EXPECT_EQ(backspace.hintIcon, KbIcon::clearAll);
  EXPECT_EQ(backspace.swipe, KbAction::of(KbAction::Kind::clearInput));
  const auto& enter = keyIn(rows, "return");
  EXPECT_EQ(enter.hintIcon, KbIcon::newLine);
  EXPECT_EQ(enter.swipe, KbAction::of(KbAction::Kind::newLine));
  for (const auto& row : rows) {
    for (const auto* part : {&row.left, &row.right}) {
      for (const auto& key : *part) {
        // Looks for the id as a substring of the row, which works because no longer id occurs in
        // it; even "up" does not, since u and p are not adjacent there.
        if (topRow.find(key.id) == std::string::npos && key.id != "backspace" && key.id != "return") {
          EXPECT_FALSE(key.hasHint() || key.hasSwipe()) << key.id;
        }
      }
    }
  }
  auto symbols = withSwap();
  symbols.symbols = true;
  // The digits have keys of their own here, so a swipe for them would be redundant.
  EXPECT_FALSE(keyIn(virtualKeyboardRows(symbols, false), "1").hasSwipe()) << "the symbols page shows its digits";
}

TEST(VirtualKeyboardLayout, shift_and_the_modifiers_show_their_state) {
  struct Case {
    const char* name;
    KbShift shift;
    std::string letterLabel;
    KbIcon shiftIcon;
    KbKeyLook shiftLook;
  };
  const std::vector<Case> cases = {
      {"off", KbShift::off, "q", KbIcon::shift, KbKeyLook::normal},
      {"on", KbShift::on, "Q", KbIcon::shift, KbKeyLook::armed},
      {"caps lock", KbShift::lock, "Q", KbIcon::capsLock, KbKeyLook::locked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = withSwap();
    state.shift = c.shift;
    // A one-shot modifier must show as armed and a locked one as locked, whatever shift is doing.
    state.oneShot = {KbModifier::alt};
    state.locked = {KbModifier::ctrl};
    const auto rows = virtualKeyboardRows(state, false);
    const auto& letter = keyIn(rows, "q");
    EXPECT_EQ(letter.label, c.letterLabel);
    EXPECT_EQ(letter.name, c.letterLabel);
    EXPECT_EQ(letter.tap, KbAction::typeChar("q")) << "the key types its own character; shift applies when sent";
    EXPECT_EQ(keyIn(rows, "shift").icon, c.shiftIcon);
    EXPECT_EQ(keyIn(rows, "shift").look(), c.shiftLook);
    EXPECT_EQ(keyIn(rows, "shift").name, "shift");
    EXPECT_EQ(keyIn(rows, "ctrl").look(), KbKeyLook::locked);
    EXPECT_EQ(keyIn(rows, "alt").look(), KbKeyLook::armed);
    EXPECT_EQ(keyIn(rows, "cmd").look(), KbKeyLook::normal);
    EXPECT_EQ(keyIn(rows, "swap").look(), KbKeyLook::accent);
    state.symbols = true;
    // The page key is labelled with the page it leads to: "ABC" from the symbols, "?123" from the
    // letters.
    EXPECT_EQ(keyIn(virtualKeyboardRows(state, false), "page").label, "ABC");
    // Shift changes letters only, so a symbol keeps its label even under caps lock.
    EXPECT_EQ(keyIn(virtualKeyboardRows(state, false), "!").label, "!");
  }
}

TEST(VirtualKeyboardLayout, assistive_technology_finds_each_key_by_its_name) {
  // Keys drawn as an icon have no label, so they need a name of their own; the swap key takes its
  // name from the state.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"esc", "esc"},     {"ctrl", "ctrl"},   {"up", "up"},         {"down", "down"},
      {"left", "left"},   {"right", "right"}, {"q", "q"},           {"shift", "shift"},
      {"backspace", "backspace"}, {"page", "?123"}, {"space", "space"}, {"return", "return"},
      {"swap", "Switch input mode"},
  };
  const auto rows = virtualKeyboardRows(withSwap(), false);
  for (const auto& [id, name] : names) EXPECT_EQ(keyIn(rows, id).name, name) << id;
}

TEST(VirtualKeyboardLayout, rows_split_into_halves_from_a_width_of_640) {
  struct Case {
    double rowWidth;
    std::optional<double> unit;
  };
  // The function row is the widest, with 12 flex units on the left and 11 on the right, hence 23.
  // At 640 a unit is 592 / 23, about 25.7. At 786 it would be 738 / 23, about 32.1, so the cap of
  // 30 applies.
  const std::vector<Case> cases = {
      {639, std::nullopt},
      {640, (640.0 - 48) / 23},
      {786, 30.0},
      {1000, 30.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rowWidth);
    EXPECT_EQ(kbWideUnit(c.rowWidth), c.unit);
    // The cases give the width between the side margins, so both margins are added back for the
    // whole keyboard.
    const auto layout = layoutVirtualKeyboard(withSwap(), c.rowWidth + 2 * kbSideMargin, true);
    EXPECT_EQ(layout.wide, c.unit.has_value());
    const auto& space = *layout.find("space");
    const auto& enter = *layout.find("return");
    const double rightEdge = kbSideMargin + c.rowWidth;
    EXPECT_NEAR(enter.share.x + enter.share.width, rightEdge, 1e-9) << "the right part ends at the right margin";
    if (c.unit) {
      EXPECT_EQ(space.key.flex, 4);
      for (const auto& placed : layout.keys) {
        EXPECT_NEAR(placed.share.width, placed.key.flex * *c.unit, 1e-9) << placed.key.id;
      }
      // The space bar leads the right half: after it, the full stop and return.
      EXPECT_NEAR(space.share.x, rightEdge - 9 * *c.unit, 1e-9);
      const auto& cmd = *layout.find("cmd");
      const auto& alt = *layout.find("alt");
      // Alt ends the left half and cmd begins the right one, so this measures the gap in the
      // widest row, where it is smallest.
      EXPECT_GE(cmd.share.x - (alt.share.x + alt.share.width), kbHalvesGap - 1e-9);
    } else {
      EXPECT_EQ(space.key.flex, 8);
      // Each key takes its flex share of 21: swap 3, page 3, comma 2, space 8, full stop 2, return 3.
      EXPECT_NEAR(space.share.x, kbSideMargin + c.rowWidth * 8 / 21, 1e-9);
      EXPECT_NEAR(space.share.width, c.rowWidth * 8 / 21, 1e-9);
      // Ten keys of flex 2 share the q row and nine share the a row, so the divisors are 20 and
      // 18.
      EXPECT_NEAR(layout.find("q")->share.width, c.rowWidth * 2 / 20, 1e-9);
      EXPECT_NEAR(layout.find("a")->share.width, c.rowWidth * 2 / 18, 1e-9) << "shorter rows have wider keys";
    }
    for (const auto& placed : layout.keys) {
      // The drawn body is inset by 2 on both sides of the key's share, which leaves 4 between the
      // bodies of neighbours.
      EXPECT_NEAR(placed.body.width, placed.share.width - 4, 1e-9) << placed.key.id;
      EXPECT_NEAR(placed.body.x, placed.share.x + 2, 1e-9) << placed.key.id;
    }
  }
}

TEST(VirtualKeyboardLayout, rows_stack_with_five_between_them_above_the_bottom_margin) {
  struct Case {
    const char* name;
    bool symbols;
    bool embedded;
    double bottomInset;
    std::vector<std::pair<std::string, double>> tops;
    double height;
  };
  // Each top is the one above plus that row's height and 5: 0 + 40 + 5 = 45, then 45 + 48 + 5 =
  // 98. Below the last row come 6 when embedded (204 + 40 + 6 = 250) and 16 otherwise, plus any
  // bottom inset.
  const std::vector<Case> cases = {
      {"letters, embedded", false, true, 0, {{"esc", 0}, {"q", 45}, {"a", 98}, {"z", 151}, {"space", 204}}, 250},
      {"letters, on its own", false, false, 0, {{"space", 204}}, 260},
      {"on its own above a safe area", false, false, 20, {{"space", 204}}, 280},
      {"symbols, embedded",
       true,
       true,
       0,
       {{"esc", 0}, {"1", 45}, {"!", 98}, {"-", 151}, {":", 204}, {"space", 257}},
       303},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = withSwap();
    state.symbols = c.symbols;
    const auto layout = layoutVirtualKeyboard(state, 500, c.embedded, c.bottomInset);
    for (const auto& [id, top] : c.tops) EXPECT_EQ(layout.find(id)->share.y, top) << id;
    EXPECT_EQ(layout.height, c.height);
  }
}

TEST(VirtualKeyboardLayout, the_accent_popup_sits_above_its_key_inside_the_overlay) {
  struct Case {
    const char* name;
    KitRect key;
    std::size_t accents;
    double overlayWidth;
    KitRect popup;
  };
  // The width is 40 per accent plus 8, so 4 accents give 168. Centred on a key whose middle is at
  // 120, the popup starts at 120 - 84 = 36, and its top is 200 - 48 - 6 = 146. At the right edge,
  // 600 - 4 - 168 = 428. When both edges cannot be kept, the left one wins.
  const std::vector<Case> cases = {
      {"centred over the key", {100, 200, 40, 48}, 4, 600, {36, 146, 168, 48}},
      {"kept 4 from the left edge", {0, 200, 40, 48}, 7, 600, {4, 146, 288, 48}},
      {"kept 4 from the right edge", {560, 200, 40, 48}, 4, 600, {428, 146, 168, 48}},
      {"never above 4", {100, 30, 40, 48}, 1, 600, {96, 4, 48, 48}},
      {"an overlay too narrow for it keeps its left edge", {100, 200, 40, 48}, 7, 200, {4, 146, 288, 48}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(accentPopupRect(c.key, c.accents, c.overlayWidth), c.popup);
  }
  const KitRect popup{36, 146, 168, 48};
  // Cells start 4 inside the popup, at 40, and are 40 wide. A cell includes its left edge but not
  // its right, so 80 falls in cell 1 and 200 is past the last one.
  const std::vector<std::pair<double, std::optional<std::size_t>>> cells = {
      {38, std::nullopt}, {40, 0}, {79.5, 0}, {80, 1}, {199.5, 3}, {200, std::nullopt}};
  for (const auto& [x, cell] : cells) EXPECT_EQ(accentCellAt(popup, 4, x, 170), cell) << x;
  // A height of 140 lies above the popup's top at 146, so no cell is hit although x is inside one.
  EXPECT_EQ(accentCellAt(popup, 4, 60, 140), std::nullopt);
}

}  // namespace
}  // namespace vessa

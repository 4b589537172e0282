/*
 * Builds the on-screen keyboard first as rows of keys and then as rectangles. The state picks the
 * page, labels, marks and swipe actions, and each row is split into a left and a right half. The
 * layout pass turns flex into width, either in equal units with a gap between the halves or as
 * shares of the full row. It must settle on wide or narrow before building the rows, because the
 * space key changes its half and flex with it. Accent popups are placed separately, and their hit
 * test uses the same cell rectangles that accentCellRect returns.
 */
#include "state/terminal/virtual_keyboard_layout.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/text/utf8.h"

namespace vessa {
namespace {

constexpr double kCharRowHeight = 48;
constexpr double kEdgeRowHeight = 40;
// The accent popup keeps this far inside the overlay, and this far above its key.
constexpr double kOverlayEdge = 4;
constexpr double kGapAboveKey = 6;

using Page = std::array<std::vector<std::string>, 4>;

// Rows count from 0 at the top. Row 0 also supplies the swipe digits of row 1, so the two must
// keep the same number of entries.
const Page& lettersPage() {
  static const Page page = {{
      {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"},
      {"q", "w", "e", "r", "t", "y", "u", "i", "o", "p"},
      {"a", "s", "d", "f", "g", "h", "j", "k", "l"},
      {"z", "x", "c", "v", "b", "n", "m"},
  }};
  return page;
}

const Page& symbolsPage() {
  static const Page page = {{
      {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"},
      {"!", "@", "#", "$", "%", "&", "*", "(", ")", "~"},
      {"-", "_", "=", "+", "[", "]", "{", "}", "|"},
      {":", ";", "\"", "'", "<", ">", "?", "/"},
  }};
  return page;
}

// The table is keyed by lowercase letters, so callers pass the base character and not the shifted
// label. A letter without accents gives an empty list.
std::vector<std::string> accentsOf(std::string_view letter) {
  static const std::vector<std::pair<std::string_view, std::vector<std::string>>> table = {
      {"a", {"à", "á", "â", "ä", "ã", "å", "æ"}},
      {"c", {"ç"}},
      {"e", {"è", "é", "ê", "ë"}},
      {"i", {"ì", "í", "î", "ï"}},
      {"n", {"ñ"}},
      {"o", {"ò", "ó", "ô", "ö", "õ", "ø", "œ"}},
      {"s", {"ß"}},
      {"u", {"ù", "ú", "û", "ü"}},
      {"y", {"ý", "ÿ"}},
  };
  for (const auto& [key, accents] : table) {
    if (key == letter) return accents;
  }
  return {};
}

bool contains(const std::vector<KbModifier>& set, KbModifier modifier) {
  return std::find(set.begin(), set.end(), modifier) != set.end();
}

KbKey labelKey(std::string id, std::string label, int flex, double height, KbAction tap, bool small = false) {
  KbKey key;
  key.id = std::move(id);
  // The name is copied before the label is moved from; iconKey does the same with its id.
  key.name = label;
  key.label = std::move(label);
  key.flex = flex;
  key.height = height;
  key.smallLabel = small;
  key.tap = std::move(tap);
  return key;
}

KbKey iconKey(std::string id, KbIcon icon, int flex, double height, KbAction tap) {
  KbKey key;
  key.name = id;
  key.id = std::move(id);
  key.icon = icon;
  key.flex = flex;
  key.height = height;
  key.tap = std::move(tap);
  return key;
}

KbKey modifierKey(const KbKeysState& state, KbModifier modifier) {
  const std::string name(kbModifierName(modifier));
  auto key = labelKey(name, name, 3, kEdgeRowHeight, KbAction::toggle(modifier), true);
  // Both flags may be set at once; look() then shows the key as locked.
  key.armed = contains(state.oneShot, modifier);
  key.locked = contains(state.locked, modifier);
  return key;
}

KbRow functionRow(const KbKeysState& state) {
  KbRow row;
  row.height = kEdgeRowHeight;
  row.left = {
      labelKey("esc", "esc", 3, kEdgeRowHeight, KbAction::sendKey("esc"), true),
      labelKey("tab", "tab", 3, kEdgeRowHeight, KbAction::sendKey("tab"), true),
      modifierKey(state, KbModifier::ctrl),
      modifierKey(state, KbModifier::alt),
  };
  row.right = {
      modifierKey(state, KbModifier::cmd),
      iconKey("up", KbIcon::arrowUp, 2, kEdgeRowHeight, KbAction::sendKey("up")),
      iconKey("down", KbIcon::arrowDown, 2, kEdgeRowHeight, KbAction::sendKey("down")),
      iconKey("left", KbIcon::arrowLeft, 2, kEdgeRowHeight, KbAction::sendKey("left")),
      iconKey("right", KbIcon::arrowRight, 2, kEdgeRowHeight, KbAction::sendKey("right")),
  };
  return row;
}

KbKey characterKey(const KbKeysState& state, const std::string& character, std::size_t rowIndex,
                   std::size_t position) {
  const bool letters = !state.symbols;
  // Shift changes only the label. The id and the typed character stay lowercase, so lookups by id
  // work the same in either case.
  auto key = labelKey(character, letters && state.shifted() ? upperCaseText(character) : character, 2,
                      kCharRowHeight, KbAction::typeChar(character));
  if (letters && rowIndex == 1) {
    // Position 0, q, gets 1 and position 9, p, gets 0.
    const auto& digit = lettersPage()[0][position];
    key.hintLabel = digit;
    key.swipe = KbAction::typeChar(digit);
  }
  if (state.longPressAccents && letters && !state.languageActive) {
    key.accents = accentsOf(character);
    // The stored accents stay lowercase; the flag tells shownAccents to convert them when they are
    // asked for.
    key.uppercaseAccents = !key.accents.empty() && state.shifted();
  }
  return key;
}

KbRow characterRow(const KbKeysState& state, std::size_t rowIndex) {
  const auto& characters = (state.symbols ? symbolsPage() : lettersPage())[rowIndex];
  KbRow row;
  row.height = kCharRowHeight;
  // An odd row gives its extra key to the right half: nine letters split into four and five, seven
  // into three and four.
  const std::size_t split = characters.size() / 2;
  // Added before the characters so that shift stands leftmost. The symbols page has no use for it,
  // and its row starts with a character.
  if (rowIndex == 3 && !state.symbols) {
    auto shift = iconKey("shift", state.shift == KbShift::lock ? KbIcon::capsLock : KbIcon::shift, 3,
                         kCharRowHeight, KbAction::of(KbAction::Kind::cycleShift));
    shift.armed = state.shift == KbShift::on;
    shift.locked = state.shift == KbShift::lock;
    row.left.push_back(std::move(shift));
  }
  for (std::size_t i = 0; i < characters.size(); ++i) {
    (i < split ? row.left : row.right).push_back(characterKey(state, characters[i], rowIndex, i));
  }
  // Unlike shift, backspace ends the last character row on both pages.
  if (rowIndex == 3) {
    auto backspace = iconKey("backspace", KbIcon::backspace, 3, kCharRowHeight, KbAction::sendKey("backspace"));
    backspace.hintIcon = KbIcon::clearAll;
    backspace.swipe = KbAction::of(KbAction::Kind::clearInput);
    row.right.push_back(std::move(backspace));
  }
  return row;
}

KbRow bottomRow(const KbKeysState& state, bool wide) {
  KbRow row;
  row.height = kEdgeRowHeight;
  if (state.swapKeyName) {
    auto swap = iconKey("swap", KbIcon::swap, 3, kEdgeRowHeight, KbAction::of(KbAction::Kind::swap));
    // Only the name follows the state; the id stays "swap", so lookups do not depend on the name.
    swap.name = *state.swapKeyName;
    swap.accentStyle = true;
    row.left.push_back(std::move(swap));
  }
  // The label shows the page that a tap leads to, not the one on display.
  row.left.push_back(labelKey("page", state.symbols ? "ABC" : "?123", 3, kEdgeRowHeight,
                              KbAction::of(KbAction::Kind::switchPage), true));
  row.left.push_back(labelKey(",", ",", 2, kEdgeRowHeight, KbAction::typeChar(",")));
  // With the halves apart, space leads the right half at flex 4, which makes 4 + 2 + 3 = 9 there.
  // In the narrow form it ends the left part at flex 8.
  auto space = labelKey("space", "space", wide ? 4 : 8, kEdgeRowHeight, KbAction::sendKey("space"));
  (wide ? row.right : row.left).push_back(std::move(space));
  row.right.push_back(labelKey(".", ".", 2, kEdgeRowHeight, KbAction::typeChar(".")));
  auto enter = iconKey("return", KbIcon::enter, 3, kEdgeRowHeight, KbAction::sendKey("enter"));
  enter.hintIcon = KbIcon::newLine;
  enter.swipe = KbAction::of(KbAction::Kind::newLine);
  row.right.push_back(std::move(enter));
  return row;
}

int flexOf(const std::vector<KbKey>& keys) {
  int total = 0;
  for (const auto& key : keys) total += key.flex;
  return total;
}

void place(KbLayout& layout, const KbKey& key, double x, double y, double width) {
  // The slot covers the key's whole share of the row, while the body is inset on both sides. A
  // slot narrower than two insets gets a body of zero width.
  KbPlacedKey placed{key, KitRect{x, y, width, key.height}, {}};
  placed.body = KitRect{x + kbKeyInset, y, std::max(0.0, width - 2 * kbKeyInset), key.height};
  layout.keys.push_back(std::move(placed));
}

}  // namespace

std::string_view kbModifierName(KbModifier modifier) {
  switch (modifier) {
    case KbModifier::ctrl: return "ctrl";
    case KbModifier::alt: return "alt";
    case KbModifier::cmd: return "cmd";
  }
  // Reached only by a value outside the enumerators.
  return "ctrl";
}

std::vector<std::string> KbKey::shownAccents() const {
  if (!uppercaseAccents) return accents;
  std::vector<std::string> shown;
  shown.reserve(accents.size());
  for (const auto& accent : accents) shown.push_back(upperCaseText(accent));
  return shown;
}

KbKeyLook KbKey::look() const {
  // The order sets the precedence: the accent style hides both modifier marks, and locked wins
  // over armed.
  if (accentStyle) return KbKeyLook::accent;
  if (locked) return KbKeyLook::locked;
  if (armed) return KbKeyLook::armed;
  return KbKeyLook::normal;
}

std::vector<KbRow> virtualKeyboardRows(const KbKeysState& state, bool wide) {
  std::vector<KbRow> rows;
  // Six rows on the symbols page: function keys, four of characters and the bottom row. The
  // letters page has five.
  rows.reserve(6);
  rows.push_back(functionRow(state));
  // The letters page reaches its digits through the hints of the row below.
  for (std::size_t row = state.symbols ? 0 : 1; row < 4; ++row) rows.push_back(characterRow(state, row));
  rows.push_back(bottomRow(state, wide));
  return rows;
}

std::optional<double> kbWideUnit(double rowWidth) {
  // An empty result means the narrow form, not an error.
  if (rowWidth < kbWideMinWidth) return std::nullopt;
  // The gap comes off before the width is divided into units. Past kbMaxUnit the keys stop growing
  // and the space between the halves takes the rest.
  return std::clamp((rowWidth - kbHalvesGap) / kbWideFlexTotal, 0.0, kbMaxUnit);
}

const KbPlacedKey* KbLayout::find(std::string_view id) const {
  for (const auto& placed : keys) {
    // The pointer leads into keys, so it is good only while the layout lives and keys is not
    // changed.
    if (placed.key.id == id) return &placed;
  }
  return nullptr;
}

KbLayout layoutVirtualKeyboard(const KbKeysState& state, double width, bool embedded, double bottomInset) {
  // A width smaller than the two margins gives an empty row rather than a negative one.
  const double rowWidth = std::max(0.0, width - 2 * kbSideMargin);
  KbLayout layout;
  layout.unit = kbWideUnit(rowWidth);
  layout.wide = layout.unit.has_value();
  const auto rows = virtualKeyboardRows(state, layout.wide);
  double y = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& row = rows[r];
    if (layout.wide) {
      // The left half from the left edge; a 48 gap and a flexible space put
      // the right half at the right edge.
      double x = kbSideMargin;
      for (const auto& key : row.left) {
        place(layout, key, x, y, key.flex * *layout.unit);
        x += key.flex * *layout.unit;
      }
      const double rightWidth = flexOf(row.right) * *layout.unit;
      // The gap is the least distance between the halves; any spare width adds to it, so the right
      // half ends at the row's right edge.
      x = std::max(x + kbHalvesGap, kbSideMargin + rowWidth - rightWidth);
      for (const auto& key : row.right) {
        place(layout, key, x, y, key.flex * *layout.unit);
        x += key.flex * *layout.unit;
      }
    } else {
      // The total is taken per row, so every row fills the width. The function row has flex 12 +
      // 11 = 23, so at a row width of 460 its flex 3 keys get 60 and its arrows 40.
      const int total = flexOf(row.left) + flexOf(row.right);
      double x = kbSideMargin;
      for (const auto* part : {&row.left, &row.right}) {
        for (const auto& key : *part) {
          const double share = total > 0 ? rowWidth * key.flex / total : 0;
          place(layout, key, x, y, share);
          x += share;
        }
      }
    }
    y += row.height;
    // Gaps stand only between rows; the bottom margin follows the last one.
    if (r + 1 < rows.size()) y += kbRowGap;
  }
  // The bottom inset counts only when the keyboard is not embedded.
  layout.height = y + (embedded ? kbEmbeddedBottomMargin : kbBottomMargin + bottomInset);
  return layout;
}

KitRect accentPopupRect(const KitRect& key, std::size_t accents, double overlayWidth) {
  const double width = static_cast<double>(accents) * kbAccentCellWidth + 2 * kbAccentPopupPadding;
  // A key at x 0 that is 40 wide, with a popup 200 wide, gives -80 here, which the left limit
  // turns into 4.
  const double centred = key.x + key.width / 2 - width / 2;
  // The left limit wins when the overlay cannot hold both.
  const double left = std::max(kOverlayEdge, std::min(centred, overlayWidth - kOverlayEdge - width));
  // For a key too near the top the popup is held at the overlay's edge, where it may overlap the
  // key.
  const double top = std::max(kOverlayEdge, key.y - kbAccentPopupHeight - kGapAboveKey);
  return KitRect{left, top, width, kbAccentPopupHeight};
}

KitRect accentCellRect(const KitRect& popup, std::size_t index) {
  // Padding applies only at the sides: a cell takes the popup's full height.
  return KitRect{popup.x + kbAccentPopupPadding + static_cast<double>(index) * kbAccentCellWidth, popup.y,
                 kbAccentCellWidth, kbAccentPopupHeight};
}

std::optional<std::size_t> accentCellAt(const KitRect& popup, std::size_t accents, double x, double y) {
  // The side padding belongs to no cell, so a point there selects nothing, like one outside the
  // popup.
  for (std::size_t i = 0; i < accents; ++i) {
    if (accentCellRect(popup, i).contains(x, y)) return i;
  }
  return std::nullopt;
}

}  // namespace vessa

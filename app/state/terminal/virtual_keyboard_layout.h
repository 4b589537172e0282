#pragma once

// The keys of the app's own keyboard for one state of it, and where they sit
// at a width: the function row, the character rows of the page and the
// bottom row, split in two halves on wide layouts. Sizes are logical pixels.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/kit/kit_paint.h"
#include "state/terminal/kb_palette.h"

namespace vessa {

enum class KbShift { off, on, lock };

// A sticky modifier; its name is the modifier name sent with a key.
enum class KbModifier { ctrl, alt, cmd };
std::string_view kbModifierName(KbModifier modifier);

enum class KbIcon {
  none,
  arrowUp,
  arrowDown,
  arrowLeft,
  arrowRight,
  shift,
  capsLock,
  backspace,
  clearAll,
  enter,
  newLine,
  swap,
};

// What a tap or a swipe of a key does.
struct KbAction {
  enum class Kind { none, typeChar, sendKey, toggleModifier, cycleShift, switchPage, swap, newLine, clearInput };
  Kind kind = Kind::none;
  // The character typed or the key name sent.
  std::string value;
  KbModifier modifier = KbModifier::ctrl;

  static KbAction typeChar(std::string character) { return {Kind::typeChar, std::move(character)}; }
  static KbAction sendKey(std::string name) { return {Kind::sendKey, std::move(name)}; }
  static KbAction toggle(KbModifier modifier) { return {Kind::toggleModifier, {}, modifier}; }
  static KbAction of(Kind kind) { return {kind, {}}; }

  bool operator==(const KbAction&) const = default;
};

struct KbKey {
  // Unique on the keyboard: the character of a character key, else the
  // key's role ("esc", "shift", "page", "space", "return", "swap" ...).
  std::string id;
  // What assistive technology reads and clicks by.
  std::string name;
  std::optional<std::string> label;
  KbIcon icon = KbIcon::none;
  int flex = 2;
  bool smallLabel = false;
  bool armed = false;
  bool locked = false;
  bool accentStyle = false;
  // Offered on a long press, in lower case; none for most keys.
  std::vector<std::string> accents;
  bool uppercaseAccents = false;
  double height = 48;
  std::optional<std::string> hintLabel;
  KbIcon hintIcon = KbIcon::none;
  KbAction tap;
  // Kind::none: the key follows no vertical drag.
  KbAction swipe;

  bool hasSwipe() const { return swipe.kind != KbAction::Kind::none; }
  bool hasHint() const { return hintLabel.has_value() || hintIcon != KbIcon::none; }
  // The accents as the popup shows and sends them.
  std::vector<std::string> shownAccents() const;
  KbKeyLook look() const;

  bool operator==(const KbKey&) const = default;
};

// One row, built as a left and a right part.
struct KbRow {
  std::vector<KbKey> left;
  std::vector<KbKey> right;
  double height = 48;

  bool operator==(const KbRow&) const = default;
};

// What the keys depend on.
struct KbKeysState {
  KbShift shift = KbShift::off;
  bool symbols = false;
  std::vector<KbModifier> oneShot;
  std::vector<KbModifier> locked;
  bool longPressAccents = true;
  bool languageActive = false;
  // Present when the keyboard has a swap key: its name.
  std::optional<std::string> swapKeyName;

  bool shifted() const { return shift != KbShift::off; }
};

// The rows from the top: function row, the page's character rows, bottom row.
std::vector<KbRow> virtualKeyboardRows(const KbKeysState& state, bool wide);

inline constexpr double kbSideMargin = 16;
inline constexpr double kbWideMinWidth = 640;
inline constexpr double kbHalvesGap = 48;
inline constexpr double kbWideFlexTotal = 23;
inline constexpr double kbMaxUnit = 30;
inline constexpr double kbRowGap = 5;
inline constexpr double kbKeyInset = 2;
inline constexpr double kbEmbeddedBottomMargin = 6;
inline constexpr double kbBottomMargin = 16;

// The width of one flex unit of a key for rows `rowWidth` wide; none in the
// narrow layout, below 640.
std::optional<double> kbWideUnit(double rowWidth);

struct KbPlacedKey {
  KbKey key;
  // The key's share of its row, and its visible body inside it.
  KitRect share;
  KitRect body;

  bool operator==(const KbPlacedKey&) const = default;
};

struct KbLayout {
  bool wide = false;
  std::optional<double> unit;
  std::vector<KbPlacedKey> keys;
  double height = 0;

  const KbPlacedKey* find(std::string_view id) const;
};

// The keys placed on a keyboard `width` wide, rows inside its side margins;
// `bottomInset` is the system's bottom safe area, kept clear below a
// keyboard that is not embedded.
KbLayout layoutVirtualKeyboard(const KbKeysState& state, double width, bool embedded, double bottomInset = 0);

inline constexpr double kbAccentCellWidth = 40;
inline constexpr double kbAccentPopupHeight = 48;
inline constexpr double kbAccentPopupPadding = 4;
inline constexpr double kbAccentPopupRadius = 8;

// The accent popup of a key at `key` (in the overlay's coordinates) offering
// `accents` accents, in an overlay `overlayWidth` wide: above the key and
// centred on it, kept 4 inside the overlay (at its left edge when the
// overlay is too narrow for both), never above 4.
KitRect accentPopupRect(const KitRect& key, std::size_t accents, double overlayWidth);
// The accent cell of a popup at `popup` under (x, y), if any.
std::optional<std::size_t> accentCellAt(const KitRect& popup, std::size_t accents, double x, double y);
KitRect accentCellRect(const KitRect& popup, std::size_t index);

}  // namespace vessa

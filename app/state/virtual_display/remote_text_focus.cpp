/*
 * Turns edits of a hidden text field and desktop key presses into text and key events for the
 * host. Commits, plain key presses and edits reported by the view meet in editingChanged, which
 * waits out a composition, sends what was committed and puts the field back to its rest value.
 * Shortcuts and other named keys bypass the field and go straight to onKey. Host focus and the
 * enabled flag decide whether the field asks for the keyboard, while visibility follows the focus
 * and inset the view reports back. An output may be left unset, as each is tested before its call.
 */
#include "state/virtual_display/remote_text_focus.h"

#include <array>
#include <cmath>
#include <string_view>

namespace vessa {
namespace {

constexpr std::string_view kZeroWidthSpace = "\xE2\x80\x8B";

// Counts without decoding: continuation bytes are skipped, and a lead byte counts one, or two from
// 0xF0 up, where UTF-16 needs a surrogate pair. The zero-width space's bytes E2 80 8B give 1.
// Expects valid UTF-8.
int utf16Length(std::string_view text) {
  int units = 0;
  for (const char byte : text) {
    const auto value = static_cast<unsigned char>(byte);
    if ((value & 0xC0) == 0x80) continue;
    units += value >= 0xF0 ? 2 : 1;
  }
  return units;
}

// Picks one to four bytes by range: 0xE9 falls below 0x800 and becomes C3 A9. The argument must be
// a valid code point.
std::string utf8Of(std::uint32_t character) {
  std::string out;
  if (character < 0x80) {
    out += static_cast<char>(character);
  } else if (character < 0x800) {
    out += static_cast<char>(0xC0 | (character >> 6));
    out += static_cast<char>(0x80 | (character & 0x3F));
  } else if (character < 0x10000) {
    out += static_cast<char>(0xE0 | (character >> 12));
    out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (character & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (character >> 18));
    out += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (character & 0x3F));
  }
  return out;
}

struct NamedKey {
  std::string_view gdkName;
  std::string_view hostName;
};

// GDK's key names on the left, the host's on the right.
constexpr std::array<NamedKey, 24> kNamedKeys{{
    {"Return", "enter"},      {"KP_Enter", "enter"},   {"ISO_Enter", "enter"},   {"BackSpace", "backspace"},
    {"Escape", "esc"},        {"Tab", "tab"},          {"ISO_Left_Tab", "tab"},  {"KP_Tab", "tab"},
    {"Delete", "delete"},     {"KP_Delete", "delete"}, {"Up", "up"},             {"Down", "down"},
    {"Left", "left"},         {"Right", "right"},      {"KP_Up", "up"},          {"KP_Down", "down"},
    {"KP_Left", "left"},      {"KP_Right", "right"},   {"Home", "home"},         {"End", "end"},
    {"Page_Up", "pageup"},    {"Page_Down", "pagedown"}, {"KP_Page_Up", "pageup"}, {"KP_Page_Down", "pagedown"},
}};

// An empty result means the key has no name for the host, and desktopKeyAction then falls back to
// the character.
std::string hostKeyName(std::string_view gdkName) {
  for (const auto& key : kNamedKeys) {
    if (key.gdkName == gdkName) return std::string(key.hostName);
  }
  // The length test leaves the plain letter F to be typed as text. F12 gives 12 and "f12"; F13
  // fails the range below and has no name.
  if (gdkName.size() >= 2 && gdkName.size() <= 3 && gdkName.front() == 'F') {
    int number = 0;
    for (const char digit : gdkName.substr(1)) {
      if (digit < '0' || digit > '9') return {};
      number = number * 10 + (digit - '0');
    }
    if (number >= 1 && number <= 12) return "f" + std::to_string(number);
  }
  return {};
}

// The order is fixed because DesktopKeyAction compares its modifiers as a list.
std::vector<std::string> modsOf(const DesktopKeyPress& press) {
  std::vector<std::string> mods;
  if (press.control) mods.emplace_back("ctrl");
  if (press.alt) mods.emplace_back("alt");
  if (press.shift) mods.emplace_back("shift");
  if (press.super) mods.emplace_back("cmd");
  return mods;
}

// Refuses control characters, DEL and the range 0x80 to 0x9F. The 0 that stands for no character
// fails the first test.
bool printable(std::uint32_t character) {
  return character >= 0x20 && character != 0x7F && !(character >= 0x80 && character < 0xA0);
}

}  // namespace

RemoteTextFieldSettings remoteTextFieldSettings(const VdTextFocus& focus) {
  RemoteTextFieldSettings settings;
  if (focus.multiline) {
    settings.keyboardType = RemoteKeyboardType::multiline;
    settings.inputAction = RemoteInputAction::newLine;
    settings.maximumLines = 0;
  }
  // Comes after the multiline branch so that a secure field ends with one line even when it is
  // multiline too.
  if (focus.secure) {
    settings.maximumLines = 1;
    settings.obscured = true;
    settings.suggestions = false;
  }
  return settings;
}

// The caret stands behind the space, at 1, so that a backspace has something to delete.
RemoteTextFieldValue remoteTextFieldSentinel() { return {std::string(kZeroWidthSpace), 1, -1, -1}; }

DesktopKeyAction desktopKeyAction(const DesktopKeyPress& press) {
  // Names are looked up first, so a key in the table keeps its name and modifiers whatever
  // character it carries.
  if (const std::string name = hostKeyName(press.keyName); !name.empty()) {
    return {DesktopKeyAction::Kind::key, name, modsOf(press)};
  }
  if (!printable(press.character)) return {};
  if (press.control || press.alt || press.super) {
    // Shift is sent as a modifier, so the key is the unshifted letter.
    std::uint32_t character = press.character;
    // Ctrl+Shift+A arrives as 65 and leaves as "a" with ctrl and shift. Letters outside ASCII pass
    // unchanged.
    if (character >= 'A' && character <= 'Z') character += 'a' - 'A';
    return {DesktopKeyAction::Kind::key, character == ' ' ? std::string("space") : utf8Of(character), modsOf(press)};
  }
  return {DesktopKeyAction::Kind::text, utf8Of(press.character), {}};
}

RemoteSystemIme::RemoteSystemIme(RemoteSystemImeOutputs outputs)
    : outputs_(std::move(outputs)), value_(remoteTextFieldSentinel()) {}

void RemoteSystemIme::setTextFocus(const VdTextFocus& focus) {
  // Following an unchanged focus again would reset the field and lose a composition in progress.
  if (focus == focus_) return;
  focus_ = focus;
  syncFocus();
}

void RemoteSystemIme::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  syncFocus();
}

void RemoteSystemIme::syncFocus() {
  if (enabled_ && focus_.active) {
    resetField();
    // This is only a request: focused_ changes when the view answers through focusChanged.
    if (outputs_.takeFocus) outputs_.takeFocus();
    return;
  }
  // Read before the release, since the view may report the loss from inside releaseFocus and clear
  // focused_, and the hide request would then be skipped.
  const bool hadFocus = focused_;
  if (hadFocus && outputs_.releaseFocus) outputs_.releaseFocus();
  setVisible(false);
  if (hadFocus && outputs_.onPlatformRequest) outputs_.onPlatformRequest("TextInput.hide");
}

void RemoteSystemIme::focusChanged(bool focused) {
  focused_ = focused;
  // Gaining focus shows nothing yet; visibility waits for an inset from metricsChanged.
  if (!focused) setVisible(false);
}

void RemoteSystemIme::metricsChanged(double bottomInset) {
  // NaN counts as an open keyboard and, failing the comparison below, never hides one. A positive
  // inset without focus changes nothing.
  if ((bottomInset > 0 || std::isnan(bottomInset)) && focused_) {
    setVisible(true);
  } else if (bottomInset <= 0) {
    setVisible(false);
  }
}

void RemoteSystemIme::editingChanged(const RemoteTextFieldValue& value) {
  // Showing the rest value can make the view report it back from inside showValue; that echo is
  // not typing.
  if (resetting_) return;
  value_ = value;
  // The input method is still composing: only its commit counts.
  if (value.composingStart >= 0 && value.composingEnd >= 0 && value.composingStart != value.composingEnd) return;
  // The field is at rest, as after a cancelled composition, so there is nothing to send.
  if (value.text == kZeroWidthSpace) return;
  // Even the zero-width space is gone, which only a deletion can do.
  if (value.text.empty()) {
    if (outputs_.onKey) outputs_.onKey("backspace", {});
  } else {
    std::string committed = value.text;
    // The space is searched for because text may have been inserted before it as well as after it.
    if (const auto at = committed.find(kZeroWidthSpace); at != std::string::npos) {
      committed.erase(at, kZeroWidthSpace.size());
    }
    sendCommitted(committed);
  }
  resetField();
}

void RemoteSystemIme::submitted() {
  if (outputs_.onKey) outputs_.onKey("enter", {});
  resetField();
}

void RemoteSystemIme::pictureClicked() {
  if (enabled_ && !focused_ && outputs_.takeFocus) outputs_.takeFocus();
}

// Builds the value a composing field would hold. "ab" gives caret 3 and the range 1 to 3, which
// editingChanged only stores; an empty preedit gives the rest value and sends nothing.
void RemoteSystemIme::preeditChanged(const std::string& preedit) {
  RemoteTextFieldValue composing = remoteTextFieldSentinel();
  composing.text += preedit;
  composing.caret = utf16Length(composing.text);
  if (!preedit.empty()) {
    composing.composingStart = 1;
    composing.composingEnd = composing.caret;
  }
  editingChanged(composing);
}

void RemoteSystemIme::committed(const std::string& text) {
  RemoteTextFieldValue value = remoteTextFieldSentinel();
  value.text += text;
  value.caret = utf16Length(value.text);
  // Without a composing range the text is sent at once; empty text equals the rest value and is
  // dropped.
  editingChanged(value);
}

bool RemoteSystemIme::keyPressed(const DesktopKeyPress& press) {
  const DesktopKeyAction action = desktopKeyAction(press);
  switch (action.kind) {
    case DesktopKeyAction::Kind::none:
      return false;
    case DesktopKeyAction::Kind::text:
      committed(action.value);
      return true;
    case DesktopKeyAction::Kind::key:
      break;
  }
  // Plain Return and BackSpace are edits of the field, as a touch keyboard's are.
  if (action.mods.empty() && action.value == "enter") {
    if (focus_.multiline) {
      // sendCommitted turns the line feed into the enter key.
      committed("\n");
    } else {
      submitted();
    }
    return true;
  }
  if (action.mods.empty() && action.value == "backspace") {
    // The empty value is what editingChanged reads as a backspace.
    editingChanged({"", 0, -1, -1});
    return true;
  }
  // Enter and backspace with a modifier land here too, so Shift+Return goes out as enter with
  // shift.
  if (outputs_.onKey) outputs_.onKey(action.value, action.mods);
  return true;
}

// Sends lines as text and line feeds as enter: "a\r\nb" becomes text "a", enter, text "b". Empty
// lines send only their enter.
void RemoteSystemIme::sendCommitted(const std::string& text) {
  std::string_view rest = text;
  while (true) {
    const auto lineFeed = rest.find('\n');
    std::string_view line = rest.substr(0, lineFeed);
    // Pasted text from other systems ends its lines with CR LF; the CR would type a second Return.
    if (lineFeed != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && outputs_.onText) outputs_.onText(std::string(line));
    if (lineFeed == std::string_view::npos) return;
    if (outputs_.onKey) outputs_.onKey("enter", {});
    rest.remove_prefix(lineFeed + 1);
  }
}

void RemoteSystemIme::resetField() {
  resetting_ = true;
  // Stored before showValue, so a view that reads value() in the callback sees the rest value.
  value_ = remoteTextFieldSentinel();
  if (outputs_.showValue) outputs_.showValue(value_);
  resetting_ = false;
}

void RemoteSystemIme::setVisible(bool visible) {
  // Repeated reports of the same state stay silent, so listeners hear changes only.
  if (visible == visible_) return;
  visible_ = visible;
  if (outputs_.onVisibilityChanged) outputs_.onVisibilityChanged(visible);
}

}  // namespace vessa

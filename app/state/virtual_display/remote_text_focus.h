#pragma once

// The invisible local text field that stands for the host's focused text
// field: whatever is committed into it goes to the host as text and keys and
// the field is emptied again at once, so it never holds the host's text (nor
// a password). On the desktop it also turns key presses into the host's key
// names. The view owns a GtkEntry-like field and mirrors this model.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "state/virtual_display/virtual_display_session.h"

namespace vessa {

enum class RemoteKeyboardType { text, multiline };
enum class RemoteInputAction { done, newLine };

// How the hidden field is configured for the host's focused field.
struct RemoteTextFieldSettings {
  int maximumLines = 1;  // 0: unlimited
  RemoteKeyboardType keyboardType = RemoteKeyboardType::text;
  RemoteInputAction inputAction = RemoteInputAction::done;
  bool obscured = false;
  bool suggestions = true;  // autocorrect, suggestions and learning together
  bool operator==(const RemoteTextFieldSettings&) const = default;
};

RemoteTextFieldSettings remoteTextFieldSettings(const VdTextFocus& focus);

// The field's value; offsets in UTF-16 code units, -1 when there is no
// composing range.
struct RemoteTextFieldValue {
  std::string text;
  int caret = 0;
  int composingStart = -1;
  int composingEnd = -1;
  bool operator==(const RemoteTextFieldValue&) const = default;
};

// The rest value: one zero-width space, so that a backspace on the
// apparently empty field is still an edit.
RemoteTextFieldValue remoteTextFieldSentinel();

// A key press as GDK reports it: gdk_keyval_name, gdk_keyval_to_unicode
// (0 when none) and the modifier state.
struct DesktopKeyPress {
  std::string keyName;
  std::uint32_t character = 0;
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool super = false;
};

// What a key press becomes for the host.
struct DesktopKeyAction {
  enum class Kind { none, key, text };
  Kind kind = Kind::none;
  std::string value;  // key name or text
  std::vector<std::string> mods;
  bool operator==(const DesktopKeyAction&) const = default;
};

// Named keys keep their modifiers; a printable key held with Ctrl, Alt or
// Super is a shortcut for the host; other printable keys are text.
DesktopKeyAction desktopKeyAction(const DesktopKeyPress& press);

struct RemoteSystemImeOutputs {
  std::function<void(const std::string&)> onText;
  std::function<void(const std::string&, const std::vector<std::string>&)> onKey;
  std::function<void(bool)> onVisibilityChanged;
  // The view's field: take or give up the keyboard focus, show a value.
  std::function<void()> takeFocus;
  std::function<void()> releaseFocus;
  std::function<void(const RemoteTextFieldValue&)> showValue;
  // A request to the platform's text input, "TextInput.hide".
  std::function<void(const std::string&)> onPlatformRequest;
};

class RemoteSystemIme {
 public:
  explicit RemoteSystemIme(RemoteSystemImeOutputs outputs);

  // Each change follows the host's focus again; the settings follow too.
  void setTextFocus(const VdTextFocus& focus);
  // False while the screen's own on-screen keyboard is open.
  void setEnabled(bool enabled);
  void syncFocus();

  const VdTextFocus& textFocus() const { return focus_; }
  RemoteTextFieldSettings settings() const { return remoteTextFieldSettings(focus_); }
  const RemoteTextFieldValue& value() const { return value_; }
  bool hasFocus() const { return focused_; }
  bool keyboardVisible() const { return visible_; }

  // Reports from the view's field.
  void focusChanged(bool focused);
  void metricsChanged(double bottomInset);
  void editingChanged(const RemoteTextFieldValue& value);
  void submitted();

  // Desktop typing. A click into the picture gives the field the keyboard.
  void pictureClicked();
  // The input method's composition in progress, then its commit.
  void preeditChanged(const std::string& preedit);
  void committed(const std::string& text);
  // True when the press was sent, so the frame's shortcuts must not see it.
  bool keyPressed(const DesktopKeyPress& press);

 private:
  void sendCommitted(const std::string& text);
  void resetField();
  void setVisible(bool visible);

  RemoteSystemImeOutputs outputs_;
  VdTextFocus focus_;
  bool enabled_ = true;
  RemoteTextFieldValue value_;
  bool resetting_ = false;
  bool focused_ = false;
  bool visible_ = false;
};

}  // namespace vessa

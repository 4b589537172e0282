#include "virtual_display/vd_input_injection.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vessa::runner {
namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kRemoteDesktopInterface[] = "org.freedesktop.portal.RemoteDesktop";

// Linux input event codes of the portal's pointer buttons.
constexpr gint32 kLeftButtonCode = 0x110;
constexpr gint32 kRightButtonCode = 0x111;

// One XTest wheel click stands for this much of the viewer's scroll distance.
constexpr double kScrollStep = 40;
constexpr double kMostScrollClicks = 20;

// A keycode bound for a character the keymap lacks stays bound this long:
// a client reads the new mapping only when it handles the key event, and
// one that handled it after an immediate restore would read nothing.
constexpr guint kSpareRestoreDelayMs = 250;

// --- The control call's arguments, with their lenient rules.

const engine::Value& argument(const engine::Value& arguments, std::string_view key) {
  static const engine::Value none;
  const auto* map = arguments.getIf<engine::ValueMap>();
  return map != nullptr ? (*map)[key] : none;
}

double distanceArgument(const engine::Value& arguments, std::string_view key) {
  const engine::Value& value = argument(arguments, key);
  if (const auto* number = value.getIf<double>()) return *number;
  if (const auto* number = value.getIf<std::int64_t>()) return static_cast<double>(*number);
  return 0;
}

std::string stringArgument(const engine::Value& arguments, std::string_view key) {
  const auto* text = argument(arguments, key).getIf<std::string>();
  return text != nullptr ? *text : std::string();
}

bool boolArgument(const engine::Value& arguments, std::string_view key) {
  const auto* flag = argument(arguments, key).getIf<bool>();
  return flag != nullptr && *flag;
}

double unitFraction(double value) { return std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0); }

// --- The portal path.

bool portalReady(const PluginState& state) { return state.portal.bus && !state.portal.session.empty(); }

// Sent without waiting for the reply; a failed notification is dropped.
void notifyPortal(PluginState& state, const char* method, GVariant* parameters) {
  g_dbus_connection_call(state.portal.bus.get(), kPortalName, kPortalPath, kRemoteDesktopInterface, method,
                         parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void emptyOptions(GVariantBuilder& options) { g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT); }

void portalKeysym(PluginState& state, gint32 keysym, bool pressed) {
  if (!portalReady(state)) return;
  GVariantBuilder options;
  emptyOptions(options);
  notifyPortal(state, "NotifyKeyboardKeysym",
               g_variant_new("(oa{sv}iu)", state.portal.session.c_str(), &options, keysym, pressed ? 1u : 0u));
}

// --- Which path: a portal capture, else XTest on the captured display.

Display* xtestDisplay(const PluginState& state) {
  return state.capture.isPortal ? nullptr : state.xDisplay.get();
}

void flush(PluginState& state) {
  if (Display* display = xtestDisplay(state)) XFlush(display);
}

void movePointer(PluginState& state, double x, double y) {
  x = unitFraction(x);
  y = unitFraction(y);
  const CaptureTarget& capture = state.capture;
  if (capture.isPortal) {
    if (!portalReady(state)) return;
    GVariantBuilder options;
    emptyOptions(options);
    notifyPortal(state, "NotifyPointerMotionAbsolute",
                 g_variant_new("(oa{sv}udd)", state.portal.session.c_str(), &options, state.portal.nodeId,
                               capture.width * x, capture.height * y));
    return;
  }
  if (Display* display = xtestDisplay(state)) {
    XTestFakeMotionEvent(display, DefaultScreen(display), capture.x + static_cast<int>(capture.pixelWidth * x),
                         capture.y + static_cast<int>(capture.pixelHeight * y), CurrentTime);
  }
}

void clickButton(PluginState& state, bool right, bool pressed) {
  if (state.capture.isPortal) {
    if (!portalReady(state)) return;
    GVariantBuilder options;
    emptyOptions(options);
    notifyPortal(state, "NotifyPointerButton",
                 g_variant_new("(oa{sv}iu)", state.portal.session.c_str(), &options,
                               right ? kRightButtonCode : kLeftButtonCode, pressed ? 1u : 0u));
    return;
  }
  if (Display* display = xtestDisplay(state)) XTestFakeButtonEvent(display, right ? 3 : 1, pressed, CurrentTime);
}

// Keysym 0 is no key.
void pressKey(PluginState& state, KeySym keysym, bool pressed) {
  if (keysym == NoSymbol) return;
  if (state.capture.isPortal) {
    portalKeysym(state, static_cast<gint32>(keysym), pressed);
    return;
  }
  Display* display = xtestDisplay(state);
  if (display == nullptr) return;
  const KeyCode code = XKeysymToKeycode(display, keysym);
  if (code != 0) XTestFakeKeyEvent(display, code, pressed, CurrentTime);
}

void wheelClicks(Display* display, double distance, unsigned positiveButton, unsigned negativeButton) {
  if (!(std::fabs(distance) >= 1)) return;
  const double clicks = std::clamp(std::trunc(std::fabs(distance) / kScrollStep), 1.0, kMostScrollClicks);
  const unsigned button = distance > 0 ? positiveButton : negativeButton;
  for (int click = 0; click < static_cast<int>(clicks); ++click) {
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
  }
}

// --- Key names.

struct NamedKey {
  std::string_view name;
  KeySym keysym;
};
constexpr NamedKey kNamedKeys[] = {
    {"enter", XK_Return}, {"esc", XK_Escape}, {"tab", XK_Tab},     {"backspace", XK_BackSpace},
    {"delete", XK_Delete}, {"up", XK_Up},      {"down", XK_Down},   {"left", XK_Left},
    {"right", XK_Right},   {"home", XK_Home},  {"end", XK_End},     {"pageup", XK_Prior},
    {"pagedown", XK_Next}, {"space", XK_space},
};

KeySym keysymOfName(const std::string& name) {
  if (name.size() == 1) {
    // Xlib names punctuation by word ("greater"), so ">" finds nothing by
    // name; a printable ASCII character is its own keysym.
    const KeySym named = XStringToKeysym(name.c_str());
    if (named != NoSymbol) return named;
    const auto byte = static_cast<unsigned char>(name.front());
    return byte >= 0x20 && byte < 0x7f ? static_cast<KeySym>(byte) : NoSymbol;
  }
  for (const auto& key : kNamedKeys) {
    if (key.name == name) return key.keysym;
  }
  // "f" and leading digits: "f01" is F1, "f2x" F2.
  if (name.size() > 1 && name.front() == 'f') {
    int number = 0;
    std::size_t at = 1;
    for (; at < name.size() && g_ascii_isdigit(name[at]) && number <= 12; ++at) number = number * 10 + (name[at] - '0');
    if (at > 1 && number >= 1 && number <= 12) return XK_F1 + (number - 1);
  }
  return NoSymbol;
}

KeySym modifierOfName(const std::string& name) {
  if (name == "cmd") return XK_Super_L;
  if (name == "ctrl") return XK_Control_L;
  if (name == "alt") return XK_Alt_L;
  if (name == "shift") return XK_Shift_L;
  return NoSymbol;
}

// --- Text as key strokes on the captured X display.

// The keysym a character types: Latin-1 is its own, the rest the Unicode range.
KeySym keysymOfCharacter(gunichar character) {
  if (character == '\n' || character == '\r') return XK_Return;
  if (character == '\t') return XK_Tab;
  if (character < 0x20 || (character >= 0x7F && character < 0xA0)) return NoSymbol;
  return character < 0x100 ? character : 0x1000000 + character;
}

// Keycodes bound for the characters of one `text` call, unbound again on a
// connection of their own, so the restore does not depend on the capture's.
struct SpareBindings {
  XDisplayPtr display;
  std::vector<KeyCode> codes;
};

void restoreSoon(std::unique_ptr<SpareBindings> bindings) {
  g_timeout_add(
      kSpareRestoreDelayMs,
      [](gpointer data) {
        std::unique_ptr<SpareBindings> owned(static_cast<SpareBindings*>(data));
        KeySym none = NoSymbol;
        for (KeyCode code : owned->codes) XChangeKeyboardMapping(owned->display.get(), code, 1, &none, 1);
        XSync(owned->display.get(), False);
        return G_SOURCE_REMOVE;
      },
      bindings.release());
}

class KeyboardTyping {
 public:
  explicit KeyboardTyping(Display* display) : display_(display) {
    XDisplayKeycodes(display, &minCode_, &maxCode_);
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(minCode_), maxCode_ - minCode_ + 1, &perCode_);
    if (map != nullptr) {
      keymap_.assign(map, map + static_cast<std::size_t>(maxCode_ - minCode_ + 1) * perCode_);
      XFree(map);
    }
    shift_ = codeAtFirstLevel(XK_Shift_L);
    levelThree_ = codeAtFirstLevel(XK_ISO_Level3_Shift);
  }

  ~KeyboardTyping() {
    if (bindings_ && !bindings_->codes.empty()) restoreSoon(std::move(bindings_));
  }
  KeyboardTyping(const KeyboardTyping&) = delete;
  KeyboardTyping& operator=(const KeyboardTyping&) = delete;

  void type(KeySym keysym) {
    auto stroke = find(keysym);
    if (!stroke) stroke = bindSpare(keysym);
    if (!stroke) return;
    if (stroke->shift) XTestFakeKeyEvent(display_, shift_, True, CurrentTime);
    if (stroke->levelThree) XTestFakeKeyEvent(display_, levelThree_, True, CurrentTime);
    XTestFakeKeyEvent(display_, stroke->code, True, CurrentTime);
    XTestFakeKeyEvent(display_, stroke->code, False, CurrentTime);
    if (stroke->levelThree) XTestFakeKeyEvent(display_, levelThree_, False, CurrentTime);
    if (stroke->shift) XTestFakeKeyEvent(display_, shift_, False, CurrentTime);
  }

 private:
  struct Stroke {
    KeyCode code;
    bool shift;
    bool levelThree;
  };

  KeySym at(int code, int column) const {
    if (column >= perCode_) return NoSymbol;
    return keymap_[static_cast<std::size_t>(code - minCode_) * perCode_ + column];
  }

  KeyCode codeAtFirstLevel(KeySym keysym) const {
    for (int code = minCode_; code <= maxCode_ && !keymap_.empty(); ++code) {
      if (at(code, 0) == keysym) return static_cast<KeyCode>(code);
    }
    return 0;
  }

  // The core map's columns of the first group: plain, Shift, level three,
  // level three with Shift; the plainest stroke wins.
  std::optional<Stroke> find(KeySym keysym) const {
    struct Level {
      int column;
      bool shift;
      bool levelThree;
    };
    static constexpr Level levels[] = {{0, false, false}, {1, true, false}, {4, false, true}, {5, true, true}};
    if (keymap_.empty()) return std::nullopt;
    for (const Level& level : levels) {
      if ((level.shift && shift_ == 0) || (level.levelThree && levelThree_ == 0)) continue;
      for (int code = minCode_; code <= maxCode_; ++code) {
        if (at(code, level.column) == keysym) return Stroke{static_cast<KeyCode>(code), level.shift, level.levelThree};
      }
    }
    return std::nullopt;
  }

  std::optional<Stroke> bindSpare(KeySym keysym) {
    if (keymap_.empty()) return std::nullopt;
    int spare = 0;
    for (int code = maxCode_; code >= minCode_ && spare == 0; --code) {
      bool empty = true;
      for (int column = 0; column < perCode_ && empty; ++column) empty = at(code, column) == NoSymbol;
      if (empty) spare = code;
    }
    if (spare == 0) return std::nullopt;
    if (!bindings_) {
      bindings_ = std::make_unique<SpareBindings>();
      bindings_->display.reset(XOpenDisplay(DisplayString(display_)));
    }
    if (!bindings_->display) return std::nullopt;
    XChangeKeyboardMapping(bindings_->display.get(), spare, 1, &keysym, 1);
    // The server must hold the mapping before the key event arrives.
    XSync(bindings_->display.get(), False);
    bindings_->codes.push_back(static_cast<KeyCode>(spare));
    keymap_[static_cast<std::size_t>(spare - minCode_) * perCode_] = keysym;
    return Stroke{static_cast<KeyCode>(spare), false, false};
  }

  Display* display_;
  int minCode_ = 0;
  int maxCode_ = 0;
  int perCode_ = 0;
  std::vector<KeySym> keymap_;
  KeyCode shift_ = 0;
  KeyCode levelThree_ = 0;
  std::unique_ptr<SpareBindings> bindings_;
};

}  // namespace

void injectPointer(PluginState& state, const engine::Value& arguments) {
  movePointer(state, distanceArgument(arguments, "x"), distanceArgument(arguments, "y"));
  const std::string kind = stringArgument(arguments, "kind");
  if (kind == "down") {
    clickButton(state, false, true);
  } else if (kind == "up") {
    clickButton(state, false, false);
  } else if (kind == "rdown") {
    clickButton(state, true, true);
  } else if (kind == "rup") {
    clickButton(state, true, false);
  } else if (kind == "click" || kind == "rclick") {
    clickButton(state, kind == "rclick", true);
    clickButton(state, kind == "rclick", false);
  }
  flush(state);
}

void injectScroll(PluginState& state, const engine::Value& arguments) {
  movePointer(state, distanceArgument(arguments, "x"), distanceArgument(arguments, "y"));
  const double dx = distanceArgument(arguments, "dx");
  const double dy = distanceArgument(arguments, "dy");
  if (state.capture.isPortal) {
    if (!portalReady(state)) return;
    GVariantBuilder options;
    emptyOptions(options);
    if (boolArgument(arguments, "finish")) {
      g_variant_builder_add(&options, "{sv}", "finish", g_variant_new_boolean(TRUE));
    }
    // The portal's axis runs the other way from the viewer's.
    notifyPortal(state, "NotifyPointerAxis",
                 g_variant_new("(oa{sv}dd)", state.portal.session.c_str(), &options, -dx, -dy));
    return;
  }
  Display* display = xtestDisplay(state);
  if (display == nullptr) return;
  wheelClicks(display, dy, 4, 5);
  wheelClicks(display, dx, 6, 7);
  XFlush(display);
}

void injectText(PluginState& state, const engine::Value& arguments) {
  const std::string text = stringArgument(arguments, "s");
  if (text.empty() || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return;
  const char* end = text.data() + text.size();
  if (state.capture.isPortal) {
    for (const char* at = text.data(); at < end; at = g_utf8_next_char(at)) {
      const gunichar character = g_utf8_get_char(at);
      const gint32 keysym = static_cast<gint32>(character < 0x100 ? character : 0x1000000 + character);
      portalKeysym(state, keysym, true);
      portalKeysym(state, keysym, false);
    }
    return;
  }
  Display* display = xtestDisplay(state);
  if (display == nullptr) return;
  {
    KeyboardTyping typing(display);
    for (const char* at = text.data(); at < end; at = g_utf8_next_char(at)) {
      const KeySym keysym = keysymOfCharacter(g_utf8_get_char(at));
      if (keysym != NoSymbol) typing.type(keysym);
    }
  }
  XFlush(display);
}

void injectKey(PluginState& state, const engine::Value& arguments) {
  if (!state.capture.isPortal && !state.xDisplay) return;
  std::vector<KeySym> modifiers;
  if (const auto* mods = argument(arguments, "mods").getIf<engine::ValueList>()) {
    for (const auto& mod : *mods) {
      const auto* name = mod.getIf<std::string>();
      const KeySym modifier = name != nullptr ? modifierOfName(*name) : NoSymbol;
      if (modifier != NoSymbol) modifiers.push_back(modifier);
    }
  }
  for (KeySym modifier : modifiers) pressKey(state, modifier, true);
  const KeySym key = keysymOfName(stringArgument(arguments, "k"));
  pressKey(state, key, true);
  pressKey(state, key, false);
  for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier) pressKey(state, *modifier, false);
  flush(state);
}

}  // namespace vessa::runner

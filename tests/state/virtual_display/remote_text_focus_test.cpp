#include "state/virtual_display/remote_text_focus.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vessa {
namespace {

const std::string kSentinel = "\xE2\x80\x8B";

// Stands for the view's field: it takes and gives up focus when asked, and,
// like a GtkEntry whose text is set, reports the value the model shows as
// two edits: the old text deleted, then the new one inserted.
struct Field {
  Field() {
    ime = std::make_unique<RemoteSystemIme>(RemoteSystemImeOutputs{
        .onText = [this](const std::string& text) { sent.push_back("text " + text); },
        .onKey =
            [this](const std::string& name, const std::vector<std::string>& mods) {
              std::string line = "key " + name;
              for (const auto& mod : mods) line += (&mod == &mods.front() ? " [" : ",") + mod;
              if (!mods.empty()) line += "]";
              sent.push_back(line);
            },
        .onVisibilityChanged = [this](bool visible) { sent.push_back(visible ? "shown" : "hidden"); },
        .takeFocus =
            [this] {
              sent.push_back("focus");
              ime->focusChanged(true);
            },
        .releaseFocus =
            [this] {
              sent.push_back("unfocus");
              ime->focusChanged(false);
            },
        .showValue =
            [this](const RemoteTextFieldValue& value) {
              ime->editingChanged({"", 0});
              ime->editingChanged(value);
            },
        .onPlatformRequest = [this](const std::string& request) { sent.push_back(request); },
    });
  }
  std::unique_ptr<RemoteSystemIme> ime;
  std::vector<std::string> sent;
};

DesktopKeyPress key(std::string name, std::uint32_t character = 0) { return {std::move(name), character}; }
DesktopKeyPress ctrl(DesktopKeyPress press) {
  press.control = true;
  return press;
}
DesktopKeyPress shift(DesktopKeyPress press) {
  press.shift = true;
  return press;
}
DesktopKeyPress super(DesktopKeyPress press) {
  press.super = true;
  return press;
}

TEST(RemoteSystemIme, desktop_typing_reaches_the_host_once_and_leaves_the_field_empty) {
  const VdTextFocus none;
  const VdTextFocus multiline{.active = true, .multiline = true};
  const struct {
    const char* name;
    VdTextFocus focus;
    std::function<void(RemoteSystemIme&)> input;
    std::vector<std::string> sent;
  } cases[] = {
      {"a letter", none, [](auto& ime) { ime.keyPressed(key("a", 'a')); }, {"text a"}},
      {"Shift+a", none, [](auto& ime) { ime.keyPressed(shift(key("A", 'A'))); }, {"text A"}},
      {"é through compose: nothing while composing, then the commit once", none,
       [](auto& ime) {
         ime.preeditChanged("\xC2\xB4");
         ime.preeditChanged("\xC3\xA9");
         ime.preeditChanged("");
         ime.committed("\xC3\xA9");
       },
       {"text \xC3\xA9"}},
      {"Return in a single-line field", none, [](auto& ime) { ime.keyPressed(key("Return")); }, {"key enter"}},
      {"Return in a multiline field is one enter", multiline, [](auto& ime) { ime.keyPressed(key("Return")); },
       {"focus", "key enter"}},
      {"BackSpace on the empty field", none, [](auto& ime) { ime.keyPressed(key("BackSpace")); },
       {"key backspace"}},
      {"Ctrl+c", none, [](auto& ime) { ime.keyPressed(ctrl(key("c", 'c'))); }, {"key c [ctrl]"}},
      {"Ctrl+Shift+C sends the letter with both", none, [](auto& ime) { ime.keyPressed(ctrl(shift(key("C", 'C')))); },
       {"key c [ctrl,shift]"}},
      {"Super+l", none, [](auto& ime) { ime.keyPressed(super(key("l", 'l'))); }, {"key l [cmd]"}},
      {"Ctrl+space", none, [](auto& ime) { ime.keyPressed(ctrl(key("space", ' '))); }, {"key space [ctrl]"}},
      {"F5, F12 and Page Up", none,
       [](auto& ime) {
         ime.keyPressed(key("F5"));
         ime.keyPressed(key("F12"));
         ime.keyPressed(key("Page_Up"));
       },
       {"key f5", "key f12", "key pageup"}},
      {"Escape, Delete, Home, End, Page Down and the arrows", none,
       [](auto& ime) {
         for (const char* name : {"Escape", "Delete", "Home", "End", "Page_Down", "Left", "Up", "Right", "Down"}) {
           ime.keyPressed(key(name));
         }
       },
       {"key esc", "key delete", "key home", "key end", "key pagedown", "key left", "key up", "key right",
        "key down"}},
      {"Shift+Tab keeps its shift", none, [](auto& ime) { ime.keyPressed(shift(key("ISO_Left_Tab"))); },
       {"key tab [shift]"}},
      {"Ctrl+Left and Ctrl+BackSpace keep their modifier", none,
       [](auto& ime) {
         ime.keyPressed(ctrl(key("Left")));
         ime.keyPressed(ctrl(key("BackSpace")));
       },
       {"key left [ctrl]", "key backspace [ctrl]"}},
      {"modifier keys alone and F13 send nothing", none,
       [](auto& ime) {
         EXPECT_FALSE(ime.keyPressed(key("Shift_L")));
         EXPECT_FALSE(ime.keyPressed(ctrl(key("Control_L"))));
         EXPECT_FALSE(ime.keyPressed(key("F13")));
       },
       {}},
      {"pasting two lines into a multiline field", multiline,
       [](auto& ime) { ime.editingChanged({kSentinel + "one\ntwo", 8}); },
       {"focus", "text one", "key enter", "text two"}},
      {"a lone line feed and a trailing one", multiline,
       [](auto& ime) {
         ime.committed("\n");
         ime.committed("end\n");
       },
       {"focus", "key enter", "text end", "key enter"}},
      {"lines ending in CR LF type one enter each", multiline, [](auto& ime) { ime.committed("one\r\ntwo\r\n"); },
       {"focus", "text one", "key enter", "text two", "key enter"}},
      {"a done key in a single-line host field", {.active = true}, [](auto& ime) { ime.submitted(); },
       {"focus", "key enter"}},
  };
  for (const auto& c : cases) {
    Field field;
    field.ime->setTextFocus(c.focus);
    c.input(*field.ime);
    EXPECT_EQ(field.sent, c.sent) << c.name;
    EXPECT_EQ(field.ime->value(), remoteTextFieldSentinel()) << c.name << ": the field keeps nothing typed";
  }
}

TEST(RemoteSystemIme, edits_of_the_field_become_text_and_keys) {
  const struct {
    const char* name;
    std::vector<RemoteTextFieldValue> edits;
    std::vector<std::string> sent;
    RemoteTextFieldValue left;
  } cases[] = {
      {"one letter typed after the sentinel", {{kSentinel + "a", 2}}, {"text a"}, remoteTextFieldSentinel()},
      {"the sentinel deleted", {{"", 0}}, {"key backspace"}, remoteTextFieldSentinel()},
      {"the sentinel itself", {remoteTextFieldSentinel()}, {}, remoteTextFieldSentinel()},
      {"composing waits for the commit",
       {{kSentinel + "ni", 3, 1, 3}, {kSentinel + "\xE4\xBD\xA0", 2, 1, 2}, {kSentinel + "\xE4\xBD\xA0", 2}},
       {"text \xE4\xBD\xA0"},
       remoteTextFieldSentinel()},
      {"an empty composing range is not composing",
       {{kSentinel + "x", 2, 2, 2}},
       {"text x"},
       remoteTextFieldSentinel()},
      {"a composition in progress stays in the field", {{kSentinel + "ni", 3, 1, 3}}, {}, {kSentinel + "ni", 3, 1, 3}},
  };
  for (const auto& c : cases) {
    Field field;
    for (const auto& edit : c.edits) field.ime->editingChanged(edit);
    EXPECT_EQ(field.sent, c.sent) << c.name;
    EXPECT_EQ(field.ime->value(), c.left) << c.name;
  }
}

TEST(RemoteTextFieldSettings, follow_the_host_field) {
  const struct {
    const char* name;
    VdTextFocus focus;
    RemoteTextFieldSettings expected;
  } cases[] = {
      {"single line", {.active = true}, {1, RemoteKeyboardType::text, RemoteInputAction::done, false, true}},
      {"multiline",
       {.active = true, .multiline = true},
       {0, RemoteKeyboardType::multiline, RemoteInputAction::newLine, false, true}},
      {"secure: obscured single line without suggestions",
       {.active = true, .secure = true},
       {1, RemoteKeyboardType::text, RemoteInputAction::done, true, false}},
      {"secure and multiline: one line, multiline keyboard",
       {.active = true, .secure = true, .multiline = true},
       {1, RemoteKeyboardType::multiline, RemoteInputAction::newLine, true, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(remoteTextFieldSettings(c.focus), c.expected) << c.name;
}

TEST(RemoteSystemIme, follows_the_host_focus_and_the_system_keyboard) {
  const VdTextFocus active{.active = true};
  const VdTextFocus secure{.active = true, .secure = true};
  const struct {
    const char* name;
    std::function<void(RemoteSystemIme&)> run;
    std::vector<std::string> sent;
  } cases[] = {
      {"focus active takes the keyboard; inactive gives it up, hides and reports hidden",
       [&](auto& ime) {
         ime.setTextFocus(active);
         ime.metricsChanged(300);
         ime.setTextFocus({});
         ime.setTextFocus(active);
       },
       {"focus", "shown", "unfocus", "hidden", "TextInput.hide", "focus"}},
      {"a new host field while focused refocuses with its own settings",
       [&](auto& ime) {
         ime.setTextFocus(active);
         ime.setTextFocus(secure);
         EXPECT_TRUE(ime.settings().obscured);
       },
       {"focus", "focus"}},
      {"with the on-screen keyboard open, host focus never takes local focus",
       [&](auto& ime) {
         ime.setEnabled(false);
         ime.setTextFocus(active);
         ime.setTextFocus({});
         ime.setTextFocus(secure);
         ime.pictureClicked();
       },
       {}},
      {"opening the on-screen keyboard gives the focus up",
       [&](auto& ime) {
         ime.setTextFocus(active);
         ime.setEnabled(false);
       },
       {"focus", "unfocus", "TextInput.hide"}},
      {"the system keyboard sliding away reports hidden while the field keeps focus",
       [&](auto& ime) {
         ime.setTextFocus(active);
         ime.metricsChanged(300);
         ime.metricsChanged(0);
         EXPECT_TRUE(ime.hasFocus());
       },
       {"focus", "shown", "hidden"}},
      {"an inset without focus is not a keyboard",
       [&](auto& ime) { ime.metricsChanged(300); },
       {}},
      {"losing focus to another widget reports hidden",
       [&](auto& ime) {
         ime.setTextFocus(active);
         ime.metricsChanged(300);
         ime.focusChanged(false);
       },
       {"focus", "shown", "hidden"}},
      {"on the desktop a click into the picture takes the keyboard once",
       [&](auto& ime) {
         ime.pictureClicked();
         ime.pictureClicked();
       },
       {"focus"}},
      {"host focus going away without local focus sends no hide",
       [&](auto& ime) {
         ime.setEnabled(false);
         ime.setEnabled(true);
       },
       {}},
  };
  for (const auto& c : cases) {
    Field field;
    c.run(*field.ime);
    EXPECT_EQ(field.sent, c.sent) << c.name;
  }
}

}  // namespace
}  // namespace vessa

/*
 * Sends pointer and key events to link-bearing views and checks which openers run, which menus
 * appear and which link is hovered or focused. A test calls show() first: it puts the view in a
 * window on a private display and finds body_, the widget that at(), pointer() and click() aim at.
 * The recording openers turn each request into a line of text in opened_, so a test compares
 * strings in the order they were opened. Menus are found with shownMenu() and answered through
 * choose(), which waits for the menu to go before the test reads opened_.
 */
#include <atk/atk.h>
#include <gdk/gdkkeysyms.h>
#include <gtkmm/button.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/window.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ui/chat/file_path_text.h"
#include "support/clipboard_lock.h"
#include "ui/gtk_test.h"
#include "ui/menu_test.h"
#include "ui/markdown/chat_markdown.h"
#include "ui/markdown/link_hover_scope.h"
#include "ui/markdown_body/markdown_body_view.h"
#include "ui/markdown/selectable_body.h"
#include "ui/private_gdk_display.h"
#include "ui/chat_links/file_path_link_scope.h"

namespace vessa {
namespace {

AppTheme theme() { return AppTheme::light(0xFF4682B4); }

// Views that draw links, in a window on a display of their own, under a
// scope that writes down what it is asked to open.
class ChatLinksTest : public test::MenuTest {
 protected:
  // The window lives on the private display, so it has to go before that display does.
  void TearDown() override {
    window_.reset();
    display_.reset();
    MenuTest::TearDown();
  }

  FilePathLinkCallbacks recordingOpeners() {
    FilePathLinkCallbacks openers;
    openers.openPath = [this](const std::string& path, std::optional<int> line, const FilePathOpenOptions& options) {
      const std::string geometry = !options.geometry                            ? ""
                                   : *options.geometry == FileDockGeometry::sheet ? " in sheet"
                                                                                  : " beside";
      opened_.push_back("path " + path + (line ? ":" + std::to_string(*line) : "") + geometry);
    };
    openers.openTask = [this](const std::string& id) { opened_.push_back("task " + id); };
    openers.openWebLink = [this](const std::string& uri) { opened_.push_back("web " + uri); };
    return openers;
  }

  // `view` is managed and sits in a selectable body, as in a chat; with
  // `scoped` in a scope of recording openers too.
  void show(Gtk::Widget& view, bool scoped = true) {
    display_ = std::make_unique<test::PrivateGdkDisplay>();
    window_ = std::make_unique<Gtk::Window>();
    // The window changes display while it is still unshown, so it is mapped for the first time on
    // the private one.
    display_->take(*window_);
    window_->set_default_size(640, 300);
    auto* region = Gtk::make_managed<ui::SelectableBody>(view, theme);
    if (scoped) {
      scope_ = Gtk::make_managed<ui::FilePathLinkScope>(*region, recordingOpeners());
      window_->add(*scope_);
    } else {
      window_->add(*region);
    }
    bool mapped = false;
    window_->signal_map_event().connect([&](GdkEventAny*) {
      mapped = true;
      return false;
    });
    window_->show_all();
    // A widget that has not been placed yet reports a width of 1, so a width above 100 means that
    // a real layout has happened.
    ASSERT_TRUE(pumpUntil([&] { return mapped && view.get_allocated_width() > 100; }));
    body_ = findWidget<ui::MarkdownBodyView>(view);
    ASSERT_NE(body_, nullptr);
    // Having a size is not enough: at() reads the body's layout, so show() also waits until there
    // is one.
    ASSERT_TRUE(pumpUntil([&] { return body_->bodyLayout() != nullptr; }));
  }

  // The middle of the first character of `text` in the body's first block.
  std::pair<double, double> at(const std::string& text) {
    const auto* layout = body_->bodyLayout();
    // Finds the first occurrence, as a byte offset into the drawn text, so a test must pick a
    // string that does not turn up earlier. Path links are looked up by their path, such as
    // ~/proj/notes.md, and not by the label in the Markdown source.
    const auto offset = layout->accessibleText().find(text);
    EXPECT_NE(offset, std::string::npos) << text;
    const auto caret = layout->caretRect({0, offset});
    // Two pixels right of the caret lands inside the character instead of on its leading edge,
    // where the neighbour before it begins.
    return {caret.x + 2, caret.y + caret.height / 2};
  }
  void pointer(GdkEventType type, std::pair<double, double> where, guint button = 1) {
    // GDK reports the buttons held just before an event, so a release carries its button's mask
    // while a press or a motion carries 0. Button 1 gets its own mask and other numbers get that
    // of button 3.
    const guint held = button == 1 ? GDK_BUTTON1_MASK : GDK_BUTTON3_MASK;
    // The time goes up by one for each event, 1001 first, so no two events of a test share a
    // timestamp.
    sendPointerWithState(body_->get_window()->gobj(), display_->display(), type, where.first, where.second, button,
                         type == GDK_BUTTON_RELEASE ? held : 0, ++time_);
  }
  // Press and release fall on the same spot, so they make a click and not a drag. The position is
  // worked out anew for the release, in case the press changed the layout.
  void click(const std::string& text, guint button = 1) {
    pointer(GDK_BUTTON_PRESS, at(text), button);
    pointer(GDK_BUTTON_RELEASE, at(text), button);
    runUntilIdle();
  }
  void choose(Gtk::Menu& menu, const std::string& label) {
    auto* item = itemLabelled(menu, label);
    ASSERT_NE(item, nullptr) << "no menu entry " << label;
    // The last argument makes the menu shell close as the entry is activated, which is what lets
    // the wait below end.
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu.gobj()), GTK_WIDGET(item->gobj()), TRUE);
    // The menu goes once it has answered, in the idle after it closed.
    pumpUntil([&] { return shownMenu(std::chrono::milliseconds(0)) == nullptr; });
    // The condition is never true, so this just runs the main loop for 100 ms, giving work queued
    // by the closing menu time to finish.
    pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  }

  std::unique_ptr<test::PrivateGdkDisplay> display_;
  std::unique_ptr<Gtk::Window> window_;
  // Both pointers are to managed widgets inside window_ and are valid only as long as it is.
  // scope_ stays null when show() is called with scoped false.
  ui::FilePathLinkScope* scope_ = nullptr;
  ui::MarkdownBodyView* body_ = nullptr;
  std::vector<std::string> opened_;
  guint32 time_ = 1000;
};

// The view is managed, so the container it is added to takes ownership; a test must pass it on to
// show() or pack it into a box.
ui::ChatMarkdown* chatOf(std::string text) {
  ChatMarkdownInputs inputs;
  inputs.text = std::move(text);
  return Gtk::make_managed<ui::ChatMarkdown>(std::move(inputs), theme);
}

// One link of each kind: a path, a task id, a word that merely contains a task id, a web address,
// a path in code with a line number, and the mailto, javascript and file schemes.
const std::string reply =
    "See [notes](~/proj/notes.md), task-abc1-x9, mytask-abc-def, [site](https://example.org/x), "
    "`src/main.rs:12`, [mail](mailto:a@example.org), [js](javascript:alert(1)) and [f](file:///etc/passwd).";

// Eight taps give four openings. The prefix keeps mytask-abc-def from counting as a task, and the
// mailto, javascript and file links reach no opener. The last target is "f." with its full stop
// because a bare "f" would first match the end of mytask-abc-def.
TEST_F(ChatLinksTest, a_tap_opens_paths_tasks_and_web_links_through_the_scope_and_other_schemes_do_nothing) {
  show(*chatOf(reply));
  for (const char* text : {"~/proj/notes.md", "task-abc1-x9", "mytask-abc-def", "site", "src/main.rs", "mail", "js",
                           "f."}) {
    click(text);
  }
  EXPECT_EQ(opened_, (std::vector<std::string>{"path ~/proj/notes.md", "task task-abc1-x9", "web https://example.org/x",
                                                "path src/main.rs:12"}));
}

TEST_F(ChatLinksTest, resting_on_a_path_offers_its_menu_and_open_in_sheet_opens_it_there) {
  show(*chatOf(reply));
  // Passing over links opens nothing, and leaving early shows no menu.
  pointer(GDK_MOTION_NOTIFY, at("site"));
  // A full second on a web link brings no menu: resting offers one for paths, while a web link's
  // menu takes a right click or a key.
  advance(seconds(1));
  pointer(GDK_MOTION_NOTIFY, at("~/proj"));
  // Together with the 550 ms below this brackets the delay: 500 ms of rest is too short, 550 ms is
  // enough. A change to the delay outside that range fails one half of the test.
  advance(milliseconds(500));
  pointer(GDK_MOTION_NOTIFY, at("See"));
  advance(seconds(1));
  EXPECT_EQ(shownMenu(std::chrono::milliseconds(300)), nullptr);
  EXPECT_TRUE(opened_.empty());

  pointer(GDK_MOTION_NOTIFY, at("~/proj"));
  advance(milliseconds(550));
  Gtk::Menu* menu = shownMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(labelsOf(*menu), (std::vector<std::string>{"~/proj/notes.md", "Open in sheet", "Open beside chat"}));
  EXPECT_TRUE(opened_.empty()) << "the menu only offers";
  choose(*menu, "Open in sheet");
  EXPECT_EQ(opened_, std::vector<std::string>{"path ~/proj/notes.md in sheet"});
}

TEST_F(ChatLinksTest, a_right_click_shows_the_links_menu_whose_copy_takes_the_href) {
  // Held over both the copy and the read back, so the text that is read is the one this test put
  // there.
  const test::ClipboardLock clipboardLock;
  show(*chatOf(reply));
  click("site", 3);
  Gtk::Menu* menu = shownMenu();
  ASSERT_NE(menu, nullptr);
  // The heading is the link's address, not its label "site".
  EXPECT_EQ(labelsOf(*menu), (std::vector<std::string>{"https://example.org/x", "Open", "Copy link"}));
  choose(*menu, "Copy link");
  // Each display has a clipboard of its own, so the default one would not see this copy. Passing
  // true to wrap takes an extra reference, which keeps the wrapper from releasing the one the
  // private display holds.
  auto clipboard = Gtk::Clipboard::get_for_display(Glib::wrap(display_->display(), true), GDK_SELECTION_CLIPBOARD);
  EXPECT_EQ(clipboard->wait_for_text(), "https://example.org/x");
  EXPECT_TRUE(opened_.empty());

  click("src/main.rs", 3);
  menu = shownMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(labelsOf(*menu), (std::vector<std::string>{"src/main.rs:12", "Open in sheet", "Open beside chat"}));
  choose(*menu, "Open beside chat");
  EXPECT_EQ(opened_, std::vector<std::string>{"path src/main.rs:12 beside"});
}

// A reply and a button after it, as the next stop for the keyboard.
Gtk::Box& replyThenButton(ui::ChatMarkdown& chat, Gtk::Button*& button) {
  // Packing order is also the order in which Tab moves, so the button comes right after the chat's
  // links.
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->pack_start(chat, Gtk::PACK_SHRINK);
  button = Gtk::make_managed<Gtk::Button>("After");
  column->pack_start(*button, Gtk::PACK_SHRINK);
  return *column;
}

TEST_F(ChatLinksTest, tab_walks_the_links_then_leaves_and_enter_or_space_opens_the_focused_one_as_a_tap) {
  auto* chat = chatOf("Read [one](https://example.org/1), then `src/a.rs:3` and plain words.");
  std::vector<std::string> told;
  // Hears the raw href of a tap. For a path that is the vessapath: form, while the opener gets the
  // path and the line taken apart.
  chat->onLinkTap = [&](const ui::MarkdownLinkTap& tap) { told.push_back(tap.href); };
  Gtk::Button* after = nullptr;
  show(replyThenButton(*chat, after));
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(body_->gobj()));
  // ATK counts characters while find() counts bytes, so the length of the text before the match is
  // measured in UTF-8 characters. Here "one" follows "Read " and gives 5 either way; a two-byte
  // character before it would make the two differ by one.
  const auto offsetOf = [&](const std::string& text) {
    return static_cast<int>(g_utf8_strlen(body_->bodyLayout()->accessibleText().c_str(),
                                          static_cast<gssize>(body_->bodyLayout()->accessibleText().find(text))));
  };

  std::vector<int> selectedLinks;
  // The plus turns the lambda into a plain function pointer, as a C signal needs. Such a lambda
  // cannot capture, so the vector travels as the user data.
  g_signal_connect(accessible, "link-selected", G_CALLBACK(+[](AtkHypertext*, gint index, gpointer data) {
                     static_cast<std::vector<int>*>(data)->push_back(index);
                   }),
                   &selectedLinks);

  // A window gives its first stop the focus when it maps; start from none.
  window_->unset_focus();
  sendKey(*window_, GDK_KEY_Tab);
  ASSERT_EQ(window_->get_focus(), body_) << "Tab reaches the body";
  EXPECT_EQ(body_->focusedLink(), 0u) << "at its first link";
  EXPECT_EQ(atk_text_get_caret_offset(ATK_TEXT(accessible)), offsetOf("one")) << "a reader hears the link";
  sendKey(*window_, GDK_KEY_Return);
  runUntilIdle();
  EXPECT_EQ(opened_, std::vector<std::string>{"web https://example.org/1"});

  sendKey(*window_, GDK_KEY_Tab);
  EXPECT_EQ(body_->focusedLink(), 1u);
  EXPECT_EQ(atk_text_get_caret_offset(ATK_TEXT(accessible)), offsetOf("src/a.rs:3"));
  sendKey(*window_, GDK_KEY_space);
  runUntilIdle();
  EXPECT_EQ(opened_, (std::vector<std::string>{"web https://example.org/1", "path src/a.rs:3"}));
  EXPECT_EQ(told, (std::vector<std::string>{"https://example.org/1", "vessapath:src/a.rs:3"}))
      << "the view hears of a key's tap as of a pointer's";

  // Checked before Shift+Tab walks back, so the list holds one entry for each of the two forward
  // steps.
  EXPECT_EQ(selectedLinks, (std::vector<int>{0, 1})) << "a reader hears each link the keyboard reaches";

  sendKey(*window_, GDK_KEY_Tab);
  EXPECT_EQ(window_->get_focus(), after) << "past the last link the focus leaves the body";
  EXPECT_EQ(body_->focusedLink(), std::nullopt);
  sendKey(*window_, GDK_KEY_Return);
  runUntilIdle();
  EXPECT_EQ(opened_.size(), 2u) << "Enter on the button opens no link";

  // With Shift held, the Tab key arrives as ISO_Left_Tab, so that key value is sent here along
  // with the mask.
  sendKey(*window_, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
  EXPECT_EQ(window_->get_focus(), body_);
  EXPECT_EQ(body_->focusedLink(), 1u) << "Shift+Tab comes back at the last link";
  sendKey(*window_, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
  EXPECT_EQ(body_->focusedLink(), 0u);

  click("plain");
  EXPECT_EQ(body_->focusedLink(), std::nullopt) << "the pointer takes over";
  sendKey(*window_, GDK_KEY_Return);
  runUntilIdle();
  EXPECT_EQ(opened_.size(), 2u) << "Enter without a focused link opens nothing";
}

// Both keys act on the focused link, so no pointer position is involved. Tab still goes on from
// link 0 to link 1 after the first menu has closed, which shows that the menu does not lose the
// keyboard's place.
TEST_F(ChatLinksTest, shift_f10_or_the_menu_key_opens_the_focused_links_menu) {
  show(*chatOf("A [site](https://example.org/x) and `src/main.rs:12`."));
  window_->unset_focus();
  sendKey(*window_, GDK_KEY_Tab);
  ASSERT_EQ(body_->focusedLink(), 0u);
  sendKey(*window_, GDK_KEY_F10, GDK_SHIFT_MASK);
  Gtk::Menu* menu = shownMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(labelsOf(*menu), (std::vector<std::string>{"https://example.org/x", "Open", "Copy link"}));
  choose(*menu, "Open");
  EXPECT_EQ(opened_, std::vector<std::string>{"web https://example.org/x"});

  sendKey(*window_, GDK_KEY_Tab);
  ASSERT_EQ(body_->focusedLink(), 1u);
  sendKey(*window_, GDK_KEY_Menu);
  menu = shownMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(labelsOf(*menu), (std::vector<std::string>{"src/main.rs:12", "Open in sheet", "Open beside chat"}));
  choose(*menu, "Open in sheet");
  EXPECT_EQ(opened_.back(), "path src/main.rs:12 in sheet");
}

TEST_F(ChatLinksTest, the_hovered_link_is_drawn_underlined_and_bodies_repaint_only_when_it_changes) {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->pack_start(*chatOf("See [alpha](https://a.example) and [beta](https://b.example) here."), Gtk::PACK_SHRINK);
  // Links to the same address as the first view's alpha, so a hover shared by address alone would
  // show up in this view too.
  auto* other = chatOf("Elsewhere [c](https://a.example) too.");
  column->pack_start(*other, Gtk::PACK_SHRINK);
  show(*column);
  auto* otherBody = findWidget<ui::MarkdownBodyView>(*other);
  ASSERT_NE(otherBody, nullptr);
  int draws = 0, otherDraws = 0;
  // Passing false connects ahead of the default handler, so the count goes up before the body
  // paints; returning false lets the painting go on.
  body_->signal_draw().connect([&](const Cairo::RefPtr<Cairo::Context>&) { return ++draws, false; }, false);
  otherBody->signal_draw().connect([&](const Cairo::RefPtr<Cairo::Context>&) { return ++otherDraws, false; }, false);
  auto settle = [&] { pumpUntil([] { return false; }, std::chrono::milliseconds(150)); };
  settle();
  ASSERT_NE(ui::LinkHoverScope::maybeOf(*body_), nullptr) << "the view wraps what it draws in its hover scope";

  struct Step {
    const char* name;
    const char* at;
    std::optional<std::string> hovered;
    bool repaints;
  };
  // The order matters, since repaints depends on where the step before left the pointer. "pha"
  // lies inside "alpha", so the link stays the same, and going from "here" to "See" stays on plain
  // text; neither may cause a draw.
  const Step steps[] = {
      {"entering a link", "alpha", "https://a.example", true},
      {"moving on the same link", "pha", "https://a.example", false},
      {"on to another link", "beta", "https://b.example", true},
      {"onto plain text", "here", std::nullopt, true},
      {"along plain text", "See", std::nullopt, false},
  };
  for (const auto& step : steps) {
    // Reset for each step, unlike otherDraws, whose final 0 therefore covers the whole walk.
    draws = 0;
    pointer(GDK_MOTION_NOTIFY, at(step.at));
    settle();
    EXPECT_EQ(body_->hoveredLink(), step.hovered) << step.name;
    EXPECT_EQ(draws > 0, step.repaints) << step.name << " (" << draws << " draws)";
    EXPECT_EQ(ui::linkHoverOf(*body_, "https://a.example").hovered, step.hovered == "https://a.example") << step.name;
    EXPECT_EQ(otherBody->hoveredLink(), std::nullopt) << "another view's hover is its own: " << step.name;
  }
  EXPECT_EQ(otherDraws, 0) << "a view that shows none of the hovered links is not repainted";
  EXPECT_FALSE(ui::linkHoverOf(*window_, "https://a.example").hovered) << "outside any scope nothing is hovered";
}

// Standard functions cannot be compared with each other, so identity says whose openers these are.
// The first call brings new openers and is heard, the repeat is not, and clearing openTask is
// heard although identity is unchanged, which makes 2.
TEST_F(ChatLinksTest, the_scope_tells_its_dependants_only_of_openers_that_changed) {
  show(*chatOf("plain"));
  int heard = 0;
  auto registration = scope_->addListener([&] { ++heard; });
  auto openers = recordingOpeners();
  openers.identity = "timeline-1";
  scope_->setCallbacks(openers);
  scope_->setCallbacks(openers);
  EXPECT_EQ(heard, 1) << "the same owner bound the same openers again";
  openers.openTask = nullptr;
  scope_->setCallbacks(openers);
  EXPECT_EQ(heard, 2);
  EXPECT_EQ(ui::FilePathLinkScope::maybeOf(*body_), scope_);
}

TEST_F(ChatLinksTest, file_path_text_opens_its_paths_and_tasks_and_offers_the_path_menu) {
  const std::string output = "error at /srv/app/main.cpp:42 (see task-ab12-cd)";
  show(*Gtk::make_managed<ui::FilePathText>(output, std::nullopt, theme()));
  click("/srv/app");
  click("task-ab12");
  EXPECT_EQ(opened_, (std::vector<std::string>{"path /srv/app/main.cpp:42", "task task-ab12-cd"}));

  pointer(GDK_MOTION_NOTIFY, at("/srv/app"));
  advance(milliseconds(550));
  Gtk::Menu* menu = shownMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(labelsOf(*menu), (std::vector<std::string>{"/srv/app/main.cpp:42", "Open in sheet", "Open beside chat"}));
  choose(*menu, "Open in sheet");
  EXPECT_EQ(opened_.back(), "path /srv/app/main.cpp:42 in sheet");

  pointer(GDK_MOTION_NOTIFY, at("/srv/app"));
  // Read straight after the motion event, with no wait, so the hover has to be updated while that
  // event is handled.
  EXPECT_EQ(body_->hoveredLink(), "vessapath:/srv/app/main.cpp:42") << "its hovered path is drawn underlined";
  pointer(GDK_MOTION_NOTIFY, at("error"));
  EXPECT_EQ(body_->hoveredLink(), std::nullopt);
}

// Tries both pointer ways to a menu, a right click and a rest of one second, well past the 550 ms
// that suffice inside a scope.
TEST_F(ChatLinksTest, without_a_scope_file_path_text_offers_no_menu) {
  show(*Gtk::make_managed<ui::FilePathText>("error at /srv/app/main.cpp:42", std::nullopt, theme()), false);
  click("/srv/app", 3);
  pointer(GDK_MOTION_NOTIFY, at("/srv/app"));
  advance(seconds(1));
  EXPECT_EQ(shownMenu(std::chrono::milliseconds(300)), nullptr);
}

}  // namespace
}  // namespace vessa

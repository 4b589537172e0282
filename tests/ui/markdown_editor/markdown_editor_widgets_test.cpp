/*
 * Checks two small widgets of the markdown editor in real windows: the field that edits a block's
 * source, and the context menu of a link. The field tests count the callbacks while keys and
 * clicks go in. The menu tests pop the menu up, read its entries and icons, choose or dismiss it,
 * and then read the future it returned. A pointer grab may be refused while other windows hold it,
 * so menus are shown again until one appears.
 */
#include <gdk/gdkkeysyms.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text/utf16.h"
#include "domain/markdown/markdown_node.h"
#include "domain/markdown_editor/markdown_link_edits.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_icon.h"
#include "ui/gtk_test.h"
#include "ui/menu_test.h"
#include "ui/markdown_editor/markdown_block_edit_field.h"
#include "ui/markdown/markdown_link_actions.h"
#include "ui/markdown_editor/markdown_link_menu.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

class MarkdownBlockEditFieldTest : public test::GtkTest {
 protected:
  // Destroys the field while its window still exists; the fixture's members would otherwise go in
  // reverse order of declaration, which gives the same order.
  void TearDown() override {
    field_.reset();
    window_.reset();
  }
  // Builds a new window and field on each call and waits until the input is on screen. A reference
  // from an earlier call is dead afterwards.
  ui::MarkdownBlockEditField& show(std::string text, bool saving = false) {
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(420, 200);
    ui::MarkdownBlockEditField::Options options;
    // Read before the text is moved on the next line, since a moved-from string has no promised
    // length.
    options.caret = text.size();
    options.text = std::move(text);
    options.saving = saving;
    options.onSubmit = [this] { ++submits; };
    options.onCancel = [this] { ++cancels; };
    // Stands in for the caller's controller: keeps the last text and caret reported, so that tests
    // can compare them with the field's own.
    options.onChanged = [this](std::string changed, std::size_t caret) {
      lastText = std::move(changed);
      lastCaret = caret;
    };
    field_ = std::make_unique<ui::MarkdownBlockEditField>(*test::english, std::move(options));
    window_->add(*field_);
    window_->show_all();
    EXPECT_TRUE(pumpUntil([&] { return field_->input().get_mapped(); }));
    return *field_;
  }
  Gtk::Window& window() { return *window_; }

  int submits = 0;
  int cancels = 0;
  std::string lastText;
  std::size_t lastCaret = 0;

 private:
  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<ui::MarkdownBlockEditField> field_;
};

TEST_F(MarkdownBlockEditFieldTest, opens_focused_in_the_code_font_with_its_text_and_the_caret_at_the_end) {
  auto& field = show("## Setup\nRun it");
  EXPECT_TRUE(field.input().is_focus());
  EXPECT_EQ(field.text(), "## Setup\nRun it");
  const auto buffer = field.input().get_buffer();
  // A caret at the end of the buffer is what options.caret, the length of the text, asks for.
  EXPECT_TRUE(buffer->get_iter_at_mark(buffer->get_insert()).is_end());
  const Pango::FontDescription font = field.input().get_pango_context()->get_font_description();
  EXPECT_EQ(font.get_family().substr(0, 14), "JetBrains Mono");
  // Pango gives the size in 1/1024 units, in points unless it is absolute; 96/72 turns points into
  // pixels. The expected 14 * 0.94 = 13.16 px is about 9.87 points.
  const double pixels = font.get_size() / double(PANGO_SCALE) * (font.get_size_is_absolute() ? 1 : 96.0 / 72);
  EXPECT_NEAR(pixels, 14 * 0.94, 0.5);
  EXPECT_FALSE(field.hint().get_visible()) << "the hint shows only over an empty field";
  EXPECT_EQ(field.cancelButton().get_label(), "Cancel");
  EXPECT_EQ(field.doneButton().get_label(), "Done");

  // Emptying the buffer directly is enough to bring the hint up, with no key typed.
  buffer->set_text("");
  EXPECT_TRUE(field.hint().get_visible());
  EXPECT_EQ(field.hint().get_text(), "Start writing…");
}

TEST_F(MarkdownBlockEditFieldTest, escape_cancels_control_or_meta_enter_submits_and_enter_alone_breaks_the_line) {
  auto& field = show("Text");
  struct Case {
    const char* name;
    guint key;
    GdkModifierType modifiers;
    int submits;
    int cancels;
  };
  // The counts are running totals, not per key: after Meta+Enter there are two submits and still
  // the one cancel. The order therefore matters, and plain Enter comes last because it changes the
  // text.
  const Case cases[] = {
      {"Escape", GDK_KEY_Escape, GdkModifierType(0), 0, 1},
      {"Control+Enter", GDK_KEY_Return, GDK_CONTROL_MASK, 1, 1},
      {"Meta+Enter", GDK_KEY_Return, GDK_META_MASK, 2, 1},
      {"Enter", GDK_KEY_Return, GdkModifierType(0), 2, 1},
  };
  for (const Case& c : cases) {
    sendKey(window(), c.key, c.modifiers);
    EXPECT_EQ(submits, c.submits) << c.name;
    EXPECT_EQ(cancels, c.cancels) << c.name;
  }
  // Exactly one line break, so the two submitting Enters put none into the text.
  EXPECT_EQ(field.text(), "Text\n") << "a plain Enter is a line break";
  EXPECT_EQ(lastText, "Text\n") << "typing reaches the caller's controller";
  // Four letters and the line break, with the caret behind both.
  EXPECT_EQ(lastCaret, 5u);
}

TEST_F(MarkdownBlockEditFieldTest, the_buttons_answer_and_everything_is_disabled_while_saving) {
  auto& field = show("Text");
  field.cancelButton().clicked();
  field.doneButton().clicked();
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(submits, 1);
  // Saving can be switched on a living field, and switching it off has to give the input and
  // buttons back.
  field.setSaving(true);
  EXPECT_FALSE(field.input().is_sensitive());
  EXPECT_FALSE(field.cancelButton().is_sensitive());
  EXPECT_FALSE(field.doneButton().is_sensitive());
  field.setSaving(false);
  EXPECT_TRUE(field.input().is_sensitive());
  EXPECT_TRUE(field.doneButton().is_sensitive());

  // Replaces the field shown before, so `field` must not be used from here on.
  auto& saving = show("Other", true);
  EXPECT_FALSE(saving.doneButton().is_sensitive()) << "a field made while saving starts disabled";
}

class MarkdownLinkMenuTest : public test::MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    // The base SetUp may have skipped the test, and its return does not end this function.
    if (IsSkipped()) return;
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(400, 300);
    label_ = std::make_unique<Gtk::Label>("Read the [guide](#guide)");
    window_->add(*label_);
    // A menu grabs the pointer, which the X server grants only once the
    // window is really on screen.
    bool onScreen = false;
    window_->signal_map_event().connect([&](GdkEventAny*) {
      onScreen = true;
      return false;
    });
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return onScreen; }));
  }
  void TearDown() override {
    // The window goes first, while the label it contains still exists.
    window_.reset();
    label_.reset();
  }
  Gtk::Label& label() { return *label_; }

  using Answer = Future<std::optional<MarkdownLinkAction>>;
  // Shows a menu and answers it once mapped. Window tests of other suites
  // share the display and may hold the pointer grab a menu needs; a menu
  // that could not grab answers none at once and is shown again.
  Gtk::Menu* popUp(const std::function<Answer()>& show, std::optional<Answer>& answer) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      // Overwrites the answer of the attempt before, so after the loop the caller holds the future
      // that belongs to the menu returned.
      answer = show();
      Gtk::Menu* found = nullptr;
      pumpUntil([&] {
        // A GTK menu lives in a toplevel window of its own, so searching the label's window would
        // not find it.
        for (auto* toplevel : Gtk::Window::list_toplevels()) {
          if (!toplevel->get_mapped()) continue;
          if (auto* menu = findWidget<Gtk::Menu>(*toplevel)) found = menu;
        }
        // Also stops when the future completes without a menu, which is what a refused grab looks
        // like; the loop can then retry at once instead of waiting out the limit.
        return found != nullptr || answer->isCompleted();
      });
      if (found) return found;
      // Gives the window holding the grab time to let go. Over 20 attempts the pauses alone add up
      // to two seconds.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
  }
  // The code point each entry's icon draws, 0 for an entry without one.
  static std::vector<char32_t> iconsOf(Gtk::Menu& menu) {
    std::vector<char32_t> icons;
    for (auto* child : menu.get_children()) {
      auto* icon = findWidget<ui::MarkdownLinkMenuIcon>(*child);
      icons.push_back(icon ? icon->codePoint() : 0);
    }
    return icons;
  }
  // A future that does not complete in time fails the check and gives none, so value() is not read
  // too early. A test expecting none still fails in that case.
  std::optional<MarkdownLinkAction> answerOf(Future<std::optional<MarkdownLinkAction>> answer) {
    EXPECT_TRUE(pumpUntil([&] { return answer.isCompleted(); }));
    return answer.isCompleted() ? answer.value() : std::nullopt;
  }

 private:
  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<Gtk::Label> label_;
};

TEST_F(MarkdownLinkMenuTest, answers_the_chosen_entry_of_a_link_of_an_editable_source) {
  MarkdownNode link = MarkdownNode::element("a", {{"href", "https://example.org/<b>not bold</b>"}});
  std::optional<Answer> answer;
  Gtk::Menu* menu = popUp(
      [&] {
        // Passing a span marks the link as one that can be edited in its source, which adds "Edit
        // link…" and "Remove link" to the entries. The call without a span further down gets
        // neither.
        return ui::showMarkdownLinkMenu(label(), *test::english, std::nullopt, Gdk::Point(10, 10), &link,
                                        MarkdownLinkSpan{0, 24, 1, 6, 8, 23, MarkdownLinkKind::inlineLink});
      },
      answer);
  ASSERT_NE(menu, nullptr);
  // The href holds tags on purpose: read as markup, the title would lose them and show bold text.
  EXPECT_EQ(labelsOf(*menu), (std::vector<std::string>{"https://example.org/<b>not bold</b>", "Open", "Copy link",
                                                       "Edit link…", "Remove link"}))
      << "the href is a plain-text title";
  EXPECT_FALSE(menu->get_children().front()->is_sensitive()) << "the title cannot be chosen";
  EXPECT_EQ(iconsOf(*menu), (std::vector<char32_t>{0, 0xE89E, 0xE14D, kitIconCodePoint(KitIcon::edit), 0xE16F}))
      << "open, copy, edit and link-off glyphs, the title none";
  Gtk::MenuItem* remove = itemLabelled(*menu, "Remove link");
  ASSERT_NE(remove, nullptr);
  // Activates the entry through the menu shell without moving a pointer; TRUE also closes the menu
  // afterwards.
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu->gobj()), GTK_WIDGET(remove->gobj()), TRUE);
  EXPECT_EQ(answerOf(*answer), MarkdownLinkAction::remove);
}

TEST_F(MarkdownLinkMenuTest, a_file_path_offers_the_dock_and_a_dismissed_menu_answers_none) {
  // The path is given and no link, so the menu offers places to open the file instead of the link
  // entries. The ":12" stays in the title.
  std::optional<Answer> answer;
  Gtk::Menu* menu = popUp(
      [&] { return ui::showMarkdownLinkMenu(label(), *test::english, std::string("/srv/app/main.cpp:12"),
          Gdk::Point(20, 5)); },
      answer);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(labelsOf(*menu),
            (std::vector<std::string>{"/srv/app/main.cpp:12", "Open in sheet", "Open beside chat"}));
  EXPECT_EQ(iconsOf(*menu), (std::vector<char32_t>{0, kitIconCodePoint(KitIcon::openInFull),
                                                   kitIconCodePoint(KitIcon::viewSidebar)}));
  // Cancelling closes the menu with nothing chosen, and the future must still complete, with none,
  // or its caller would wait forever.
  gtk_menu_shell_cancel(GTK_MENU_SHELL(menu->gobj()));
  EXPECT_EQ(answerOf(*answer), std::nullopt);

  // A fresh answer, as the first menu's future is already used up.
  std::optional<Answer> chosen;
  menu = popUp(
      [&] { return ui::showMarkdownLinkMenu(label(), *test::english, std::string("/srv/app/main.cpp"), Gdk::Point(20,
          5)); },
      chosen);
  ASSERT_NE(menu, nullptr);
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu->gobj()), GTK_WIDGET(itemLabelled(*menu, "Open beside chat")->gobj()),
                               TRUE);
  EXPECT_EQ(answerOf(*chosen), MarkdownLinkAction::openBesideChat);
}

TEST_F(MarkdownLinkMenuTest, only_the_open_and_copy_icons_mirror_in_right_to_left_text) {
  const struct {
    MarkdownLinkAction action;
    bool mirrors;
  } cases[] = {
      {MarkdownLinkAction::open, true},         {MarkdownLinkAction::copy, true},
      {MarkdownLinkAction::edit, false},        {MarkdownLinkAction::remove, false},
      {MarkdownLinkAction::openInSheet, false}, {MarkdownLinkAction::openBesideChat, false},
  };
  for (const auto& c : cases) {
    // The icon is made directly from the action, so no menu, and no pointer grab, is needed here.
    ui::MarkdownLinkMenuIcon icon(c.action);
    EXPECT_EQ(icon.mirrorsRightToLeft(), c.mirrors) << static_cast<int>(c.action);
  }
}

TEST_F(MarkdownLinkMenuTest, a_link_without_href_or_path_gets_no_title_but_open_and_copy) {
  MarkdownNode link = MarkdownNode::element("a", {});
  std::optional<Answer> answer;
  Gtk::Menu* menu = popUp(
      [&] { return ui::showMarkdownLinkMenu(label(), *test::english, std::nullopt, Gdk::Point(10, 10), &link); },
      answer);
  ASSERT_NE(menu, nullptr);
  // With no href there is nothing to use as a title, so the first entry is already "Open" and each
  // entry has an icon.
  EXPECT_EQ(labelsOf(*menu), (std::vector<std::string>{"Open", "Copy link"}));
  EXPECT_EQ(iconsOf(*menu), (std::vector<char32_t>{0xE89E, 0xE14D}));
  gtk_menu_shell_cancel(GTK_MENU_SHELL(menu->gobj()));
  EXPECT_EQ(answerOf(*answer), std::nullopt);
}

// The preview locates the rendered link in its source; the span it found
// comes back with the chosen entry and removes exactly that link.
TEST_F(MarkdownLinkMenuTest, the_span_of_an_editable_link_comes_back_with_the_chosen_entry) {
  const std::u16string source = u"Read [the guide](https://e.org/g) and [more](https://e.org/m).";
  const std::vector<MarkdownLinkSpan> spans = locateMarkdownLinks(source);
  ASSERT_EQ(spans.size(), 2u);
  ui::MarkdownLinkActions actions(label(), L10nContext(test::english));
  // Always answers with the second link and at once. The first link staying as it was at the end
  // proves that the span decides what is removed.
  actions.resolveLinkSpan = [&](const MarkdownNode&) {
    return Future<std::optional<MarkdownLinkSpan>>::fromValue(spans[1]);
  };
  std::optional<MarkdownLinkAction> chosen;
  std::optional<MarkdownLinkSpan> handedBack;
  actions.onLinkAction = [&](MarkdownLinkAction action, const MarkdownNode&, const std::optional<MarkdownLinkSpan>& span) {
    chosen = action;
    handedBack = span;
  };
  Gtk::Menu* menu = nullptr;
  // showLinkMenu gives no future to watch here, so an attempt counts as failed when no menu is
  // seen within half a second.
  for (int attempt = 0; attempt < 20 && !menu; ++attempt) {
    actions.showLinkMenu(Gdk::Point(10, 10), "https://e.org/m", 1);
    menu = shownMenu(std::chrono::milliseconds(500));
  }
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(labelsOf(*menu),
            (std::vector<std::string>{"https://e.org/m", "Open", "Copy link", "Edit link…", "Remove link"}));
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu->gobj()), GTK_WIDGET(itemLabelled(*menu, "Remove link")->gobj()),
                               TRUE);
  // The action arrives through onLinkAction after the menu closes, so the loop has to run until it
  // does.
  ASSERT_TRUE(pumpUntil([&] { return chosen.has_value(); }));
  EXPECT_EQ(chosen, MarkdownLinkAction::remove);
  // Must stop the test when no span came back, because the next line dereferences it; an empty
  // optional never equals a span.
  ASSERT_EQ(handedBack, spans[1]);
  // Removing a link drops its brackets and address but keeps its words, here "more".
  EXPECT_EQ(fromUtf16(removeMarkdownLink(source, *handedBack).text), "Read [the guide](https://e.org/g) and more.");
}

TEST_F(MarkdownLinkMenuTest, a_widget_outside_any_window_answers_none_at_once) {
  // Never put into a window, so there is nothing for a menu to be attached to.
  Gtk::Label loose("not shown");
  auto answer = ui::showMarkdownLinkMenu(loose, *test::english, std::nullopt, Gdk::Point(0, 0));
  // Checked without running the loop: the future has to be complete when the call returns.
  ASSERT_TRUE(answer.isCompleted());
  EXPECT_EQ(answer.value(), std::nullopt);
}

}  // namespace
}  // namespace vessa

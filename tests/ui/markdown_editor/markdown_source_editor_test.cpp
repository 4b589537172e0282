#include "ui/markdown_editor/markdown_source_editor.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "state/file_preview/editor_file_gateway.h"
#include "state/files/editor_leave_guard.h"
#include "state/files/file_dock.h"
#include "support/english_texts.h"
#include "ui/gtk_real_time.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/kit/icon_button.h"
#include "../../services/files/transfer_host_fixture.h"

namespace vessa {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using test::TransferRoute;

struct Input : test::GtkTest {
  using GtkTest::findAllWidgets;
  using GtkTest::findWidget;
  using GtkTest::sendKey;
  using GtkTest::tapWidget;
};

template <class W = Gtk::Widget>
W* named(Gtk::Widget& root, const std::string& name) {
  return Input::findWidget<W>(root, [&](W& widget) { return widget.get_name() == name; });
}

// The editor over a file in the home of a real sshd, read and written
// through the editor file gateway as the preview wires it.
class MarkdownSourceEditorTest : public test::TransferHostTest {
 protected:
  void SetUp() override {
    if (!test::GtkTest::displayReady()) GTEST_SKIP() << "no display";
    test::TransferHostTest::SetUp();
    if (IsSkipped()) return;
    auto handle = handle_;
    gateway_ = std::make_shared<EditorFileGateway>(
        [handle](std::string, bool) -> Task<std::shared_ptr<SshHandle>> { co_return handle; });
  }
  void TearDown() override {
    editor_.reset();
    window_.reset();
    test::TransferHostTest::TearDown();
  }

  ui::MarkdownSourceEditorInputs inputsFor(const std::string& name) {
    const std::string path = "~/" + name;
    auto gateway = gateway_;
    return ui::MarkdownSourceEditorInputs{
        .fileName = name,
        .load = [gateway, path]() -> Task<Bytes> { co_return co_await gateway->readBytes("h", 16 << 20, path); },
        .save = [gateway, path](Bytes bytes, std::string expected) -> Task<MarkdownSaveResult> {
          co_return co_await markdownSaveResultOf(gateway->writeBytes(std::move(bytes), std::move(expected), "h", path),
                                                  path);
        },
        .onExit = [this] { ++exits_; },
        .onClose = [] {},
        .leaveGuardKey = FileDockOrigin(RootOrigin{"project"}),
        .autoSaveDelay = hours(1)};
  }
  void show(ui::MarkdownSourceEditorInputs inputs) {
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(640, 400);
    editor_ = std::make_unique<ui::MarkdownSourceEditor>([] { return AppTheme::light(defaultThemeSeed); },
                                                         L10nContext(test::english), std::move(inputs));
    window_->add(*editor_);
    window_->show_all();
  }
  bool pump(const std::function<bool()>& done, milliseconds limit = milliseconds(20000)) {
    return test::pumpGtkInRealTime(loop(), clock(), done, limit);
  }
  bool loaded() {
    return pump([&] { return editor_->textView() != nullptr && editor_->textView()->get_mapped(); });
  }
  void type(const std::string& text) { editor_->textView()->get_buffer()->insert_at_cursor(text); }
  std::string status() const { return editor_->statusLabel().get_text(); }
  std::string hostFile(const std::string& name) { return test::readWholeFile(home() / name); }

  std::shared_ptr<EditorFileGateway> gateway_;
  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<ui::MarkdownSourceEditor> editor_;
  int exits_ = 0;
};

TEST_P(MarkdownSourceEditorTest, each_way_of_saving_puts_the_edit_on_the_host) {
  struct Case {
    const char* what;
    std::chrono::milliseconds autoSaveDelay;
    std::function<void()> trigger;
    int exits;
  };
  const std::vector<Case> cases{
      {"auto-save", milliseconds(300), [] {}, 0},
      {"the Save button", hours(1), [this] { Input::tapWidget(*editor_->saveButton()); }, 0},
      {"Ctrl+S in the text", hours(1), [this] { Input::sendKey(*window_, GDK_KEY_s, GDK_CONTROL_MASK); }, 0},
      {"Done", hours(1), [this] { Input::tapWidget(*editor_->doneButton()); }, 1},
      {"the dock leaving", hours(1),
       [] {
         const FileDockOrigin key = RootOrigin{"project"};
         spawn(EditorLeaveGuard::flush(key));
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    exits_ = 0;
    test::writeBytes(home() / "notes.txt", Bytes{'v', '1', '\n'});
    auto inputs = inputsFor("notes.txt");
    inputs.autoSaveDelay = c.autoSaveDelay;
    show(std::move(inputs));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(std::string(editor_->textView()->get_buffer()->get_text(true)), "v1\n");
    EXPECT_TRUE(editor_->textView()->is_focus()) << "the editor takes the keyboard when shown";
    type("typed ");
    c.trigger();
    EXPECT_TRUE(pump([&] { return hostFile("notes.txt") == "typed v1\n" && status() == "Saved"; }))
        << hostFile("notes.txt") << " / " << status();
    EXPECT_FALSE(editor_->session().dirty());
    pump([] { return false; }, milliseconds(50));
    EXPECT_EQ(exits_, c.exits);
  }
}

TEST_P(MarkdownSourceEditorTest, a_save_after_a_change_on_the_host_says_so_and_keeps_the_outside_change) {
  test::writeBytes(home() / "notes.md", Bytes{'#', ' ', 'a', '\n'});
  show(inputsFor("notes.md"));
  ASSERT_TRUE(loaded());
  type("mine ");
  editor_->save();
  ASSERT_TRUE(pump([&] { return status() == "Saved"; }));
  EXPECT_EQ(hostFile("notes.md"), "mine # a\n");

  test::writeBytes(home() / "notes.md", Bytes{'t', 'h', 'e', 'i', 'r', 's', '\n'});
  type("more ");
  editor_->save();
  ASSERT_TRUE(pump([&] { return status() == "File changed on the host"; })) << status();
  EXPECT_EQ(hostFile("notes.md"), "theirs\n");
  EXPECT_TRUE(editor_->session().autoSaveStopped());

  // Done cannot leave without losing one of the two: it keeps editing.
  Input::tapWidget(*editor_->doneButton());
  pump([] { return false; }, milliseconds(500));
  EXPECT_EQ(exits_, 0);
  EXPECT_EQ(status(), "File changed on the host");
  EXPECT_EQ(hostFile("notes.md"), "theirs\n");
}

TEST_P(MarkdownSourceEditorTest, a_file_that_is_not_plain_utf8_is_refused_with_a_warning_and_left) {
  test::writeBytes(home() / "latin1.txt", Bytes{'c', 'a', 'f', 0xe9, '\n'});
  show(inputsFor("latin1.txt"));
  ASSERT_TRUE(pump([&] { return exits_ == 1; }));
  EXPECT_EQ(editor_->textView(), nullptr);
  EXPECT_EQ(editor_->session().load(), MarkdownSourceLoad::notPlainText);
  auto* warning = named<Gtk::Label>(*editor_, "markdown-source-not-plain-text");
  ASSERT_NE(warning, nullptr);
  EXPECT_EQ(std::string(warning->get_text()), test::english->markdownEditorNotPlainText());
  EXPECT_EQ(test::readBytes(home() / "latin1.txt"), (Bytes{'c', 'a', 'f', 0xe9, '\n'}));
}

TEST_P(MarkdownSourceEditorTest, bare_the_bar_goes_to_the_slot_and_full_it_stands_above_the_text) {
  test::writeBytes(home() / "notes.md", Bytes{'x', '\n'});
  auto slot = std::make_shared<FileDockBarSlot>();
  auto inputs = inputsFor("notes.md");
  inputs.barSlot = slot;
  show(inputs);
  ASSERT_TRUE(loaded());
  ASSERT_TRUE(pump([&] { return slot->view() != nullptr; }));
  EXPECT_EQ(static_cast<Gtk::Widget*>(slot->view().get()), static_cast<Gtk::Widget*>(editor_->bar().get()));
  EXPECT_EQ(editor_->bar()->get_parent(), nullptr) << "the slot's viewer puts it in place";
  EXPECT_NE(named(*editor_->bar(), "markdown-source-name"), nullptr);
  EXPECT_EQ(std::string(editor_->saveButton()->get_tooltip_text()), "Save");

  auto full = inputs;
  full.bare = false;
  full.barSlot = nullptr;
  editor_->setInputs(full);
  EXPECT_EQ(slot->view(), nullptr) << "the slot is given back";
  EXPECT_TRUE(editor_->bar()->is_ancestor(*editor_));
  EXPECT_NE(named(*editor_, "markdown-source-text"), nullptr) << "the text is kept";
  const auto iconButtons = [&] {
    std::vector<std::string> tooltips;
    for (auto* button : Input::findAllWidgets<ui::IconButton>(*editor_->bar())) tooltips.push_back(button->tooltip());
    return tooltips;
  };
  EXPECT_EQ(iconButtons(), (std::vector<std::string>{"Close"})) << "no full-screen toggle was given";
  full.onToggleFullscreen = [] {};
  editor_->setInputs(full);
  EXPECT_EQ(iconButtons(), (std::vector<std::string>{std::string(test::english->editorFullScreenEditorOpen()), "Close"}));

  // Another dock instance's key: the save moves there.
  full.leaveGuardKey = FileDockOrigin(RootOrigin{"other"});
  editor_->setInputs(full);
  EXPECT_FALSE(EditorLeaveGuard::isArmed(RootOrigin{"project"}));
  EXPECT_TRUE(EditorLeaveGuard::isArmed(RootOrigin{"other"}));

  // Gone, the editor leaves nothing behind in the guard.
  editor_.reset();
  EXPECT_FALSE(EditorLeaveGuard::isArmed(RootOrigin{"other"}));
}

INSTANTIATE_TEST_SUITE_P(Sshd, MarkdownSourceEditorTest, ::testing::Values(TransferRoute::sshd),
                         test::transferRouteName);

}  // namespace
}  // namespace vessa

/*
 * Checks a chat session's composer from typed text to what it sends, completes or restores. Text
 * goes into the composer's buffer; Ctrl+Enter passes it to the outbox, which delivers through
 * `injector_`, where the tests read what was sent. Drafts come from a store on a database in a
 * temporary directory and are looked up by session. `show()` has to come before the helpers that
 * use `composer_`, and `engage()` before keys are sent.
 */
#include "ui/composer/chat_composer.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/app_database.h"
#include "state/agent_control/send_outbox.h"
#include "state/app_core/core_providers.h"
#include "state/auth/project_scope.h"
#include "state/composer/composer_draft_store.h"
#include "state/kit/overlays/snack_bars.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "ui/composer/agent_composer.h"
#include "ui/composer/completion/composer_completion_overlay.h"
#include "ui/gtk_test.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "../../state/agent_control/scripted_injector.h"

namespace vessa {
namespace {

constexpr const char* kUser = "user-1";
constexpr const char* kHost = "host-1";

AppTheme theme() { return AppTheme::light(0xFF4682B4); }

// The id matters most here: `attempts()` finds a session's sends by it, and its draft key is
// "session:" plus the id, such as "session:s1".
AgentSessionRef session(const std::string& id) {
  AgentSessionRef ref;
  ref.agent = AgentKind::claude;
  ref.id = id;
  ref.filePath = "/home/u/.claude/projects/p/" + id + ".jsonl";
  return ref;
}

ChatComposerInputs inputsFor(const std::string& id) {
  ChatComposerInputs inputs;
  inputs.hostId = kHost;
  inputs.projectId = "project-1";
  inputs.session = session(id);
  inputs.sessionInTmux = true;
  inputs.status = AgentRuntimeStatus::running;
  return inputs;
}

// An open session's composer in a window, over a real database, its outbox
// delivering through a scripted injector.
class ChatComposerViewTest : public test::GtkTest {
 protected:
  void SetUp() override {
    test::GtkTest::SetUp();
    if (IsSkipped()) return;
    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(directory_), test::databaseInsideOverride(directory_), injector_.override(),
        projectScopeProfileIdProvider.overrideWithValue(std::make_shared<const std::optional<std::string>>())});
    // The draft store works on the database, so the database has to be ready before a profile is
    // chosen.
    await(container_->read(databaseProvider)->ready());
    container_->read(composerDraftStoreProvider)->useProfile(kUser);
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_->read(snackBarSlotProvider), theme, "OK");
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(640, 480);
    window_->add(*overlay_);
  }
  void TearDown() override {
    if (overlay_) overlay_->closeAll();
    // The fixture owns the composer, but a box in the overlay is its parent. It is taken out of
    // that box before it is destroyed, and the checks cover a skipped test, where neither was
    // made.
    if (composer_) composer_->get_parent()->remove(*composer_);
    composer_.reset();
    window_.reset();
    overlay_.reset();
    // Sends the injector still holds are given up before the wait for outside work to end. The
    // container goes last, since the composer was built on it.
    injector_.abandonPending();
    runUntil([&] { return loop().externalWork() == 0; });
    container_.reset();
  }

  ui::ChatComposer& show(const std::string& id = "s1") {
    composer_ = std::make_unique<ui::ChatComposer>(*container_, *overlay_, theme, L10nContext(), inputsFor(id));
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    // Packed at the end without expanding, so the composer keeps its natural height at the bottom
    // of the window.
    column->pack_end(*composer_, Gtk::PACK_SHRINK);
    overlay_->add(*column);
    window_->show_all();
    EXPECT_TRUE(pumpUntil([&] { return field().get_mapped() && field().get_allocated_width() > 50; }));
    return *composer_;
  }
  Gtk::TextView& field() { return composer_->input().field(); }
  // Clicks near the top left of the text area and waits for the focus, which key events sent to
  // the window need in order to reach the field. A failed ASSERT here leaves this helper, not the
  // test that called it.
  void engage() {
    auto window = field().get_window(Gtk::TEXT_WINDOW_TEXT);
    sendPointer(window->gobj(), GDK_BUTTON_PRESS, 10, 8);
    sendPointer(window->gobj(), GDK_BUTTON_RELEASE, 10, 8);
    ASSERT_TRUE(pumpUntil([&] { return field().is_focus(); }, std::chrono::seconds(20)));
  }
  // Inserts through the buffer and not by key events, so it works without focus and leaves the
  // caret behind the new text.
  void type(const std::string& text) { composer_->buffer()->insert_at_cursor(text); }
  std::string text() { return composer_->buffer()->get_text(); }
  std::vector<SendAttempt> attempts(const std::string& id = "s1") {
    // The key has to match the agent, host and id that `inputsFor()` gives the composer, or the
    // list comes back empty.
    return *container_->read(sendOutboxProvider.notifier())
                ->attemptsFor(AgentSessionKey{AgentKind::claude, kHost, std::nullopt, id});
  }

  test::TempDir directory_;
  // Declared before the container, which holds an override made from it, and so destroyed after
  // it.
  test::ScriptedInjector injector_;
  std::optional<ProviderContainer> container_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<ui::ChatComposer> composer_;
};

TEST_F(ChatComposerViewTest, a_slash_word_at_the_caret_lists_commands_until_the_caret_leaves_it) {
  auto& composer = show();
  EXPECT_EQ(composer.completion(), nullptr);
  type("/mo");
  ASSERT_TRUE(pumpUntil([&] { return composer.completion() && !composer.completion()->rows().empty(); }));
  EXPECT_EQ(composer.completion()->rows().front()->primary().get_text(), "/model");

  // A caret moved back to the line's start is on no word.
  auto buffer = composer.buffer();
  buffer->place_cursor(buffer->begin());
  ASSERT_TRUE(pumpUntil([&] { return composer.completion() == nullptr; }));

  buffer->place_cursor(buffer->end());
  ASSERT_TRUE(pumpUntil([&] { return composer.completion() != nullptr; }));
  // Choosing the row replaces the typed "/mo" with the whole command and a space, ready for an
  // argument.
  composer.completion()->rows().front()->activate();
  EXPECT_EQ(text(), "/model ");
}

TEST_F(ChatComposerViewTest, control_enter_hands_the_prompt_to_the_outbox_and_empties_the_field) {
  show();
  engage();
  type("list the files");
  sendKey(*window_, GDK_KEY_Return, GDK_CONTROL_MASK);
  // The prompt reaches the injector first. The field may empty a little later, so that is waited
  // for separately below.
  ASSERT_TRUE(pumpUntil([&] { return injector_.count() == 1; }, std::chrono::seconds(20)));
  EXPECT_EQ(injector_[0].text, "list the files");
  EXPECT_EQ(attempts().size(), 1u);
  EXPECT_TRUE(pumpUntil([&] { return text().empty(); }, std::chrono::seconds(20))) << text();
}

TEST_F(ChatComposerViewTest, an_empty_field_sends_nothing) {
  show();
  engage();
  type("   ");
  sendKey(*window_, GDK_KEY_Return, GDK_CONTROL_MASK);
  // There is no event to wait for when nothing is sent, so 200 ms are left for a wrong send to
  // show up. Both the injector and the outbox are then checked, as an attempt could be recorded
  // without being delivered.
  pumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(injector_.count(), 0u);
  EXPECT_TRUE(attempts().empty());
}

TEST_F(ChatComposerViewTest, another_session_gets_a_fresh_field_over_its_own_draft) {
  auto& composer = show("s1");
  type("half a thought");
  test::FinalizeWatch old;
  // Watches the first session's input widget, so the test can tell a new field from the old one
  // with its text replaced.
  old.watch(composer.input());
  auto store = container_->read(composerDraftStoreProvider);
  store->schedule("session:s2", "the other draft", kHost, "project-1");
  // `schedule` alone may leave the draft waiting, so the flush is run to its end before the
  // composer switches to that session.
  run(store->flush());

  composer.setInputs(inputsFor("s2"));
  EXPECT_EQ(old.finalizedCount(), 1u) << "the old session's field state stays behind";
  // The draft is loaded after the switch. `text()` asks the composer for its buffer on each call,
  // so it reads the new field.
  ASSERT_TRUE(pumpUntil([&] { return text() == "the other draft"; }));
  EXPECT_EQ(composer.controller().keys().draftKey, "session:s2");
}

}  // namespace
}  // namespace vessa

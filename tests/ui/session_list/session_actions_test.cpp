/*
 * Exercises the action sheet of session cards and the rename dialog, from the input that opens
 * them to the mark or name that results. Helpers read the overlay's top panel afresh on each call,
 * so the tests can poll them while a sheet is still opening or closing. An agent row opens its own
 * sheet, while the tmux card is given a callback that does so. Marks are checked twice, in the
 * database through the writer and in the labels of the next sheet. The rename test holds each save
 * open with a completer, to look at the dialog before, during and after it.
 */
#include "ui/session_list/session_actions.h"

#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "state/auth/project_scope.h"
#include "state/starred_sessions/starred_sessions.h"
#include "ui/kit/action_button.h"
#include "ui/session_list/agent_session_row.h"
#include "ui/session_list/session_cards.h"
#include "ui/session_list/session_list_fixture.h"
#include "ui/session_list/session_rename_dialog.h"
#include "ui/session_list/session_rows.h"

namespace vessa {
namespace {

constexpr const char* kHost = "box";
constexpr const char* kPath = "/w/app";

// The sheet and the rename dialog in a real window, with marks in a real
// database under the signed-out profile.
class SessionActionsViewTest : public test::SessionListViewTest {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    return {projectScopeProfileIdProvider.overrideWith(
        [](Ref) { return std::make_shared<const std::optional<std::string>>("local"); })};
  }

  // The session is stored under the same host and path that row() puts in its catalog key, so the
  // row and the database speak of the same entry.
  AgentSessionRef stored() {
    AgentSessionRef ref;
    ref.id = "0a1b2c3d-0000-4000-8000-000000000001";
    ref.filePath = "/home/u/.claude/projects/app/" + ref.id + ".jsonl";
    ref.title = "Fix the build";
    ref.activityAt = (loop().clock().now() - std::chrono::minutes(5)).toUtc();
    ref.updatedAt = ref.activityAt;
    run(database().applyHostCatalogRefresh({{.projectPath = kPath, .ref = ref, .mtimeMs = 1, .size = 10}}, kHost, {}));
    return ref;
  }
  ui::AgentSessionRow* row(const AgentSessionRef& ref) {
    return Gtk::make_managed<ui::AgentSessionRow>(
        *context_, ui::AgentRowInputs{.entry = {.project = {.id = "p1", .name = "app", .hostId = kHost, .path = kPath}},
                                      .catalogKey = {.hostId = kHost, .projectPath = kPath},
                                      .sessionKey = {.agent = ref.agent, .hostId = kHost, .sessionId = ref.id},
                                      .ref = ref});
  }
  // The buttons of the open sheet, by label.
  std::vector<std::string> sheetLabels() {
    std::vector<std::string> labels;
    if (auto* panel = overlay_->topPanel()) {
      // The predicate returns false for each button, so the search never stops early and passes
      // through the whole panel. It is used for its side effect of collecting labels in tree
      // order. With no panel open the list is empty, which the tests use as the sign that no sheet
      // is up yet.
      findWidget<ui::AppActionButton>(*panel, [&](ui::AppActionButton& button) {
        if (button.get_name().raw().starts_with("session-action-")) labels.push_back(button.paintState().label);
        return false;
      });
    }
    return labels;
  }
  // Null means either that no panel is open or that it has no button of this name, so the call can
  // be polled before the sheet appears. It also finds the save button of the rename dialog.
  ui::AppActionButton* sheetButton(const std::string& name) {
    auto* panel = overlay_->topPanel();
    return panel ? findWidget<ui::AppActionButton>(
                       *panel, [&](ui::AppActionButton& button) { return button.get_name() == name; })
                 : nullptr;
  }
  SessionListRole role(const SessionRoleKey& key) {
    return run(container_->read(starredSessionsWriterProvider)->roleOf(key));
  }
};

TEST_F(SessionActionsViewTest, a_secondary_click_the_context_menu_key_or_shift_f10_opens_a_rows_actions) {
  const auto ref = stored();
  auto* view = row(ref);
  show(*view, 360);
  struct Case {
    const char* name;
    std::function<void()> send;
  };
  // The returned function copies keyval and modifiers, because these parameters are gone by the
  // time a case runs. Focus is taken at sending time, since the sheet of the previous case may
  // have moved it.
  const auto key = [&](guint keyval, GdkModifierType modifiers) {
    return [&, keyval, modifiers] {
      view->card().grab_focus();
      sendKey(*window_, keyval, modifiers);
    };
  };
  const std::vector<Case> cases = {
      {"secondary click",
       [&] {
         // The event lives on the stack and is not passed to gdk_event_free, so it can borrow the
         // card's window without adding a reference.
         GdkEventButton press{};
         press.type = GDK_BUTTON_PRESS;
         press.button = GDK_BUTTON_SECONDARY;
         press.window = view->card().get_window()->gobj();
         gtk_widget_event(GTK_WIDGET(view->card().gobj()), reinterpret_cast<GdkEvent*>(&press));
       }},
      {"context menu key", key(GDK_KEY_Menu, GdkModifierType(0))},
      {"shift f10", key(GDK_KEY_F10, GDK_SHIFT_MASK)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.send();
    ASSERT_TRUE(pumpUntil([&] { return !sheetLabels().empty(); }));
    EXPECT_EQ(sheetLabels(), (std::vector<std::string>{"Rename", "Star session", "Follow up session", "Pin session",
                                                       "Mark as done", "Hide session"}));
    overlay_->closeAll();
    // The old sheet must be gone before the next case, or its labels would satisfy that case's
    // wait without its input having worked.
    ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 0; }));
  }
}

TEST_F(SessionActionsViewTest, choosing_pin_pins_the_session_and_the_next_sheet_offers_unpin) {
  const auto ref = stored();
  auto* view = row(ref);
  show(*view, 360);
  // The key repeats what the row was built from: project p1, box, /w/app and the stored id and
  // title. The agent is spelled out because stored() leaves that field at its default.
  const SessionRoleKey key{.agent = "claude", .hostId = kHost, .projectId = "p1", .projectPath = kPath,
                           .sessionId = ref.id, .sessionKind = "agent", .title = "Fix the build"};
  view->openActions();
  ASSERT_TRUE(pumpUntil([&] { return sheetButton("session-action-pin") != nullptr; }));
  // A missing iconFill counts as 0 and so as an outline; anything above 0.5 counts as filled.
  EXPECT_FALSE(sheetButton("session-action-pin")->paintState().iconFill.value_or(0) > 0.5);
  sheetButton("session-action-pin")->clicked();
  ASSERT_TRUE(pumpUntil([&] { return role(key) == SessionListRole::pinned; }));

  view->openActions();
  ASSERT_TRUE(pumpUntil([&] { return sheetLabels().size() == 6u; }));
  // Index 3 is the pin's place in the order Rename, Star, Follow up, Pin. The button keeps its
  // name session-action-pin when its label changes to Unpin.
  EXPECT_EQ(sheetLabels()[3], "Unpin session");
  EXPECT_TRUE(sheetButton("session-action-pin")->paintState().iconFill.value_or(0) > 0.5) << "drawn filled";
}

TEST_F(SessionActionsViewTest, a_tmux_card_offers_to_end_its_session_but_no_rename) {
  TmuxSession session;
  session.id = "$4";
  session.name = "build";
  std::vector<std::string> opened;
  // The callback holds session by reference, so the variable has to outlive the card's use of it.
  // The argument the card passes is ignored, and the sheet gets a check that always answers true.
  auto* card = ui::makeTmuxSessionCard(*context_, {.session = session, .projectId = "p1", .onActions = [&](auto) {
    ui::openTmuxSessionActions(*context_, {.id = "p1", .name = "app", .hostId = kHost, .path = kPath}, session, [] {
      return true;
    });
  }});
  show(*card, 360);
  card->grab_focus();
  sendKey(*window_, GDK_KEY_Menu);
  ASSERT_TRUE(pumpUntil([&] { return !sheetLabels().empty(); }));
  // An agent row's sheet has Rename in this first place.
  EXPECT_EQ(sheetLabels().front(), "Star session");
  EXPECT_EQ(sheetLabels().back(), "End session");
}

TEST_F(SessionActionsViewTest, the_rename_dialog_checks_saves_and_shows_the_hosts_refusal) {
  auto* anchor = Gtk::make_managed<Gtk::Label>("list");
  show(*anchor, 360);
  std::vector<std::string> saved;
  std::vector<Completer<void>> pending;
  // The name is recorded before the wait, and the save then stays unfinished until the test
  // settles its completer. The copy kept in pending shares its state with the one awaited here, so
  // settling pending[0] resumes the first save.
  auto closed = ui::showSessionRenameDialog(*context_, "Old name", [&](std::string name) -> Task<void> {
    saved.push_back(name);
    Completer<void> done;
    pending.push_back(done);
    co_await done.future();
  });
  Gtk::Entry* field = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    field = overlay_->topPanel() ? findWidget<Gtk::Entry>(*overlay_->topPanel()) : nullptr;
    // Later keys go to the window and reach the focused widget, so the test waits for focus and
    // not just for the field to exist.
    return field != nullptr && field->is_focus();
  }));
  EXPECT_EQ(field->get_text(), "Old name");
  const auto errorText = [&] {
    auto* label = findWidget<Gtk::Label>(*overlay_->topPanel(),
                                         [](Gtk::Label& label) { return label.get_name() == "session-rename-error"; });
    // A hidden label reads as empty, so text left in it does not count as an error on show.
    return label != nullptr && label->get_visible() ? label->get_text().raw() : std::string();
  };
  auto* save = sheetButton("session-rename-save");
  ASSERT_NE(save, nullptr);

  // One character over the limit of 200.
  field->set_text(std::string(201, 'x'));
  sendKey(*window_, GDK_KEY_Return);
  ASSERT_TRUE(pumpUntil([&] { return !errorText().empty(); }));
  EXPECT_EQ(errorText(), "Enter a single-line name of 1–200 characters.");
  EXPECT_TRUE(saved.empty());

  field->set_text("  Sync rework ");
  sendKey(*window_, GDK_KEY_Return);
  ASSERT_TRUE(pumpUntil([&] { return saved.size() == 1; }));
  EXPECT_EQ(saved[0], "Sync rework");
  EXPECT_FALSE(field->get_sensitive());
  EXPECT_FALSE(save->get_sensitive());
  EXPECT_EQ(save->paintState().label, "Saving…");
  sendKey(*window_, GDK_KEY_Return);
  runUntilIdle();
  EXPECT_EQ(saved.size(), 1u) << "Enter does nothing while saving";

  // The dialog puts its own prefix before the error's message and becomes editable again, with its
  // route still open.
  pending[0].completeError(std::make_exception_ptr(StateError("The session file no longer exists.")));
  ASSERT_TRUE(pumpUntil([&] { return field->get_sensitive(); }));
  EXPECT_EQ(overlay_->routeCount(), 1);
  EXPECT_EQ(errorText(), "Could not rename session: The session file no longer exists.");
  EXPECT_EQ(field->get_text(), "  Sync rework ") << "the typed name stays";

  // Each save adds one entry to saved and one to pending with no wait between them, so pending[1]
  // exists once saved holds two names.
  save->clicked();
  ASSERT_TRUE(pumpUntil([&] { return saved.size() == 2; }));
  pending[1].complete();
  ASSERT_TRUE(pumpUntil([&] { return closed.isCompleted(); }));
  EXPECT_EQ(overlay_->routeCount(), 0);
}

}  // namespace
}  // namespace vessa

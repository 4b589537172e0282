/*
 * Drives the agent profile sheet in a mapped window, over a provider container whose host answers
 * are canned, and checks its segments, its add field and what it reports back. `open` spawns the
 * sheet as a task on the loop and hands back its body widget; a test then acts on the widgets and
 * pumps until they have changed or the task has written `result_`. The last test leaves the sheet
 * out and puts the caret and tag widgets straight onto the overlay. The window refers to the
 * container, so the container is made first and goes last.
 */
#include "ui/agent_cli/agent_profile_sheet.h"

#include <gtkmm/button.h>

#include "state/agent_cli/agent_cli_profiles.h"
#include "state/host_setup/host_home.h"
#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/kit/segmented_control.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

AppTheme lightTheme() {
  // Opaque ARGB: alpha FF, red 46, green 82, blue B4. The font family is fixed as well, so that
  // text widths do not depend on the desktop's own font.
  auto theme = AppTheme::light(0xFF4682B4);
  theme.fontFamily = "DejaVu Sans";
  return theme;
}

// Two kinds share one list, so the sheet has to filter by kind: Claude leaves Work and Home, Codex
// leaves Team. The tests expect the segments in this order.
const std::vector<AgentCliProfile> hostProfiles = {
    {"c1", AgentCliKind::claude, "Work", "/home/u/.vessalink/profiles/claude-work", true},
    {"x1", AgentCliKind::codex, "Team", "/home/u/.vessalink/profiles/codex-team", true},
    {"c2", AgentCliKind::claude, "Home", "/home/u/.vessalink/profiles/claude-home", false},
};

// Host "box" lists `hostProfiles` and has no home to report, as a host
// that cannot be reached.
class AgentProfileSheetTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // A skip in the base `SetUp` only returns from that function, so it has to be asked for here
    // before anything needs a display.
    if (IsSkipped()) return;
    ASSERT_TRUE(test::pinTestFonts());
    container_.emplace(std::vector<ProviderOverride>{
        agentCliProfilesProvider.overrideWith(
            [](Ref, const std::string&) -> Task<std::vector<AgentCliProfile>> { co_return hostProfiles; }),
        hostHomeProvider.overrideWith(
            [](Ref, const std::string&) -> Task<std::optional<std::string>> { co_return std::nullopt; }),
    });
    // The profiles come from a coroutine, so they are waited for here and a sheet opens with them
    // already loaded. The subscription stays in `keep_` until `TearDown`, which keeps a listener
    // on this entry for the whole test.
    keep_ = container_->listen(agentCliProfilesProvider("box"), [](const auto&, const auto&) {});
    ASSERT_TRUE(pumpUntil([&] { return container_->read(agentCliProfilesProvider("box")).hasValue(); }));
    sheets_.emplace(*container_, lightTheme, 560, 500);
    ASSERT_TRUE(pumpUntil([&] { return sheets_->window().get_mapped(); }));
  }
  // Closes open sheets and drains the loop first, because the spawned task writes through pointers
  // to `chosen_` and `result_`. The window then goes before the container it refers to. `sheets_`
  // is empty here when `SetUp` returned early.
  void TearDown() override {
    if (sheets_) sheets_->overlay().closeAll();
    runUntilIdle();
    sheets_.reset();
    keep_ = {};
    container_.reset();
    GtkTest::TearDown();
  }

  // Returns null when no panel comes up or the panel holds no such body, so each caller asserts on
  // the pointer before using it.
  ui::AgentProfileSheetBody* open(AgentCliKind kind, std::string currentId) {
    // The coroutine captures nothing and takes what it needs as parameters. Parameters are kept in
    // the coroutine's frame, while captures would sit in the lambda object, which is gone after
    // this statement although the task is still waiting for the sheet.
    spawn(
        [](ui::FrameContext& context, AgentCliKind kind, std::string currentId,
           std::vector<std::string>* chosen, std::optional<std::optional<AgentCliProfile>>* result) -> Task<void> {
          std::function<void(const std::string&)> record = [chosen](const std::string& id) { chosen->push_back(id); };
          auto sheet = ui::showAgentCliProfileSheet(context, kind, "box", std::move(record), std::move(currentId));
          *result = co_await std::move(sheet);
        }(sheets_->context(), kind, std::move(currentId), &chosen_, &result_),
        "profile sheet under test");
    auto* panel = sheets_->shownPanel([&](auto done) { return pumpUntil(done); });
    if (panel == nullptr) return nullptr;
    const auto bodies = test::descendants<ui::AgentProfileSheetBody>(panel);
    return bodies.empty() ? nullptr : bodies.front();
  }
  // Reads the names from the accessible objects in display order. The segment that holds the add
  // field has an empty name, hence the trailing "" in the expected lists.
  static std::vector<std::string> segmentNames(ui::AgentProfileSheetBody& body) {
    std::vector<std::string> names;
    for (auto* segment : body.segments().segmentWidgets()) names.push_back(segment->get_accessible()->get_name());
    return names;
  }
  // Replaces the whole text in one go, so whatever an earlier call typed is gone.
  static void type(ui::AgentProfileSheetBody& body, const std::string& text) { body.field().set_text(text); }

  std::vector<std::string> chosen_;
  // Two levels: the outer one is empty while the sheet is still open, the inner one is empty when
  // the sheet closed without adding a profile.
  std::optional<std::optional<AgentCliProfile>> result_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription keep_;
  std::optional<test::SheetWindow> sheets_;
};

TEST_F(AgentProfileSheetTest, the_agent_s_profiles_stand_between_default_and_the_add_field) {
  auto* body = open(AgentCliKind::claude, "c2");
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(segmentNames(*body), (std::vector<std::string>{"Default", "Work", "Home", ""}));
  EXPECT_EQ(body->segments().selected(), "c2");
  EXPECT_EQ(body->field().get_placeholder_text(), "Add profile");
  EXPECT_FALSE(body->confirm().get_visible()) << "nothing typed yet";
  EXPECT_FALSE(body->errorLine().get_visible());
  EXPECT_TRUE(test::matchesGolden(VESSA_TESTS_DIR + "/ui/agent_cli/goldens/profile_segments.png",
                                  body->get_allocated_width(), body->get_allocated_height(),
                                  [&](cairo_t* cr) { gtk_widget_draw(GTK_WIDGET(body->gobj()), cr); }, 8));
}

// "gone" matches no profile, so the selection falls back to "", the id of Default; picking segment
// 1, Work, then reports "c1". Starting from "c1" and picking segment 0 reports "".
TEST_F(AgentProfileSheetTest, an_unknown_current_id_selects_default_and_choosing_reports_the_id_and_closes) {
  const std::tuple<std::string, int, std::string> cases[] = {
      {"gone", 1, "c1"},  // a profile deleted elsewhere shows as the default
      {"c1", 0, ""},
  };
  for (const auto& [current, pick, reported] : cases) {
    SCOPED_TRACE(current);
    // Both members outlive a pass of the loop. A result left from the previous case would end the
    // wait below before the new sheet has closed.
    chosen_.clear();
    result_.reset();
    auto* body = open(AgentCliKind::claude, current);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->segments().selected(), current == "gone" ? "" : current);
    static_cast<Gtk::Button*>(body->segments().segmentWidgets().at(static_cast<std::size_t>(pick)))->clicked();
    ASSERT_TRUE(pumpUntil([&] { return result_.has_value(); }));
    EXPECT_EQ(chosen_, std::vector<std::string>{reported});
    EXPECT_EQ(*result_, std::nullopt) << "nothing was added";
    EXPECT_EQ(sheets_->overlay().routeCount(), 0);
    EXPECT_FALSE(sheets_->slot().current()) << "no sign-in hint";
  }
}

// Labels are compared without outer spaces and without regard to case, and only within one agent:
// " DEFAULT " meets the built-in Default and "work" meets Work, while Team belongs to Codex and is
// free here. Blanks alone count as nothing typed, so they bring neither the button nor the error.
TEST_F(AgentProfileSheetTest, a_taken_label_says_so_and_offers_no_confirm) {
  auto* body = open(AgentCliKind::claude, "");
  ASSERT_NE(body, nullptr);
  const std::tuple<std::string, bool, bool> cases[] = {
      // typed, confirm shown, error shown
      {" DEFAULT ", false, true},
      {"work", false, true},
      {"Team", true, false},  // a Codex label
      {"   ", false, false},
  };
  // The cases share one open sheet, so their order tests something too: the error that "work"
  // brings has to disappear again for "Team".
  for (const auto& [typed, confirm, error] : cases) {
    type(*body, typed);
    runUntilIdle();
    EXPECT_EQ(body->confirm().get_visible(), confirm) << "'" << typed << "'";
    EXPECT_EQ(body->errorLine().get_visible(), error) << "'" << typed << "'";
    if (error) {
      EXPECT_EQ(body->errorLine().get_text(), "That label is already used for this agent.");
    }
  }
  // Measured while the field still holds the blanks of the last case, so the longer label has to
  // widen it.
  const int narrow = body->field().get_allocated_width();
  type(*body, "A much longer profile label");
  ASSERT_TRUE(pumpUntil([&] { return body->field().get_allocated_width() > narrow; })) << "the field grows with its text";
}

// The home provider answers with nothing, so confirming cannot go through. The typed label, the
// enabled field and the open sheet are what let the user try again after connecting.
TEST_F(AgentProfileSheetTest, adding_on_a_host_without_a_home_asks_to_connect_and_keeps_the_sheet) {
  auto* body = open(AgentCliKind::codex, "");
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(segmentNames(*body), (std::vector<std::string>{"Default", "Team", ""}));
  type(*body, "Work");
  runUntilIdle();
  ASSERT_TRUE(body->confirm().get_visible()) << "a Claude label does not block Codex";
  body->confirm().clicked();
  ASSERT_TRUE(pumpUntil([&] { return body->errorLine().get_visible(); }));
  EXPECT_EQ(body->errorLine().get_text(), "Connect to this computer first.");
  EXPECT_EQ(body->field().get_text(), "Work");
  EXPECT_TRUE(body->field().get_sensitive()) << "no longer busy";
  // The one route is the profile sheet itself.
  EXPECT_EQ(sheets_->overlay().routeCount(), 1);
  EXPECT_TRUE(chosen_.empty());
}

TEST_F(AgentProfileSheetTest, the_caret_reports_taps_and_the_tag_grows_with_its_label) {
  int taps = 0;
  auto* caret = Gtk::make_managed<ui::AgentProfileCaret>(0xFF000000, [&] { ++taps; });
  auto* shortTag = Gtk::make_managed<ui::AgentProfileTag>("Work", lightTheme);
  auto* longTag = Gtk::make_managed<ui::AgentProfileTag>("Work for the client", lightTheme);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  row->pack_start(*caret, Gtk::PACK_SHRINK);
  row->pack_start(*shortTag, Gtk::PACK_SHRINK);
  row->pack_start(*longTag, Gtk::PACK_SHRINK);
  // Put on the overlay directly, because the widgets only get the sizes compared below once they
  // are laid out in a mapped window.
  sheets_->overlay().add_overlay(*row);
  row->show_all();
  // GTK 3 reports a width of 1 for a widget that has not been allocated yet, so anything larger
  // means that layout has happened.
  ASSERT_TRUE(pumpUntil([&] { return caret->get_allocated_width() > 1; }));
  EXPECT_EQ(caret->get_name(), "new-session-profile-caret");
  EXPECT_EQ(caret->get_allocated_width(), 20);
  EXPECT_GT(longTag->get_allocated_width(), shortTag->get_allocated_width() + 40);
  EXPECT_GT(shortTag->get_allocated_height(), 10);

  // A hand-made event with only type and button filled in; the remaining fields, the window among
  // them, stay zero.
  GdkEventButton release{};
  release.type = GDK_BUTTON_RELEASE;
  release.button = GDK_BUTTON_PRIMARY;
  gboolean handled = FALSE;
  g_signal_emit_by_name(caret->gobj(), "button-release-event", &release, &handled);
  EXPECT_EQ(taps, 1);
  release.button = 3;
  g_signal_emit_by_name(caret->gobj(), "button-release-event", &release, &handled);
  EXPECT_EQ(taps, 1) << "only the primary button taps";
  // The third argument replaces the default name checked above, so two carets can be told apart.
  // This one is never shown.
  EXPECT_EQ(ui::AgentProfileCaret(0xFF000000, [] {}, "new-session-pi-flavor-caret").get_name(),
            "new-session-pi-flavor-caret");
}

}  // namespace
}  // namespace vessa

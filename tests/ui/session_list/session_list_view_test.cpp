#include "ui/session_list/session_list_view.h"

#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "domain/host_sessions/tmux_session_control.h"
#include "domain/observation/agent_tmux_routing.h"
#include "state/hidden_sessions/hidden_sessions_reveal.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/session_list/session_list_state.h"
#include "state/session_list_pane/session_list_pane_state.h"
#include "state/discovery/project_discovery.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "ui/gtk_test.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/virtual_list.h"
#include "ui/launcher/pinned_new_session_chip.h"
#include "ui/session_list/agent_session_row.h"
#include "ui/session_list/session_cards.h"
#include "ui/session_list/session_list_regions.h"
#include "ui/session_list/session_refresh_toast.h"
#include "ui/session_list/tmux_missing_banner.h"
#include "../../state/session_catalog/session_catalog_fixture.h"

namespace vessa {
namespace {

using std::chrono::hours;

// Keys as the window system delivers them, for a fixture not built on GtkTest.
struct Keys : test::GtkTest {
  using GtkTest::giveKeyboardFocus;
  using GtkTest::sendKey;
};

// The pane over the real catalog providers and a database file; hidden
// sessions revealed, so the rows do not wait for the profile's roles.
class SessionListViewTest : public test::SessionCatalogTest {
 protected:
  void SetUp() override {
    if (!test::GtkTest::displayReady()) GTEST_SKIP() << "no display";
    SessionCatalogTest::SetUp();
    container_->read(hiddenSessionsRevealProvider.notifier())->setState(true);
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_->read(snackBarSlotProvider), theme_, "OK");
    context_.emplace(ui::FrameContext{*container_, L10nContext{}, theme_, *overlay_, [] { return true; }});
  }
  void TearDown() override {
    if (container_) {
      for (const auto& tab : container_->read(tabsProvider)->tabs) tab->controller->dispose();
    }
    window_.reset();
    overlay_.reset();
    context_.reset();
    if (container_) SessionCatalogTest::TearDown();
  }
  ui::SessionListView& open(ProjectConfig project, std::function<void()> onSessionOpened = {}) {
    if (window_) window_->remove();
    if (auto* shown = overlay_->get_child()) overlay_->Gtk::Container::remove(*shown);
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(420, 900);
    auto* view = Gtk::make_managed<ui::SessionListView>(*context_, ProjectEntry{.project = std::move(project)},
                                                        std::move(onSessionOpened));
    overlay_->add(*view);
    window_->add(*overlay_);
    window_->show_all();
    return *view;
  }
  bool pumpUntil(const std::function<bool()>& done) {
    return test::pumpGtkUntil(done, [this] { runUntilIdle(); });
  }
  // The agent row the list built for `ref`, once it is built.
  static ui::AgentSessionRow* agentRow(ui::VirtualList& list, const AgentSessionRef& ref) {
    for (int index = 0; index < list.itemCount(); ++index) {
      auto* slot = dynamic_cast<Gtk::Container*>(list.builtRow(index));
      if (slot == nullptr) continue;
      for (auto* child : slot->get_children()) {
        auto* row = dynamic_cast<ui::AgentSessionRow*>(child);
        if (row != nullptr && row->card().card().title == ref.title) return row;
      }
    }
    return nullptr;
  }
  // The first widget of type T in the list's built rows that `holds`.
  template <typename T>
  static T* builtWidget(ui::VirtualList& list, const std::function<bool(T&)>& holds = [](T&) { return true; }) {
    std::vector<Gtk::Widget*> pending;
    for (int index = 0; index < list.itemCount(); ++index) {
      if (auto* row = list.builtRow(index)) pending.push_back(row);
    }
    while (!pending.empty()) {
      auto* widget = pending.back();
      pending.pop_back();
      if (auto* found = dynamic_cast<T*>(widget); found != nullptr && holds(*found)) return found;
      if (auto* container = dynamic_cast<Gtk::Container*>(widget)) {
        for (auto* child : container->get_children()) pending.push_back(child);
      }
    }
    return nullptr;
  }
  static ui::SessionCardView* tmuxCard(ui::VirtualList& list, const std::string& name) {
    return builtWidget<ui::SessionCardView>(list, [&](ui::SessionCardView& card) { return card.card().title == name; });
  }
  // A project of the signed-out profile, so that opening a session selects it.
  ProjectConfig storedProject() {
    return run(database().upsertProject({"", "app", test::kHost, test::kPath, std::nullopt, std::nullopt}, "local", false));
  }
  std::shared_ptr<const OpenTab> tabOf(const AgentSessionRef& ref) {
    for (const auto& tab : container_->read(tabsProvider)->tabs) {
      if (tab->sessionId == ref.id) return tab;
    }
    return nullptr;
  }
  // A row's top inside the list.
  static int topOf(Gtk::Widget& row) {
    int y = 0;
    gtk_container_child_get(GTK_CONTAINER(row.get_parent()->gobj()), row.gobj(), "y", &y, nullptr);
    return y;
  }

  std::function<AppTheme()> theme_ = [] { return AppTheme::light(0xFF4682B4); };
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::optional<ui::FrameContext> context_;
  std::unique_ptr<Gtk::Window> window_;
};

TEST_F(SessionListViewTest, a_project_lists_its_sessions_newest_at_the_bottom_under_their_dividers) {
  store({session('a', now() - hours(1)), session('b', now() - hours(5)), session('c', now() - hours(72))});
  auto& view = open({.id = "p", .name = "app", .hostId = test::kHost, .path = test::kPath});
  ASSERT_NE(view.list(), nullptr);
  auto& list = *view.list();
  // New session, status, three dividers with a session each, footer.
  // Placed at once, sized on the next frame: wait until the sizes are the
  // ones the places were worked out with.
  ASSERT_TRUE(pumpUntil([&] {
    if (list.itemCount() != 9 || !list.isDisplayed(8)) return false;
    for (int index = 0; index < list.itemCount(); ++index) {
      auto* row = list.builtRow(index);
      if (row != nullptr && row->get_allocation().get_y() != topOf(*row)) return false;
    }
    return true;
  }));
  int previousTop = topOf(*list.builtRow(0));
  for (int index = 1; index < list.itemCount(); ++index) {
    auto* row = list.builtRow(index);
    ASSERT_NE(row, nullptr) << index;
    // Regions with nothing to show take no height.
    if (row->get_allocated_height() <= 1) continue;
    EXPECT_LE(topOf(*row) + row->get_allocated_height(), previousTop) << "row " << index << " sits above the rows before it";
    previousTop = topOf(*row);
  }
  const auto state = container_->read(sessionListPaneStateProvider(SessionListEffectKey::of("p", test::kHost, test::kPath)));
  std::vector<int> counts;
  for (const auto& row : state->model.rows) {
    if (row.kind == AgentListRowKind::timeDivider) counts.push_back(row.count);
  }
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 3}));
}

TEST_F(SessionListViewTest, a_project_without_a_folder_asks_to_connect_and_the_unsorted_project_lists_tmux) {
  auto& noFolder = open({.id = "p", .name = "app", .hostId = test::kHost, .path = ""});
  EXPECT_EQ(noFolder.list(), nullptr);
  auto* hint = dynamic_cast<Gtk::Label*>(noFolder.get_children().back());
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->get_text(), "Connect to this host to unlock project details.");

  // In no project's folder.
  run(database().replaceHostTmuxSessions(test::kHost, {}, {tmux("build", now() - hours(1))}));
  auto& unsorted = open({.id = "unsorted", .name = "Unsorted", .hostId = test::kHost, .path = ""});
  ASSERT_NE(unsorted.list(), nullptr);
  EXPECT_TRUE(pumpUntil([&] { return unsorted.list()->itemCount() == 2; })) << "the new-session card and \"build\"";
}

TEST_F(SessionListViewTest, the_chip_over_a_scrolled_agent_list_opens_a_new_session_draft) {
  std::vector<AgentSessionRef> sessions;
  for (char digit = '1'; digit <= '9'; ++digit) sessions.push_back(session(digit, now() - hours(digit - '0')));
  store(sessions);
  const auto project = storedProject();
  // The project shown in the navigation, as when its list is on screen.
  run(container_->read(activeNavigationWriterProvider)->record(project.id));
  int opened = 0;
  auto& view = open(project, [&] { ++opened; });
  auto* chip = view.pinnedChip();
  ASSERT_NE(chip, nullptr);
  auto& list = *view.list();
  // Short enough for the sessions to scroll.
  window_->resize(420, 300);
  ASSERT_TRUE(pumpUntil([&] { return list.itemCount() >= 9 && list.scrollMetrics().maxExtent > 200; }));
  EXPECT_FALSE(chip->face().visible) << "at the newest sessions";
  list.scrollBy(200);
  ASSERT_TRUE(pumpUntil([&] { return chip->face().visible; }));
  auto& button = chip->button();
  Keys::giveKeyboardFocus(*window_);
  button.grab_focus();
  ASSERT_TRUE(pumpUntil([&] { return button.has_focus(); }));
  Keys::sendKey(*window_, GDK_KEY_Return);
  ASSERT_TRUE(pumpUntil([&] { return opened == 1; }));
  EXPECT_TRUE(pumpUntil([&] { return container_->read(projectNavSelectionProvider(project.id))->selectedKind == "new"; }))
      << "the launcher opens on a new-session draft";

  run(database().replaceHostTmuxSessions(test::kHost, {}, {tmux("build", now() - hours(1))}));
  auto& unsorted = open({.id = "unsorted", .name = "Unsorted", .hostId = test::kHost, .path = ""});
  EXPECT_NE(unsorted.pinnedChip(), nullptr) << "the tmux list has the chip too";
}

TEST_F(SessionListViewTest, the_hosts_tmux_banner_stands_above_every_list_and_the_refresh_notice_over_the_agent_list) {
  container_->read(tmuxMissingHostsProvider.notifier())->markMissing(test::kHost);
  auto& view = open({.id = "p", .name = "app", .hostId = test::kHost, .path = test::kPath});
  auto* banner = view.tmuxMissingBanner();
  ASSERT_NE(banner, nullptr);
  const auto listBelowBanner = [&] {
    int x = 0;
    int y = 0;
    return banner->get_allocated_height() > 8 && view.list() != nullptr && view.list()->get_allocated_height() > 0 &&
           view.list()->translate_coordinates(*banner, 0, 0, x, y) && y >= banner->get_allocated_height();
  };
  EXPECT_TRUE(pumpUntil(listBelowBanner));
  auto* toast = view.refreshToast();
  ASSERT_NE(toast, nullptr);
  auto* over = dynamic_cast<Gtk::Overlay*>(toast->get_parent());
  ASSERT_NE(over, nullptr) << "the notice lies over the list";
  EXPECT_EQ(toast->get_allocated_width(), over->get_allocated_width());
  EXPECT_EQ(toast->get_margin_bottom(), 12);
  EXPECT_EQ(toast->get_valign(), Gtk::ALIGN_END);

  // The host's other pane: the same banner over the unsorted tmux list.
  view.setEntry(ProjectEntry{.project = {.id = "unsorted", .name = "Unsorted", .hostId = test::kHost, .path = ""}}, {});
  EXPECT_EQ(view.tmuxMissingBanner(), banner);
  EXPECT_TRUE(pumpUntil(listBelowBanner));
  EXPECT_EQ(view.refreshToast(), nullptr);
}

// The wide layout hands the same project a new callback when list focus
// changes; a tap must reach the one given last.
TEST_F(SessionListViewTest, a_tap_calls_the_opened_callback_given_last_for_the_same_project) {
  const auto ref = session('a', now() - hours(1));
  store({ref});
  const ProjectConfig project{.id = "p", .name = "app", .hostId = test::kHost, .path = test::kPath};
  int first = 0;
  int second = 0;
  auto& view = open(project, [&] { ++first; });
  ASSERT_TRUE(pumpUntil([&] { return agentRow(*view.list(), ref) != nullptr; }));
  view.setEntry(ProjectEntry{.project = project}, [&] { ++second; });
  ASSERT_TRUE(pumpUntil([&] { return agentRow(*view.list(), ref) != nullptr; }));
  agentRow(*view.list(), ref)->tap();
  runUntilIdle();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST_F(SessionListViewTest, arrows_reach_a_row_and_enter_opens_its_tab_selected) {
  const auto newer = session('a', now() - hours(1));
  const auto older = session('b', now() - hours(5));
  store({newer, older});
  auto& view = open(storedProject());
  auto& list = *view.list();
  ASSERT_TRUE(pumpUntil([&] { return agentRow(list, newer) && agentRow(list, older); }));
  // From the newer row, Up passes its divider to the older one.
  agentRow(list, newer)->card().grab_focus();
  Keys::sendKey(*window_, GDK_KEY_Up);
  ASSERT_TRUE(agentRow(list, older)->card().has_focus());
  Keys::sendKey(*window_, GDK_KEY_Return);
  ASSERT_TRUE(pumpUntil([&] { return tabOf(older) != nullptr; }));
  EXPECT_EQ(tabOf(newer), nullptr);
  EXPECT_TRUE(pumpUntil([&] { return agentRow(list, older)->card().card().selected; }))
      << "the opened tab is the selected one";
}

// The row's open tab follows the list: once the agent's tmux session is
// seen live, the tab is re-opened to attach to it.
TEST_F(SessionListViewTest, an_open_tab_follows_the_terminal_the_list_finds_for_its_session) {
  const auto ref = session('a', now() - hours(1));
  store({ref});
  auto& view = open(storedProject());
  ASSERT_TRUE(pumpUntil([&] { return agentRow(*view.list(), ref) != nullptr; }));
  agentRow(*view.list(), ref)->tap();
  ASSERT_TRUE(pumpUntil([&] { return tabOf(ref) && agentRow(*view.list(), ref)->card().card().selected; }));
  EXPECT_EQ(tabOf(ref)->controller->attachCommand().value(), std::nullopt);

  const std::string name = canonicalAgentTmuxName(ref);
  storeTmux({tmux(name, now(), "claude")});
  EXPECT_TRUE(pumpUntil(
      [&] { return tabOf(ref)->controller->attachCommand().value() == attachExistingShellCommand(name); }));
}

// A row whose content changed is rebuilt in its place; the keyboard user's
// focus goes with it instead of falling out of the window.
TEST_F(SessionListViewTest, a_row_rebuilt_in_place_keeps_the_keyboard_focus) {
  storeTmux({tmux("build", now())});
  auto& view = open({.id = "p", .name = "app", .hostId = test::kHost, .path = test::kPath});
  auto& list = *view.list();
  ASSERT_TRUE(pumpUntil([&] { return tmuxCard(list, "build") != nullptr; }));
  tmuxCard(list, "build")->grab_focus();
  auto attached = tmux("build", now());
  attached.attached = true;
  attached.windows = 1;
  storeTmux({attached});
  ASSERT_TRUE(pumpUntil([&] { return tmuxCard(list, "build")->card().attached; }));
  auto* focus = window_->get_focus();
  ASSERT_NE(focus, nullptr) << "the focus fell out of the window with the old card";
  EXPECT_EQ(focus, tmuxCard(list, "build"));
}

// The star filter, switched with the keyboard, blends into its active look
// over 200 ms in the same card, which keeps the focus.
TEST_F(SessionListViewTest, the_filter_toggle_blends_over_200_ms_and_keeps_the_focus) {
  const auto project = storedProject();
  // The filter is read from the navigation of the project the user is in.
  run(container_->read(activeNavigationWriterProvider)->record(project.id));
  auto& view = open(project);
  auto& list = *view.list();
  ui::NewSessionCard* card = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (card = builtWidget<ui::NewSessionCard>(list)) != nullptr; }));
  auto& star = card->starToggle();
  EXPECT_EQ(star.activeness(), 0);
  star.grab_focus();
  Keys::sendKey(*window_, GDK_KEY_Return);
  const auto key = SessionListEffectKey::of(project.id, test::kHost, test::kPath);
  ASSERT_TRUE(pumpUntil([&] { return container_->read(sessionListPaneStateProvider(key))->filter == "starred"; }));
  for (const double expected : {0.5, 1.0}) {
    advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(pumpUntil([&] { return std::abs(star.activeness() - expected) < 0.01; }))
        << "after " << expected * 200 << " ms: " << star.activeness();
  }
  EXPECT_EQ(builtWidget<ui::NewSessionCard>(list), card) << "the card was replaced";
  EXPECT_EQ(window_->get_focus(), &star);
  EXPECT_EQ(card->followUpToggle().activeness(), 0);
}

// The list keeps built rows by key; the unsorted list's cards and toggles
// must still follow the selection and the filter.
TEST_F(SessionListViewTest, the_unsorted_list_redraws_its_kept_rows_when_selection_and_filter_change) {
  run(database().replaceHostTmuxSessions(test::kHost, {}, {tmux("build", now() - hours(1))}));
  // Stored, so that the navigation may select in it.
  const auto unsorted =
      run(database().upsertProject({"unsorted", "Unsorted", test::kHost, "", std::nullopt, std::nullopt}, "local", false));
  ASSERT_EQ(unsorted.id, "unsorted");
  auto writer = container_->read(activeNavigationWriterProvider);
  run(writer->record("unsorted"));
  auto& view = open(unsorted);
  auto& list = *view.list();
  ASSERT_TRUE(pumpUntil([&] { return tmuxCard(list, "build") && builtWidget<ui::NewSessionCard>(list); }));
  EXPECT_FALSE(tmuxCard(list, "build")->card().selected);

  run(writer->record("unsorted", "tmux", "$build"));
  EXPECT_TRUE(pumpUntil([&] { return tmuxCard(list, "build")->card().selected; }));

  auto* card = builtWidget<ui::NewSessionCard>(list);
  run(writer->setSessionListFilter("unsorted", "starred"));
  ASSERT_TRUE(pumpUntil([&] { return container_->read(projectNavSelectionProvider("unsorted"))->filter == "starred"; }));
  advance(std::chrono::milliseconds(200));
  EXPECT_TRUE(pumpUntil([&] { return card->starToggle().activeness() == 1; }));
  EXPECT_EQ(builtWidget<ui::NewSessionCard>(list), card);
}

}  // namespace
}  // namespace vessa

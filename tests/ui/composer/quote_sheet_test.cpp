/*
 * Exercises the quote flow through real widgets in a mapped GTK window. A test builds its content,
 * hands it to open() and selects text; the selection region's first menu action then opens a sheet
 * on the overlay, and a button in that sheet puts a request into a provider that quoteRequest()
 * reads back. Project list and chat streams are replaced by values the fixture controls, while
 * messages arrive in a slot shared with the overlay. Much of this happens on later turns of the
 * main loop, so tests pump until a state appears instead of reading it straight after a click.
 */
#include "ui/composer/quote_sheet.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/stream.h"
#include "state/agent_chat/composer_requests.h"
#include "state/chat/chat_session_stream.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/projects/projects_provider.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"
#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "test_paths.h"
#include "ui/chat_screen/chat_screen.h"
#include "ui/composer/quote_scope.h"
#include "ui/gtk_test.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/private_gdk_display.h"
#include "ui/selection/selectable_text.h"
#include "ui/selection/selection_chip_region.h"

namespace vessa {
namespace {

// quoteRequest() looks up requests under this key alone. The chat screen test only finds its
// request because its tab has the same agent, host "box" and session id "m1".
const AgentSessionKey kChat{AgentKind::claude, "box", std::nullopt, "m1"};

AppTheme lightTheme() { return AppTheme::light(0xFF4682B4); }

// Every widget of type T under `root`, in breadth-first order.
template <class T>
std::vector<T*> descendants(Gtk::Widget* root) {
  // `pending` grows while it is walked, so the loop uses an index: push_back may reallocate and
  // would invalidate an iterator. The root itself is tested too, and a null root gives an empty
  // result because dynamic_cast of null is null.
  std::vector<T*> found;
  std::vector<Gtk::Widget*> pending{root};
  for (std::size_t next = 0; next < pending.size(); ++next) {
    if (auto* match = dynamic_cast<T*>(pending[next])) found.push_back(match);
    if (auto* container = dynamic_cast<Gtk::Container*>(pending[next])) {
      for (auto* child : container->get_children()) pending.push_back(child);
    }
  }
  return found;
}

// Returns the first match in breadth-first order, so the widget nearest the root wins when a name
// occurs twice. Null when no widget has the name.
Gtk::Widget* named(Gtk::Widget* root, const std::string& name) {
  for (auto* widget : descendants<Gtk::Widget>(root)) {
    if (widget->get_name() == name) return widget;
  }
  return nullptr;
}

// A window whose overlay stack holds `content`, over a real database and
// the project "app" at /w/app on host "box".
class QuoteSheetTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be checked here
    // before anything touches GTK.
    if (IsSkipped()) return;
    // The golden image contains rendered text, so the fonts are fixed before any widget is laid
    // out.
    ASSERT_TRUE(test::pinTestFonts());
    // GIO chooses its settings backend once, on first use, so this must be set before a widget
    // asks for settings.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(dir_),
        projectsProvider.overrideWith([](Ref) {
          // The tests rely on this id and root: /w/app/src/main.cpp below /w/app becomes the
          // "@src/main.cpp" of the source row.
          const std::vector<ProjectConfig> listed{{"p1", "app", "box", "/w/app", std::nullopt, std::nullopt}};
          return Stream<std::vector<ProjectConfig>>::fromValues({listed});
        }),
        chatSessionProvider.overrideWith([this](Ref, const ChatSessionKey& key) { return chats_[key.filePath].stream(); }),
    });
    // The subscriptions are held until TearDown, so both providers keep a listener while the tests
    // read them.
    subscriptions_.push_back(container_->listen(projectsProvider, [](const auto&, const auto&) {}));
    subscriptions_.push_back(container_->listen(devicePreferencesProvider, [](const auto&, const auto&) {}));
    // The project list comes through a stream and is not there at once; tests may assume it is
    // loaded.
    ASSERT_TRUE(pumpUntil([&] { return container_->read(projectsProvider).valueOrNull() != nullptr; }));
    display_ = std::make_unique<test::PrivateGdkDisplay>();
  }
  void TearDown() override {
    // Order matters: panels close while their window and providers still exist, the window goes
    // before the private display it was put on, and the container goes last because the widgets
    // were built with a reference to it.
    if (overlay_) overlay_->closeAll();
    window_.reset();
    overlay_.reset();
    display_.reset();
    subscriptions_.clear();
    container_.reset();
    // The database closes on a worker; its folder goes with the fixture.
    runUntil([&] { return loop().externalWork() == 0; });
    GtkTest::TearDown();
  }

  // Puts the window on the private display before show_all() maps it, and returns once it is
  // mapped. The overlay is built on `slot_`, which is where the tests look for its messages.
  void open(Gtk::Widget& content, int width = 480, int height = 600) {
    window_ = std::make_unique<Gtk::Window>();
    display_->take(*window_);
    window_->set_default_size(width, height);
    overlay_ = std::make_unique<ui::UnifiedOverlay>(slot_, lightTheme, "OK");
    overlay_->add(content);
    window_->add(*overlay_);
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return window_->get_mapped(); }));
  }
  // A selectable sentence in a selection region under a quote scope.
  ui::SelectionChipRegion& quotable(QuoteScopeValues values, const std::string& text) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_selectable(true);
    auto* region = Gtk::make_managed<ui::SelectionChipRegion>(*label, lightTheme);
    auto* scope = Gtk::make_managed<ui::QuoteScope>(*region, *container_, lightTheme, L10nContext(), values);
    open(*scope);
    // GTK may focus a selectable label when its window opens and select text as it does so.
    // Dropping the focus first leaves the call below as the one source of the selection; its end
    // of -1 means the end of the text.
    window_->unset_focus();
    label->select_region(0, -1);
    return *region;
  }
  // GTK reports a width of 1 for a widget that has had no layout yet, so a panel counts as shown
  // only above that. The golden comparison needs the real size.
  bool sheetShown() {
    return pumpUntil(
        [&] { return overlay_->topPanel() != nullptr && overlay_->topPanel()->get_allocated_width() > 1; });
  }
  // Gives a copy, so the result stays valid after the map it was read from is replaced. Empty when
  // this chat has no request.
  std::optional<ComposerQuoteRequest> quoteRequest() {
    const auto requests = container_->read(composerQuoteRequestProvider);
    auto found = requests->find(kChat);
    return found == requests->end() ? std::nullopt : std::optional(found->second);
  }

  test::TempDir dir_;
  // Keyed by session file path. The provider and the tests both use operator[], so whichever comes
  // first creates the controller, and map nodes stay in place when others are added.
  std::map<std::string, StreamController<ChatSessionData>> chats_;
  std::optional<ProviderContainer> container_;
  std::vector<ProviderSubscription> subscriptions_;
  // Declared before `overlay_`, which is built on it, so it is destroyed later.
  SnackBarSlot slot_;
  std::unique_ptr<test::PrivateGdkDisplay> display_;
  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
};

TEST_F(QuoteSheetTest, a_file_in_the_project_is_quoted_with_its_relative_path_which_the_row_can_leave_out) {
  auto& region = quotable({kChat, "p1", "/w/app/src/main.cpp"}, "int main() { return 0; }");
  auto items = region.items();
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.front().label, "Quote") << "the quote leads the menu";
  items.front().action();
  ASSERT_TRUE(sheetShown());
  auto* panel = overlay_->panelWithCaptureKey("quote-sheet");
  ASSERT_NE(panel, nullptr);
  // at() throws when the sheet has no body, which ends the test as a failure instead of reading
  // past an empty vector.
  auto* body = descendants<ui::QuoteSheetBody>(panel).at(0);
  ASSERT_NE(body->sourceRow(), nullptr);
  auto labels = descendants<Gtk::Label>(body->sourceRow());
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](auto* l) { return l->get_text() == "@src/main.cpp"; }));
  EXPECT_TRUE(pumpUntil([&] { return body->comment().is_focus(); })) << "the comment field takes the focus";
  EXPECT_TRUE(named(panel, "quote-add-to-new-session")->get_sensitive());
  // Drawn before the toggle and the comment change the sheet, so the image holds its initial state
  // at the panel's own size.
  EXPECT_TRUE(test::matchesGolden(VESSA_TESTS_DIR + "/ui/composer/goldens/quote_sheet.png", panel->get_allocated_width(),
                                  panel->get_allocated_height(),
                                  [&](cairo_t* cr) { gtk_widget_draw(GTK_WIDGET(panel->gobj()), cr); }, 8));

  EXPECT_EQ(body->sourceRow()->get_tooltip_text(), "File path included — tap to leave it out");
  body->sourceRow()->toggle().set_active(false);
  EXPECT_EQ(body->sourceRow()->get_tooltip_text(), "File path left out — tap to include it");
  body->comment().get_buffer()->set_text("entry point");
  static_cast<Gtk::Button*>(named(panel, "quote-add-to-prompt"))->clicked();
  ASSERT_TRUE(pumpUntil([&] { return quoteRequest().has_value(); }));
  // The quoted line gets "> " in front, then come a blank line and the comment.
  EXPECT_EQ(quoteRequest()->block, "> int main() { return 0; }\n\nentry point") << "sent without the path";
  ASSERT_TRUE(slot_.current());
  EXPECT_EQ(slot_.current()->message, "Added to prompt");
  EXPECT_TRUE(pumpUntil([&] { return !container_->read(devicePreferencesProvider)->quoteIncludeSourcePath; }))
      << "the next quote starts with the path left out";
}

// With neither project nor path in the scope, the sheet has no source row and its new-session
// button is insensitive.
TEST_F(QuoteSheetTest, a_chat_without_a_project_offers_no_new_session_and_cancel_sends_nothing) {
  auto& region = quotable({kChat, std::nullopt, std::nullopt}, "Ship the fix today");
  region.items().front().action();
  ASSERT_TRUE(sheetShown());
  auto* panel = overlay_->topPanel();
  EXPECT_EQ(descendants<ui::QuoteSheetBody>(panel).at(0)->sourceRow(), nullptr) << "a chat has no source row";
  EXPECT_FALSE(named(panel, "quote-add-to-new-session")->get_sensitive());
  auto cancels = descendants<Gtk::Button>(panel);
  auto cancel = std::find_if(cancels.begin(), cancels.end(), [](auto* b) { return b->get_label() == "Cancel"; });
  ASSERT_NE(cancel, cancels.end());
  (*cancel)->clicked();
  ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 0; }));
  // A request sent late would still be queued when the sheet closes; draining the loop first gives
  // the two negative checks below their meaning.
  runUntilIdle();
  EXPECT_FALSE(quoteRequest());
  EXPECT_FALSE(slot_.current()) << "no message";
}

TEST_F(QuoteSheetTest, outside_a_quote_scope_or_without_a_target_the_menu_has_no_quote) {
  auto* label = Gtk::make_managed<Gtk::Label>("Ship it");
  label->set_selectable(true);
  auto* outside = Gtk::make_managed<ui::SelectionChipRegion>(*label, lightTheme);
  auto* label2 = Gtk::make_managed<Gtk::Label>("Ship it");
  label2->set_selectable(true);
  auto* untargeted = Gtk::make_managed<ui::SelectionChipRegion>(*label2, lightTheme);
  // This scope has a project but no target chat, which must be enough to withhold the quote.
  auto* scope = Gtk::make_managed<ui::QuoteScope>(*untargeted, *container_, lightTheme, L10nContext(),
                                                  QuoteScopeValues{std::nullopt, "p1", std::nullopt});
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->pack_start(*outside, Gtk::PACK_SHRINK);
  column->pack_start(*scope, Gtk::PACK_SHRINK);
  open(*column);
  for (auto* region : {outside, untargeted}) {
    window_->unset_focus();
    // Clears both labels before selecting in one, so a selection left from the previous round
    // cannot affect the menu being read.
    for (auto* each : {label, label2}) each->select_region(0, 0);
    (region == outside ? label : label2)->select_region(0, -1);
    const auto items = region->items();
    ASSERT_FALSE(items.empty());
    // The quote leads the menu when it is offered, so a copy item in front shows that it is
    // absent.
    EXPECT_EQ(items.front().type, ContextMenuItemType::copy);
  }
}

// The id must match kChat, and the path is the key under which the test feeds `chats_`.
AgentSessionRef mainSession() {
  AgentSessionRef session;
  session.agent = AgentKind::claude;
  session.id = "m1";
  session.filePath = "/t/main.jsonl";
  return session;
}

TEST_F(QuoteSheetTest, text_selected_in_a_chat_reply_is_quoted_into_that_chats_prompt) {
  auto tab = std::make_shared<OpenTab>();
  tab->id = "tab-1";
  tab->hostId = "box";
  tab->projectId = "p1";
  tab->agentSession = mainSession();
  auto* screen = Gtk::make_managed<ui::ChatScreen>(*container_, tab, lightTheme);
  open(*screen);
  // Data is added only once the screen listens, so the event has a receiver.
  ASSERT_TRUE(pumpUntil([&] { return chats_["/t/main.jsonl"].hasListener(); }));
  ChatSessionData data;
  data.sessionId = "m1";
  data.blocks = makeChatBlockList(
      {std::make_shared<UserTextBlock>("p1", std::nullopt, "Where is the bug?"),
       std::make_shared<AssistantTextBlock>("r1", std::nullopt, "The loop stops one short.")});
  chats_["/t/main.jsonl"].add(std::move(data));

  ui::SelectableText* reply = nullptr;
  // Rows appear some time after the data, so every pass walks the tree again. Selecting a widget's
  // text is how its content is read; a widget that does not match is cleared, while the reply
  // keeps its selection because the menu action quotes it.
  ASSERT_TRUE(pumpUntil([&] {
    for (auto* text : descendants<Gtk::Widget>(screen)) {
      auto* painted = dynamic_cast<ui::SelectableText*>(text);
      if (painted == nullptr || !text->get_mapped()) continue;
      painted->selectAllText();
      if (painted->selectedPlainText().find("one short") != std::string::npos) {
        reply = painted;
        return true;
      }
      painted->clearSelection();
    }
    return false;
  }));
  ui::SelectionChipRegion* region = nullptr;
  // Climbs from the reply and stops at the nearest enclosing selection region, the one whose menu
  // covers this text.
  for (auto* at = dynamic_cast<Gtk::Widget*>(reply)->get_parent(); at && !region; at = at->get_parent()) {
    region = dynamic_cast<ui::SelectionChipRegion*>(at);
  }
  ASSERT_NE(region, nullptr);
  auto items = region->items();
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.front().label, "Quote");
  items.front().action();
  ASSERT_TRUE(sheetShown());
  static_cast<Gtk::Button*>(named(overlay_->topPanel(), "quote-add-to-prompt"))->clicked();
  ASSERT_TRUE(pumpUntil([&] { return quoteRequest().has_value(); }));
  // No comment was typed and a chat has no source path, so the block is the quoted line alone.
  EXPECT_EQ(quoteRequest()->block, "> The loop stops one short.");
  EXPECT_EQ(quoteRequest()->tick, 1);
}

}  // namespace
}  // namespace vessa

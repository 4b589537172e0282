/*
 * Opens editor views on documents and a workbook, with an overlay stack around them, and checks
 * the bar, the error card, leaving with and without unsaved changes, the handover of a session
 * between two views, and the outline. open() builds the provider container, overlay, view and
 * window in that order; shownIn() then turns a widget tree into plain lists that the tests compare
 * or click through. Waiting is explicit: tests pump the main loop or advance the time before they
 * look at what a click led to.
 */
#include "ui/file_preview/editor_host_view.h"

#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "state/file_preview/editor_sessions.h"
#include "state/kit/overlays/snack_bars.h"
#include "theme/app_theme.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/file_preview/outline_overlay.h"
#include "ui/files/preview_page_shell.h"
#include "ui/kit/bars/adaptive_bar_row.h"
#include "ui/voice_input/voice_input_button.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

// What a widget tree shows: the texts of its labels and of its buttons,
// and its dictation buttons.
struct Shown {
  std::vector<std::string> labels;
  // Borrowed from the widget tree: good after this Shown is gone, but not after the tree is
  // rebuilt.
  std::vector<ui::AppActionButton*> buttons;
  int voiceButtons = 0;

  bool hasLabel(const std::string& text) const {
    return std::find(labels.begin(), labels.end(), text) != labels.end();
  }
  // Matches the whole label and gives the first hit, or null if no visible button has it.
  ui::AppActionButton* button(const std::string& label) const {
    for (auto* button : buttons) {
      if (button->paintState().label == label) return button;
    }
    return nullptr;
  }
  std::vector<std::string> buttonLabels() const {
    std::vector<std::string> found;
    for (auto* button : buttons) found.push_back(button->paintState().label);
    return found;
  }
};

Shown shownIn(Gtk::Widget& root) {
  Shown shown;
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
    // A hidden widget ends the walk for everything below it, so a label inside a hidden box does
    // not count as shown.
    if (!widget.get_visible()) return;
    if (auto* button = dynamic_cast<ui::AppActionButton*>(&widget)) shown.buttons.push_back(button);
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) shown.labels.push_back(label->get_text());
    if (dynamic_cast<ui::VoiceInputButton*>(&widget) != nullptr) ++shown.voiceButtons;
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
      for (auto* child : container->get_children()) walk(*child);
    }
  };
  walk(root);
  return shown;
}

class EditorHostViewTest : public test::GtkTest {
 protected:
  void TearDown() override {
    // Routes are closed while the view and container still exist. The container goes last, because
    // the view and the overlay were both built on it.
    if (overlay_) overlay_->closeAll();
    window_.reset();
    // The view is managed and goes with the overlay that holds it; this pointer owns nothing.
    view_ = nullptr;
    overlay_.reset();
    container_.reset();
  }
  static AppTheme theme() { return AppTheme::light(defaultThemeSeed); }

  // Called once per test. A bare view is expected to have no bar row, and width matters to the
  // outline, which is a sheet below kWideOutlineWidth.
  void open(const std::string& name, FileEditorKind kind, bool readOnly, bool bare, int width = 1200) {
    container_ = std::make_unique<ProviderContainer>();
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_->read(snackBarSlotProvider), &theme, "OK");
    ui::EditorHostInputs inputs{.hostId = "h",
                                .entry = ProjectFileEntry{.path = "~/work/" + name, .name = name},
                                .kind = kind,
                                .onLeave = [this] { ++left_; },
                                .readOnly = readOnly,
                                .bare = bare,
                                .frame = [](Gtk::Widget& body, Gtk::Widget& bar) -> Gtk::Widget* {
                                  return Gtk::make_managed<ui::PreviewPageShell>(
                                      body, bar, nullptr, theme().colorScheme.surface, &theme, true);
                                }};
    view_ = Gtk::make_managed<ui::EditorHostView>(*container_, &theme, L10nContext(), std::move(inputs));
    overlay_->add(*view_);
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(width, 800);
    window_->add(*overlay_);
    window_->show_all();
    // The bar and body are looked at only after the view has been mapped and given a real width.
    ASSERT_TRUE(pumpUntil([&] { return view_->get_mapped() && view_->get_allocated_width() > 1; }));
  }

  std::unique_ptr<ProviderContainer> container_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::unique_ptr<Gtk::Window> window_;
  ui::EditorHostView* view_ = nullptr;
  // Counts the calls of onLeave, so a test sees both that the view was left and that it happened
  // once.
  int left_ = 0;
};

TEST_F(EditorHostViewTest, a_document_opened_for_editing_has_its_actions_and_the_unavailable_error) {
  open("report.docx", FileEditorKind::docs, false, false);
  ASSERT_NE(view_->barRow(), nullptr);
  const Shown bar = shownIn(*view_->barRow());
  // The order counts as well as the names, since the lists are compared as wholes.
  EXPECT_EQ(bar.buttonLabels(), (std::vector<std::string>{"File", "Format", "Insert", "Open document outline", "Close",
                                                          "Return to folder"}));
  EXPECT_EQ(bar.voiceButtons, 1);
  EXPECT_TRUE(bar.hasLabel("report.docx"));

  const Shown all = shownIn(*view_);
  EXPECT_TRUE(all.hasLabel("Couldn't open the file"));
  EXPECT_TRUE(all.hasLabel("Office previews and editing are not available on this platform yet."));
  auto* retry = all.button("Retry");
  ASSERT_NE(retry, nullptr);
  retry->clicked();
  runUntilIdle();
  // Opening began the first read and "Retry" the second, so the click really tries again and does
  // not just redraw the card.
  EXPECT_EQ(view_->controller().readsBegun(), 2u);
  EXPECT_TRUE(shownIn(*view_).hasLabel("Couldn't open the file")) << "the retry fails the same way";
}

TEST_F(EditorHostViewTest, a_workbook_shown_as_a_preview_is_the_body_alone) {
  open("budget.xlsx", FileEditorKind::sheets, true, true);
  EXPECT_EQ(view_->barRow(), nullptr);
  const Shown all = shownIn(*view_);
  // The labels and buttons checked next would stand in the bar, which a bare view leaves out; the
  // error card belongs to the body and remains.
  EXPECT_EQ(all.voiceButtons, 0);
  EXPECT_EQ(all.button("Return to folder"), nullptr);
  EXPECT_FALSE(all.hasLabel("budget.xlsx"));
  EXPECT_TRUE(all.hasLabel("Couldn't open the file"));
}

TEST_F(EditorHostViewTest, return_to_folder_leaves_a_clean_document_at_once) {
  open("report.docx", FileEditorKind::docs, false, false);
  shownIn(*view_->barRow()).button("Return to folder")->clicked();
  // No pumping in between: with nothing to save, the click itself has to call onLeave.
  EXPECT_EQ(left_, 1);
}

TEST_F(EditorHostViewTest, return_to_folder_with_unsaved_changes_asks_once_the_save_went_unanswered) {
  open("report.docx", FileEditorKind::docs, false, false);
  // Set by hand to stand for an edited document with a surface. Nothing here answers the save that
  // leaving asks for, so the wait for it has to run out.
  view_->controller().session()->dirty = true;
  view_->controller().session()->surfaceMounted = true;
  shownIn(*view_->barRow()).button("Return to folder")->clicked();
  // Runs what is ready without letting the wait expire, so no dialog may be up yet.
  runUntilIdle();
  EXPECT_EQ(overlay_->routeCount(), 0) << "the save is waited for first";
  advance(std::chrono::seconds(8));
  ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 1; }));
  const Shown dialog = shownIn(*overlay_->topPanel());
  EXPECT_TRUE(dialog.hasLabel("Save failed"));
  EXPECT_TRUE(dialog.hasLabel("Your latest changes weren't saved. They will be lost if you leave."));
  // The question alone must not leave; only "Leave anyway" does, below.
  EXPECT_EQ(left_, 0);
  auto* leaveAnyway = dialog.button("Leave anyway");
  ASSERT_NE(leaveAnyway, nullptr);
  EXPECT_EQ(leaveAnyway->paintState().style, ActionStyle::destructive);
  leaveAnyway->clicked();
  ASSERT_TRUE(pumpUntil([&] { return left_ == 1; }));
}

// The body's one child: the spinner, the error card or the surface's area.
Gtk::Widget* bodyOf(Gtk::Widget& view) {
  std::function<Gtk::Widget*(Gtk::Widget&)> find = [&](Gtk::Widget& widget) -> Gtk::Widget* {
    auto* container = dynamic_cast<Gtk::Container*>(&widget);
    if (container == nullptr) return nullptr;
    // The body sits at a depth set by the frame around it, so it is searched for by name. Null
    // means either no such container or one with no child.
    if (widget.get_name() == "editor-host-body") {
      const auto children = container->get_children();
      return children.empty() ? nullptr : children.front();
    }
    for (auto* child : container->get_children()) {
      if (auto* found = find(*child)) return found;
    }
    return nullptr;
  };
  return find(view);
}

TEST_F(EditorHostViewTest, a_view_whose_file_another_view_took_draws_itself_again_after_the_frame) {
  open("report.docx", FileEditorKind::docs, false, false);
  auto* before = bodyOf(*view_);
  ASSERT_NE(before, nullptr);
  test::FinalizeWatch watch;
  // Set while the old child is alive, to learn later that it was really freed and not only taken
  // out of the body.
  watch.watch(*before);
  // Same container, host and path as the first view, so both get one session and ownership passes
  // to the newer view. It is in no window, and the unique_ptr keeps it alive to the end of the
  // test.
  auto second = std::make_unique<ui::EditorHostView>(
      *container_, &theme, L10nContext(),
      ui::EditorHostInputs{.hostId = "h",
                           .entry = ProjectFileEntry{.path = "~/work/report.docx", .name = "report.docx"},
                           .kind = FileEditorKind::docs});
  EXPECT_EQ(second->controller().session(), view_->controller().session());
  EXPECT_FALSE(view_->controller().ownsSession());
  // The first view has lost the session by now, but still has its old child: it redraws later,
  // from the main loop.
  EXPECT_EQ(bodyOf(*view_), before) << "not while the frame runs";
  ASSERT_TRUE(pumpUntil([&] { return bodyOf(*view_) != before; }, std::chrono::seconds(1)));
  // A reference left on the old child would keep this count at 0.
  ASSERT_TRUE(pumpUntil([&] { return watch.finalizedCount() == 1; }));
  EXPECT_NE(bodyOf(*view_), nullptr);
}

TEST_F(EditorHostViewTest, the_outline_of_a_narrow_view_is_a_sheet_that_says_there_are_no_headings) {
  open("report.docx", FileEditorKind::docs, false, false, 900);
  // Makes sure that the window really came out narrow; otherwise the checks below would not be
  // about the sheet.
  ASSERT_LT(view_->get_allocated_width(), ui::EditorHostView::kWideOutlineWidth);
  shownIn(*view_->barRow()).button("Open document outline")->clicked();
  ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 1; }));
  const Shown sheet = shownIn(*overlay_->topPanel());
  EXPECT_TRUE(sheet.hasLabel("Outline"));
  EXPECT_TRUE(sheet.hasLabel("This document has no headings."));
}

TEST_F(EditorHostViewTest, outline_rows_are_indented_by_level_and_a_row_with_a_position_jumps_there) {
  open("report.docx", FileEditorKind::docs, false, false);
  std::vector<int> jumps;
  // Levels 0, 2 and 1 out of order, so the indent must come from each entry's level and not from
  // its place in the list. The last has no position to jump to.
  const std::vector<OutlineEntry> entries{{0, "Summary", 3}, {2, "Costs in detail", 40}, {1, "Unreachable", std::nullopt}};
  ASSERT_TRUE(ui::showOutlineOverlay(*view_, entries, [&](int position) { jumps.push_back(position); }, &theme,
                                     *test::english));
  ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 1; }));
  std::vector<std::pair<std::string, int>> indents;
  std::vector<Gtk::Button*> rows;
  // Collects the text of each heading with its start margin, and apart from that the rows that can
  // be clicked. The casts rely on these names being given only to labels and buttons.
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
    if (widget.get_name() == "outline-row-text") {
      indents.emplace_back(static_cast<Gtk::Label&>(widget).get_text(), widget.get_margin_start());
    }
    if (widget.get_name() == "outline-row") rows.push_back(static_cast<Gtk::Button*>(&widget));
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
      for (auto* child : container->get_children()) walk(*child);
    }
  };
  walk(*overlay_->topPanel());
  // Each level adds 12 px: level 2 gives 24 and level 1 gives 12.
  EXPECT_EQ(indents, (std::vector<std::pair<std::string, int>>{{"Summary", 0}, {"Costs in detail", 24}, {"Unreachable", 12}}));
  ASSERT_EQ(rows.size(), 2u) << "a heading without a position is not tappable";
  // The second row is "Costs in detail", whose position is 40. The jump is reported during the
  // click, while the closing of the overlay is waited for.
  rows[1]->clicked();
  EXPECT_EQ(jumps, (std::vector<int>{40}));
  ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 0; }));
}

}  // namespace
}  // namespace vessa

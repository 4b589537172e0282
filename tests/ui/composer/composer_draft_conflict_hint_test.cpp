/*
 * Tests the hint that appears when a draft was changed both here and on another device, from
 * staying hidden to settling the conflict. The fixture runs a real database in a temporary
 * directory and builds a conflict step by step through the database's own calls. The hint is then
 * shown over the draft store, opened, and answered by tapping one of its two buttons. The checks
 * read the row back from the database as well as the widget, and the opened look is compared with
 * a stored picture.
 */
#include "ui/composer/composer_draft_conflict_hint.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/auth/project_scope.h"
#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "test_paths.h"
#include "ui/gtk_test.h"

namespace vessa {
namespace {

constexpr const char* kUser = "user-1";
constexpr const char* kMachine = "machine-a";
constexpr const char* kDraft = "session:s1";
// Ends in an attachment path on purpose: the preview must drop it, while taking this draft must
// keep the text whole.
constexpr const char* kTheirs = "use the staging database /h/.vessalink/pasted/img-1700.png";

AppTheme lightTheme() { return AppTheme::light(0xFF4682B4); }

// The hint in a test window, over a draft store on a real database file.
class ComposerDraftConflictHintTest : public test::GtkTest {
 protected:
  void SetUp() override {
    test::GtkTest::SetUp();
    if (IsSkipped()) return;
    // The picture comparison depends on text being drawn with the same fonts everywhere.
    ASSERT_TRUE(test::pinTestFonts());
    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(directory_), test::databaseInsideOverride(directory_),
        projectScopeProfileIdProvider.overrideWithValue(std::make_shared<const std::optional<std::string>>())});
    // The tests write to the database directly, so it has to be open before any of them starts.
    await(database().ready());
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(360, 200);
    column_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    window_->add(*column_);
  }
  void TearDown() override {
    window_.reset();
    container_.reset();
    // Outstanding work is let finish here, while `directory_` with the database file still exists;
    // as a member it goes only after TearDown.
    runUntil([&] { return loop().externalWork() == 0; });
  }

  AppDatabase& database() { return *container_->read(databaseProvider); }
  ComposerDraftStore& store() { return *container_->read(composerDraftStoreProvider); }
  ComposerDraftKey key() const { return {kUser, kMachine, kDraft}; }
  // Reads the database anew at each call, so a test sees the row as it stands then and not a
  // cached one.
  std::optional<ComposerDraftRow> row() { return run(database().composerDraftRow(key())); }

  // "base" agreed at version 1, "mine" typed here, `theirs` written on
  // another device at version 2: both changed it.
  void conflictWith(const std::string& theirs) {
    run(database().setComposerDraft(key(), "base", 1000, "this-install", true));
    // The row is read again here because the acknowledgement needs the revision the write just
    // above gave it.
    run(database().acknowledgeComposerDraft(key(), row()->localRevision, "base", 1));
    run(database().setComposerDraft(key(), "mine", 2000, "this-install", true));
    run(database().storeComposerDraftCandidate(key(), theirs, 2));
    // Neither "mine" nor `theirs` equals the agreed "base", so no side can simply win and the
    // decision must be a conflict.
    ASSERT_EQ(run(database().reconcileComposerDraftCandidate(key())), ComposerDraftReconcileDecision::conflict);
  }
  // `use` picks the button to tap; `text` and `pending` are what the stored row must hold
  // afterwards.
  void settleWith(bool use, const std::string& text, bool pending);
  ui::ComposerDraftConflictHint& show() {
    // The hint is given the draft's id without a user, so the store is put on this user's profile
    // before the hint is built.
    store().useProfile(kUser);
    auto* hint = Gtk::make_managed<ui::ComposerDraftConflictHint>(*container_, kDraft, L10nContext(), lightTheme);
    column_->pack_start(*hint, Gtk::PACK_SHRINK);
    window_->show_all();
    // Waits for the column and not the hint, which may rightly stay hidden.
    EXPECT_TRUE(pumpUntil([&] { return column_->get_allocated_width() > 1; }));
    return *hint;
  }
  void tap(Gtk::Widget& widget) {
    // The centre of the widget in its own coordinates. That fits a widget with a GDK window of its
    // own, and it must be realized and laid out already.
    const double x = widget.get_allocated_width() / 2.0, y = widget.get_allocated_height() / 2.0;
    sendPointer(widget.get_window()->gobj(), GDK_BUTTON_PRESS, x, y);
    sendPointer(widget.get_window()->gobj(), GDK_BUTTON_RELEASE, x, y);
  }

  test::TempDir directory_;
  std::optional<ProviderContainer> container_;
  std::unique_ptr<Gtk::Window> window_;
  Gtk::Box* column_ = nullptr;
};

TEST_F(ComposerDraftConflictHintTest, a_draft_without_a_conflict_shows_nothing) {
  run(database().setComposerDraft(key(), "mine", 2000, "this-install", true));
  auto& hint = show();
  // Until the provider has its answer the hint is hidden anyway; only after it does being hidden
  // mean that there is no conflict.
  ASSERT_TRUE(pumpUntil([&] { return container_->read(composerDraftConflictProvider(kDraft)).hasValue(); }));
  EXPECT_FALSE(hint.get_visible());
  EXPECT_FALSE(hint.get_mapped()) << "takes no space";
}

TEST_F(ComposerDraftConflictHintTest, a_tap_opens_the_other_devices_words_and_the_two_choices) {
  conflictWith(kTheirs);
  auto& hint = show();
  // The height matters for the tap below, which aims at half of it.
  ASSERT_TRUE(pumpUntil([&] { return hint.get_visible() && hint.row().get_allocated_height() > 1; }));
  EXPECT_EQ(hint.message().get_text(), "Draft updated on another device");
  EXPECT_EQ(hint.chevron().get_text(), kitIconText(KitIcon::expandMore));
  EXPECT_FALSE(hint.use().get_visible() && hint.use().get_mapped());
  EXPECT_EQ(std::string(hint.row().get_name()), "composer-draft-conflict-hint");

  tap(hint.row());
  ASSERT_TRUE(pumpUntil([&] { return hint.use().get_mapped(); }));
  EXPECT_EQ(hint.chevron().get_text(), kitIconText(KitIcon::expandLess));
  EXPECT_EQ(hint.preview().get_text(), "use the staging database") << "attachment paths are left out";
  EXPECT_EQ(hint.use().label().get_text(), "Use");
  EXPECT_EQ(hint.keep().label().get_text(), "Keep mine");
  // The opened hint is laid out a little after its buttons are mapped; drawing earlier would
  // compare the picture at the collapsed size.
  ASSERT_TRUE(pumpUntil([&] { return hint.get_allocated_height() > 40; }));
  EXPECT_TRUE(test::matchesGolden(VESSA_TESTS_DIR + "/ui/composer/goldens/composer_draft_conflict_hint.png",
                                  hint.get_allocated_width(), hint.get_allocated_height(),
                                  [&](cairo_t* cr) { gtk_widget_draw(GTK_WIDGET(hint.gobj()), cr); }, 8));
}

// One choice on a fresh conflict; each choice runs in a test of its own, so
// neither starts from what the other left in the store.
void ComposerDraftConflictHintTest::settleWith(bool use, const std::string& text, bool pending) {
  conflictWith(kTheirs);
  auto& hint = show();
  ASSERT_TRUE(pumpUntil([&] { return hint.get_visible(); }));
  // Opens the hint directly; the tap on the row has a test of its own.
  hint.toggle();
  ASSERT_TRUE(pumpUntil([&] { return hint.use().get_mapped(); }));
  // The cast makes both branches yield the plain widget reference that `tap` takes.
  tap(use ? static_cast<Gtk::Widget&>(hint.use()) : hint.keep());
  // Nothing here hides the hint: it has to notice by itself that the conflict is settled.
  ASSERT_TRUE(pumpUntil([&] { return !hint.get_visible(); }));
  const auto settled = row();
  EXPECT_EQ(settled->draftText, text);
  EXPECT_EQ(settled->localPendingSync, pending);
  EXPECT_FALSE(settled->localConflict);
  EXPECT_FALSE(hint.model().expanded()) << "a later conflict shows collapsed";
}

TEST_F(ComposerDraftConflictHintTest, use_takes_the_other_devices_draft_and_the_hint_disappears_by_itself) {
  // The whole text is taken over, path included. It already is version 2 from the other device, so
  // nothing is left to upload.
  settleWith(true, kTheirs, false);
}

TEST_F(ComposerDraftConflictHintTest, keep_mine_keeps_this_draft_for_upload_and_the_hint_disappears_by_itself) {
  // The text typed here is still unknown elsewhere, so the row stays pending.
  settleWith(false, "mine", true);
}

}  // namespace
}  // namespace vessa

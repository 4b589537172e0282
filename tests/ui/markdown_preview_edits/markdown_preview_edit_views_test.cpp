/*
 * Drives the deletion prompts, the block picker and editor, and the link editor on a real overlay,
 * then compares the saved text with the expected Markdown. The host's current callback returns
 * whatever value_ holds at that moment, so assigning value_ in mid-test plays a document that
 * changes under an open dialog. Saved bytes land in saved_ and do not flow back into value_; a
 * test that needs newer text assigns it itself.
 */
#include "ui/markdown_preview_edits/markdown_preview_edit_views.h"

#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/textview.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text/utf16.h"
#include "domain/markdown/markdown_node.h"
#include "ui/gtk_test.h"
#include "ui/kit/overlays/overlay_panel_lookup.h"
#include "ui/markdown_editor/markdown_block_edit_field.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

// The declared size is the byte length of the text, which is given in full from the start, so no
// part of the preview is left to load.
std::shared_ptr<const ProgressivePreview> complete(const std::string& text) {
  return std::make_shared<ProgressivePreview>(ProgressivePreview::initial(
      "plan.md", FilePreview{.kind = FilePreviewKind::markdown,
                             .mime = "text/markdown",
                             .size = static_cast<std::int64_t>(text.size()),
                             .text = text,
                             .textBytes = text}));
}

// The dialogs over a window's overlay, with edits whose host write only
// records what it was given: the writes themselves go through the real
// gateway in the state tests.
class MarkdownPreviewEditViewsTest : public test::GtkTest {
 protected:
  void SetUp() override {
    test::GtkTest::SetUp();
    // A skip in the base class returns from the base's SetUp alone, so this one has to stop by
    // itself; sheets_ and edits_ then stay empty.
    if (IsSkipped()) return;
    sheets_.emplace(container_, [] { return AppTheme::light(defaultThemeSeed); }, 720, 560);
    MarkdownPreviewEditHost host;
    // Reads the member on each call instead of capturing a preview, so an open editor sees a later
    // assignment to value_.
    host.current = [this] { return value_; };
    host.save = [this](Bytes bytes, std::string) -> Task<MarkdownSaveResult> {
      // The bytes become a string so that tests can compare them with literal Markdown; the second
      // argument is ignored.
      saved_.emplace_back(bytes.begin(), bytes.end());
      co_return MarkdownSaveResult::saved;
    };
    // Has to come before the move below, after which this host no longer holds its callbacks.
    ui::bindMarkdownPreviewEditViews(host, views(), sheets_->slot());
    edits_ = std::make_shared<MarkdownPreviewEdits>(std::move(host));
  }
  void TearDown() override {
    // Empty when SetUp stopped at a skip; edits_ is null then too and must not be reached.
    if (!sheets_) return;
    // The edits are detached before their panels close. Running the loop until idle lets whatever
    // the closing queued finish while the sheet window still exists, and the second run does the
    // same for its destruction.
    edits_->detach();
    sheets_->overlay().closeAll();
    runUntilIdle();
    sheets_.reset();
    runUntilIdle();
  }
  ui::MarkdownPreviewEditViews views() {
    // Dereferences sheets_, so it can be called only after SetUp has filled it.
    return ui::MarkdownPreviewEditViews{*sheets_->overlay().get_child(), container_, L10nContext(),
                                        [] { return AppTheme::light(defaultThemeSeed); }};
  }
  Gtk::Widget* panel() {
    return sheets_->shownPanel([this](std::function<bool()> done) { return pumpUntil(done); });
  }
  // Gives false when a panel is still on top at the end of the wait, so callers assert on it.
  bool closed() {
    return pumpUntil([this] { return sheets_->overlay().topPanel() == nullptr; });
  }

  ProviderContainer container_;
  // Optional because it can be built only once the base SetUp has run, and so that TearDown can
  // destroy it at a chosen point.
  std::optional<test::SheetWindow> sheets_;
  std::shared_ptr<const ProgressivePreview> value_;
  std::shared_ptr<MarkdownPreviewEdits> edits_;
  // One entry for each call of the host's save, holding the complete document text.
  std::vector<std::string> saved_;
};

const std::string kTable = "| Name | Qty |\n|------|-----|\n| apples | 3 |\n| pears | 5 |\n";

TEST_F(MarkdownPreviewEditViewsTest, a_deletion_asks_with_its_own_title_label_and_what_goes) {
  value_ = complete(kTable);
  struct Case {
    const char* what;
    std::function<Future<bool>()> ask;
    std::string title;
    std::string description;
    std::string confirm;
    // How the test answers the prompt, and so also the value the future must give.
    bool confirmed;
  };
  // Row 0 is the header, so row 1 of table 0 is described as "apples | 3". Column 1 is described
  // from its header down, one cell to a line: "Qty\n3\n5". The block is quoted as its source
  // without the final line feed. Each prompt sits in a lambda so that it opens in its own turn of
  // the loop.
  const std::vector<Case> cases{
      {"a row", [this] { return edits_->confirmTableRowDelete(0, 1); }, "Delete this row?", "apples | 3", "Delete row", true},
      {"a column", [this] { return edits_->confirmTableColumnDelete(0, 1); }, "Delete this column?", "Qty\n3\n5",
       "Delete column", false},
      {"a block", [this] { return edits_->deleteBlock(scanMarkdownBlocks(toUtf16(kTable)), 0); }, "Delete this block?",
       "| Name | Qty |\n|------|-----|\n| apples | 3 |\n| pears | 5 |", "Delete block", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Stays pending while the prompt is open; the click or the dismissal below completes it.
    auto answer = c.ask();
    auto* shown = panel();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(test::showsLabel(shown, c.title));
    EXPECT_TRUE(test::showsLabel(shown, c.description));
    auto* confirm = test::overlayAction(sheets_->overlay(), c.confirm);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->paintState().style, ActionStyle::destructive);
    // Confirmed it answers true; dismissed, false.
    if (c.confirmed) {
      confirm->clicked();
    } else {
      sheets_->overlay().closeTop();
    }
    ASSERT_TRUE(pumpUntil([&] { return answer.isCompleted(); }));
    EXPECT_EQ(answer.value(), c.confirmed);
    // The next turn must not start with this panel still up, or panel() could pick up the old
    // prompt.
    ASSERT_TRUE(closed());
  }
  // The one prompt that is confirmed comes from confirmTableRowDelete, which asks and leaves the
  // writing to its caller; the block deletion is dismissed.
  EXPECT_TRUE(saved_.empty());
}

TEST_F(MarkdownPreviewEditViewsTest, the_block_editor_stays_open_with_the_users_text_when_the_block_changed_meanwhile) {
  value_ = complete("# Plan\n\nFirst paragraph.\n\n[^1]: note\n");
  ui::openMarkdownBlockPicker(views(), edits_);
  auto* picker = panel();
  ASSERT_NE(picker, nullptr);
  Gtk::Button* row = nullptr;
  for (auto* button : test::descendants<Gtk::Button>(picker)) {
    // Both the name and the label have to match, which singles out the row of the middle block
    // among the picker's buttons.
    if (button->get_name() == "markdown-block-picker-row" && test::showsLabel(button, "First paragraph.")) row = button;
  }
  ASSERT_NE(row, nullptr);
  row->clicked();
  ASSERT_TRUE(pumpUntil([&] {
    auto* top = sheets_->overlay().topPanel();
    // picker is compared as an address and not dereferenced, so it does not matter whether the
    // editor's arrival has destroyed it.
    return top != nullptr && top != picker && test::namedWidget(top, "markdown-block-edit-field") != nullptr;
  }));
  auto* editor = sheets_->overlay().topPanel();
  EXPECT_TRUE(test::showsLabel(editor, "Edit block"));
  auto* field = dynamic_cast<Gtk::TextView*>(test::namedWidget(editor, "markdown-block-edit-field"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->get_buffer()->get_text(), "First paragraph.");
  field->get_buffer()->set_text("My rewrite.");

  // The host's copy moved on: the block no longer reads as the editor
  // started from it.
  value_ = complete("# Plan\n\nFirst paragraph, edited elsewhere.\n\n[^1]: note\n");
  // This press must be refused: the block the editor started from read "First paragraph.", and the
  // host's text now differs there.
  auto* done = dynamic_cast<Gtk::Button*>(test::namedWidget(editor, "markdown-block-edit-done"));
  ASSERT_NE(done, nullptr);
  done->clicked();
  ASSERT_TRUE(pumpUntil([&] { return done->get_sensitive(); })) << "the save has answered";
  EXPECT_EQ(sheets_->overlay().topPanel(), editor) << "still open";
  EXPECT_EQ(field->get_buffer()->get_text(), "My rewrite.");
  EXPECT_TRUE(saved_.empty());

  // With the old text back the block matches again, so the same open editor can save the rewrite
  // without being reopened.
  value_ = complete("# Plan\n\nFirst paragraph.\n\n[^1]: note\n");
  done->clicked();
  ASSERT_TRUE(closed());
  // Only the middle block is replaced; the heading, the blank lines and the footnote come through
  // unchanged.
  EXPECT_EQ(saved_, std::vector<std::string>{"# Plan\n\nMy rewrite.\n\n[^1]: note\n"});
}

TEST_F(MarkdownPreviewEditViewsTest, the_link_editor_writes_the_new_text_and_destination) {
  value_ = complete("Read [the guide](docs/guide.md) first.[^1]\n\n[^1]: note\n");
  ChatMarkdownInputs inputs;
  ui::applyMarkdownPreviewEdits(inputs, edits_, value_.get(), true, views());
  ASSERT_TRUE(inputs.resolveLinkSpan && inputs.onLinkAction);
  auto link = MarkdownNode::element("vessa_link", {{"href", "docs/guide.md"}});
  // Ordinal 0 is the first link in the source, [the guide](docs/guide.md); the resolver turns it
  // into the span that the edit replaces.
  link.linkOrdinal = 0;
  auto span = inputs.resolveLinkSpan(link);
  // The span is expected at once, with no turn of the main loop in between.
  ASSERT_TRUE(span.isCompleted() && span.value());
  inputs.onLinkAction(MarkdownLinkAction::edit, link, span.value());
  auto* dialog = panel();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(test::showsLabel(dialog, "Edit link"));
  auto* label = dynamic_cast<Gtk::Entry*>(test::namedWidget(dialog, "markdown-link-label"));
  auto* destination = dynamic_cast<Gtk::Entry*>(test::namedWidget(dialog, "markdown-link-destination"));
  ASSERT_TRUE(label && destination);
  EXPECT_EQ(label->get_text(), "the guide") << "the link's text as written";
  EXPECT_EQ(destination->get_text(), "docs/guide.md");
  label->set_text("the manual");
  destination->set_text("docs/manual.md");
  auto* confirm = test::overlayAction(sheets_->overlay(), "Done");
  ASSERT_NE(confirm, nullptr);
  confirm->clicked();
  // The save is a task, so its result is waited for and not read right after the click.
  ASSERT_TRUE(pumpUntil([&] { return !saved_.empty(); }));
  // The text and the destination are swapped in place; the footnote reference right after the
  // sentence is kept.
  EXPECT_EQ(saved_.front(), "Read [the manual](docs/manual.md) first.[^1]\n\n[^1]: note\n");

  // In the dock only tasks can be ticked.
  ChatMarkdownInputs dock;
  // The false argument is what leaves the editing callbacks unset. The other arguments are those
  // of the first call, since value_ still holds the text from before the save.
  ui::applyMarkdownPreviewEdits(dock, edits_, value_.get(), false, views());
  EXPECT_TRUE(dock.onToggleTask);
  EXPECT_FALSE(dock.onEditCell || dock.onEditBlock || dock.tableStructureFor || dock.onLinkAction || dock.onImageRatio);
}

}  // namespace
}  // namespace vessa

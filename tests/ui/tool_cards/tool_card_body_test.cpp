/*
 * Covers what an opened tool card shows for several kinds of call: terminal text, a plan, a
 * fetched page, a diff, or images loaded on a tap. show() builds the body from a block and puts it
 * in the stage's window; the tests then search the widget tree by type and read the laid-out text.
 * The body asks to be closed through a callback that counts into closed_. For images, a raw
 * transcript line is first written to a store in a temporary directory, and the body reaches it
 * through container_ by the cache key.
 */
#include "ui/tool_cards/tool_card_body.h"

#include <gtkmm/window.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>

#include "core/text/base64.h"
#include "data/chat/raw_transcript_store.h"
#include "state/app_core/raw_transcript_store_providers.h"
#include "state/markdown/search_highlight.h"
#include "support/raw_store_writes.h"
#include "support/temp_dir.h"
#include "ui/chat_bubbles/column_stage_test.h"
#include "ui/chat_bubbles/diff_view.h"
#include "ui/markdown/chat_markdown.h"
#include "ui/markdown/search_highlight_scope_box.h"
#include "ui/tool_cards/tool_card_images.h"

namespace vessa {
namespace {

AppTheme lightTheme() { return AppTheme::light(0xFF4682B4); }

std::shared_ptr<const ToolCallBlock> shellCall(std::string command, std::string output) {
  auto block = std::make_shared<ToolCallBlock>("card-1", std::nullopt, "Bash", ToolKind::shell, "Bash");
  block->command = std::move(command);
  block->output = std::move(output);
  return block;
}

// A PNG of 2 × 1 pixels.
const std::string kPng =
    *base64Decode("iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAD0lEQVR4nGP4z8DA8J8BAAf/Af8Bf4mnAAAAAElFTkSuQmCC");

class ToolCardBodyTest : public test::ColumnStageTest {
 protected:
  // Fills the current stage_, so a test that calls it twice must make a new Stage in between.
  // body_ points at the latest body.
  ui::ExpandedBody& show(std::shared_ptr<const ToolCallBlock> block, std::optional<std::string> cacheKey = {},
                         SearchHighlightScope* search = nullptr) {
    ui::ToolCardBodyInputs inputs;
    inputs.block = std::move(block);
    inputs.close = [this] { ++closed_; };
    inputs.hostId = "h1";
    inputs.cacheKey = std::move(cacheKey);
    body_ = Gtk::make_managed<ui::ExpandedBody>(container_, std::move(inputs), lightTheme);
    stage_->window.set_default_size(480, 700);
    // Under the chat's search when one is given, as a timeline places it.
    Gtk::Widget* placed = body_;
    if (search) placed = Gtk::make_managed<ui::SearchHighlightScopeBox>(*body_, *search);
    stage_->column.pack_start(*placed, Gtk::PACK_SHRINK);
    stage_->window.add(stage_->column);
    stage_->window.show_all();
    // GTK gives a widget a height of 1 until its first layout, so more than 1 means the body has
    // been allocated.
    EXPECT_TRUE(pumpUntil([&] { return body_->get_allocated_height() > 1; }));
    return *body_;
  }
  // Searches from body_, so show() must have run.
  template <class W>
  W* find() {
    return findWidget<W>(*body_);
  }
  // The texts of the body's monospace sections, top to bottom.
  std::vector<std::string> monoTexts() {
    std::vector<std::string> texts;
    findWidget<ui::MonoSection>(*body_, [&](ui::MonoSection& section) {
      texts.push_back(section.text().codeLayout().code().text);
      // False keeps the search going, so the callback sees all the sections instead of stopping at
      // the first.
      return false;
    });
    return texts;
  }
  // Pumps long enough for a deferred close to have run.
  void settle() { pumpUntil([] { return false; }, std::chrono::milliseconds(150)); }

  // The order of these members matters: the store sits on the directory and the container is given
  // the store, so destruction in reverse takes the container first and the directory last.
  test::TempDir dir_;
  std::shared_ptr<RawTranscriptStore> store_ = std::make_shared<RawTranscriptStore>(dir_ / "agent_raw");
  ProviderContainer container_{{rawTranscriptStoreProvider.overrideWithValue(store_)}};
  ui::ExpandedBody* body_ = nullptr;
  int closed_ = 0;
};

TEST_F(ToolCardBodyTest, a_click_on_terminal_text_closes_the_card_but_a_hold_a_drag_or_a_secondary_click_does_not) {
  struct Gesture {
    const char* name;
    guint button;
    double releaseDx;
    Duration held;
    bool closes;
  };
  // The cases sit on both sides of the limits: a slip of 17 px closes and 18 px does not, a hold
  // of 100 ms closes and 500 ms does not.
  const std::vector<Gesture> gestures = {
      {"click", GDK_BUTTON_PRIMARY, 0, milliseconds(0), true},
      {"click with a small slip", GDK_BUTTON_PRIMARY, 17, milliseconds(100), true},
      {"long press", GDK_BUTTON_PRIMARY, 0, milliseconds(500), false},
      {"18 px drag", GDK_BUTTON_PRIMARY, 18, milliseconds(0), false},
      {"secondary click", GDK_BUTTON_SECONDARY, 0, milliseconds(0), false},
  };
  show(shellCall("echo hi", "hi\nthere\n"));
  auto* block = find<ui::TerminalBlock>();
  ASSERT_NE(block, nullptr);
  ASSERT_NE(block->outputText(), nullptr);
  GdkWindow* window = block->outputText()->get_window()->gobj();
  GdkDisplay* display = gdk_window_get_display(window);
  for (const auto& gesture : gestures) {
    closed_ = 0;
    // The state of a motion or release event names the button still held; the press is sent with
    // no button in its state.
    const guint mask = gesture.button == GDK_BUTTON_PRIMARY ? GDK_BUTTON1_MASK : GDK_BUTTON3_MASK;
    test::GtkTest::sendPointerWithState(window, display, GDK_BUTTON_PRESS, 4, 6, gesture.button, 0, 0);
    if (gesture.held.count() > 0) advance(gesture.held);
    // The pointer travels before it is let go, so a drag arrives as a motion and then a release at
    // the same point: x is 4 + 18 = 22 for the 18 px case.
    if (gesture.releaseDx > 0) {
      test::GtkTest::sendPointerWithState(window, display, GDK_MOTION_NOTIFY, 4 + gesture.releaseDx, 6,
                                          gesture.button, mask, 0);
    }
    test::GtkTest::sendPointerWithState(window, display, GDK_BUTTON_RELEASE, 4 + gesture.releaseDx, 6,
                                        gesture.button, mask, 0);
    if (gesture.closes) {
      EXPECT_TRUE(pumpUntil([&] { return closed_ == 1; })) << gesture.name;
    } else {
      // A close can come later than the release, so a check made at once would pass even with one
      // pending.
      settle();
      EXPECT_EQ(closed_, 0) << gesture.name;
    }
  }
}

TEST_F(ToolCardBodyTest, terminal_shows_the_trimmed_command_and_the_output_without_trailing_space) {
  // The command loses its blanks at both ends, the output just at its end: the space before b
  // stays.
  show(shellCall("  ls -la  ", "a\n b\n\n  "));
  auto* block = find<ui::TerminalBlock>();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->commandLine()->codeLayout().code().text, "$ ls -la");
  EXPECT_EQ(block->outputText()->codeLayout().code().text, "a\n b");
}

TEST_F(ToolCardBodyTest, the_command_follows_the_chat_search) {
  SearchHighlightScope search;
  show(shellCall("grep Needle src", "src/a.txt: needle"), std::nullopt, &search);
  auto* block = find<ui::TerminalBlock>();
  ASSERT_NE(block, nullptr);
  // Collects the pieces of the command that have a background colour, which is how a match is
  // marked. The layout is read afresh at each call, because a new query changes the runs.
  const auto hits = [&] {
    const auto& code = block->commandLine()->codeLayout().code();
    std::vector<std::string> found;
    for (const auto& run : code.runs) {
      if (run.style.backgroundColor) found.push_back(code.text.substr(run.start, run.end - run.start));
    }
    return found;
  };
  EXPECT_TRUE(hits().empty());
  search.setQuery("needle");
  // The match ignores case and keeps the command's own spelling. The text itself is unchanged, so
  // the search touches the styling alone.
  EXPECT_EQ(hits(), std::vector<std::string>{"Needle"});
  EXPECT_EQ(block->commandLine()->codeLayout().code().text, "$ grep Needle src");
  search.setQuery(std::nullopt);
  EXPECT_TRUE(hits().empty());
}

TEST_F(ToolCardBodyTest, a_long_output_is_capped_at_320_and_lays_out_only_the_lines_shown) {
  std::string output;
  // Together with the error line this makes 10,001 lines, far more than fit in 320 px; a count
  // under 200 laid out lines shows that the rest were passed over.
  for (int i = 0; i < 10'000; ++i) output += "line " + std::to_string(i) + " of the build log\n";
  output += "error in src/main.cpp:12\n";
  show(shellCall("make", output));
  auto* block = find<ui::TerminalBlock>();
  ASSERT_NE(block, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return block->outputText()->codeLayout().laidOutLines() > 0; }));
  // The box, without the margin under it.
  EXPECT_LE(block->box().get_allocated_height(), 320);
  EXPECT_GT(block->box().get_allocated_height(), 300);
  EXPECT_LT(block->outputText()->codeLayout().laidOutLines(), 200u);
  // Its paths become links once a worker has found them.
  ASSERT_TRUE(pumpUntil([&] { return block->outputText()->linked(); }));
  const auto& runs = block->outputText()->codeLayout().code().runs;
  ASSERT_FALSE(runs.empty());
  // The error line comes last, so its path is the last run, and the line number stays in the link.
  EXPECT_EQ(runs.back().href, "vessapath:src/main.cpp:12");
}

TEST_F(ToolCardBodyTest, a_plan_shows_once_as_markdown) {
  auto block = std::make_shared<ToolCallBlock>("plan-1", std::nullopt, "ExitPlanMode", ToolKind::plan, "Plan");
  block->resultSummary = "# Steps\n\n- first";
  block->output = "raw output";
  show(block);
  EXPECT_NE(find<ui::ChatMarkdown>(), nullptr);
  // Exact equality shows that the plan text went to the markdown part and is not repeated in a
  // monospace section.
  EXPECT_EQ(monoTexts(), std::vector<std::string>{"raw output"});
}

TEST_F(ToolCardBodyTest, a_web_fetch_shows_its_input_summary_only_when_it_has_no_output) {
  struct Case {
    std::optional<std::string> output;
    std::string shown;
  };
  for (const Case& c : {Case{std::nullopt, "https://example.test/page"}, Case{"<html>fetched</html>", "<html>fetched</html>"}}) {
    // Each round needs a fresh window, since show() adds the column to it; the widgets of the
    // round before go with the old stage.
    stage_ = std::make_unique<Stage>();
    auto block = std::make_shared<ToolCallBlock>("fetch-1", std::nullopt, "WebFetch", ToolKind::webFetch, "Fetch");
    block->inputSummary = "https://example.test/page";
    block->output = c.output;
    show(block);
    EXPECT_EQ(monoTexts(), std::vector<std::string>{c.shown});
  }
}

TEST_F(ToolCardBodyTest, an_edit_shows_its_diff) {
  auto block = std::make_shared<ToolCallBlock>("edit-1", std::nullopt, "Edit", ToolKind::fileEdit, "Edit");
  block->diffUnified = "@@ -1 +1 @@\n-a\n+b\n";
  show(block);
  auto* diff = find<ui::DiffView>();
  ASSERT_NE(diff, nullptr);
  EXPECT_EQ(diff->get_margin_start(), 8);
}

class InlineImagesBodyTest : public ToolCardBodyTest {
 protected:
  // The id ends in call_7, which is also the toolCallId in imageLine() and the second part of
  // key_. Change one and the others must follow.
  static std::shared_ptr<const ToolCallBlock> imageRead() {
    auto block = std::make_shared<ToolCallBlock>("grok-3-tool-call_7", std::nullopt, "read", ToolKind::fileRead,
                                                 "Read");
    block->isImage = true;
    return block;
  }
  std::string imageLine() {
    return R"({"update":{"toolCallId":"call_7","content":[{"type":"content","content":{"type":"image","data":")" +
           base64Encode(kPng) + R"(","mimeType":"image/png"}}]}})" + std::string("\n");
  }
  ui::InlineImagesTile* tile() { return find<ui::InlineImagesTile>(); }
  const GrokInlineImageKey key_{"grok-box|grok|/s1.jsonl", "call_7"};
};

TEST_F(InlineImagesBodyTest, nothing_is_read_before_the_tap_and_the_images_show_after_it) {
  ASSERT_TRUE(run(test::storeRawWindow(*store_, key_.cacheKey, imageLine())));
  show(imageRead(), key_.cacheKey);
  ASSERT_NE(tile(), nullptr);
  ASSERT_NE(tile()->statusRow(), nullptr);
  EXPECT_EQ(tile()->statusRow()->text().get_text(), "Tap to load image");
  settle();
  // The load lives in this provider, so its absence after the wait shows that placing the tile
  // started nothing.
  EXPECT_FALSE(container_.exists(grokInlineImagesProvider(key_)));

  tile()->statusRow()->tap();
  ASSERT_TRUE(pumpUntil([&] { return tile()->face().state == InlineImagesTileState::images; }));
  auto* frame = find<ui::InlineImageFrame>();
  ASSERT_NE(frame, nullptr);
  // The tile can reach its images state before the picture is ready, so the frame is awaited on
  // its own.
  EXPECT_TRUE(pumpUntil([&] { return frame->hasPicture(); }));
}

TEST_F(InlineImagesBodyTest, retry_after_a_failure_loads_again) {
  ASSERT_TRUE(run(test::storeRawWindow(*store_, key_.cacheKey, imageLine())));
  // The stored copy shrinks under the store: reading it fails until it is whole again.
  const auto rawFile = store_->rawFile(key_.cacheKey);
  std::string whole;
  {
    // The bytes are kept so that the same file can be put back for the retry.
    std::ifstream in(rawFile, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_FALSE(whole.empty());
  // The temporary stream closes at the end of the statement, so the half file is written out
  // before the tap.
  std::ofstream(rawFile, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
  show(imageRead(), key_.cacheKey);
  tile()->statusRow()->tap();
  ASSERT_TRUE(pumpUntil([&] { return tile()->face().state == InlineImagesTileState::failed; }));
  ASSERT_NE(tile()->statusRow(), nullptr);
  EXPECT_EQ(tile()->face().trailing, "Retry");
  EXPECT_FALSE(tile()->face().text.empty());
  EXPECT_EQ(tile()->face().text.find("Bad state: "), std::string::npos);

  std::ofstream(rawFile, std::ios::binary | std::ios::trunc) << whole;
  tile()->statusRow()->tap();
  EXPECT_TRUE(pumpUntil([&] { return tile()->face().state == InlineImagesTileState::images; }));
  EXPECT_EQ(tile()->face().imageCount, 1u);
}

}  // namespace
}  // namespace vessa

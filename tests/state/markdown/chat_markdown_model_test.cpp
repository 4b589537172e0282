/*
 * Drives the chat markdown model through its public calls and checks the layout, edit state and
 * jumps that come out, with no real view behind it. Most tests build a model from an inputs value
 * and a services value, read layout(), then change something and read it again. Time is under the
 * test's control: a frame passes when a test calls endFrame(), and a block write stays open until
 * the test completes its answer. Both come from fixture objects that collect completers, so a test
 * can look at the state between a request and its result. The fixture members are shared by the
 * models made within one test, so recorded jumps and writes add up unless they are cleared.
 */
#include "state/markdown/chat_markdown_model.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/text/utf16.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

using Kind = ChatMarkdownItem::Kind;
using Layout = ChatMarkdownLayoutKind;

// Measures {2, 2} in these tests: the header and one body row make two rows, and the delimiter
// line is not counted. There is no newline at either end, so the texts below add their own blank
// lines around it.
const std::string kTable = "a | b\n--- | ---\n1 | 2";

// Counts the task items of a text, line by line, as the checkbox scan
// would for flat lists.
ChatMarkdownTaskScan countTaskLines(const std::string& text) {
  ChatMarkdownTaskScan scan;
  std::size_t at = 0;
  // The bound includes text.size() so that the last line, which has no newline after it, is still
  // read. For a text ending in a newline this gives one more, empty line, which substr accepts
  // because its start equals the size.
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(at, end - at);
    // The space after the bracket is part of the match, and the line must start with the dash, so
    // indented items and a capital X are not counted. The texts here keep to that form.
    if (line.starts_with("- [ ] ") || line.starts_with("- [x] ")) ++scan.count;
    // Steps over the newline. After the last line this becomes size + 1, which ends the loop
    // before substr could throw for a start past the end.
    at = end + 1;
  }
  return scan;
}

// Stands in where a test needs a toggle callback to be present; what it answers plays no part in
// the checks.
Future<bool> noTaskWrite(int, bool) { return Future<bool>::fromValue(false); }

// Supplies the services a model needs and records what the model asks of them. A test that derives
// from it gets a fresh set of pending frames and jumps, as gtest builds a new fixture object for
// each test.
class ChatMarkdownModelTest : public test::LoopTest {
 protected:
  // The frame clock of the view: each wait completes when the test ends a
  // frame on the loop.
  ChatMarkdownServices services() {
    ChatMarkdownServices services;
    services.nextFrame = [this] {
      // The completer is stored before its future is handed out, so endFrame() can complete the
      // wait later. Several waits may be pending for the same frame.
      pendingFrames_.emplace_back();
      return pendingFrames_.back().future();
    };
    services.scanTasks = countTaskLines;
    services.scrollToAnchor = [this](const std::string& id) {
      scrolledTo.push_back(id);
      // Reports that the anchor was found, so the model sees the jump as done.
      return true;
    };
    return services;
  }
  // Ends one frame: completes the waits registered so far, then runs the loop so that the code
  // behind them continues. A continuation that asks for another frame has registered it by the
  // time this returns.
  void endFrame() {
    std::deque<Completer<void>> due;
    // Emptying the queue first puts a wait made by a continuation into the next frame. Completing
    // in place could let a chain of three waits finish in one call, and an insertion during the
    // loop would invalidate its iterators.
    due.swap(pendingFrames_);
    for (auto& frame : due) frame.complete();
    runUntilIdle();
  }
  // Counts waits that have been asked for and not yet completed; zero after a call shows that it
  // did not wait for a frame.
  int framesWaitedFor() const { return static_cast<int>(pendingFrames_.size()); }

  std::vector<std::string> scrolledTo;

 private:
  std::deque<Completer<void>> pendingFrames_;
};

std::vector<Kind> kindsOf(const ChatMarkdownLayout& layout) {
  std::vector<Kind> kinds;
  for (const auto& item : layout.items) kinds.push_back(item.kind);
  return kinds;
}

// Each case pairs inputs with the expected layout kind and the item kinds in order. The kinds are
// compared as a whole list, so an extra, missing or swapped item fails too.
TEST_F(ChatMarkdownModelTest, chooses_one_body_segments_or_chunks) {
  auto editBlock = [](MarkdownBlockEdit) { return Future<bool>::fromValue(true); };
  struct Case {
    const char* name;
    ChatMarkdownInputs inputs;
    Layout layout;
    std::vector<Kind> kinds;
  };
  // Designated initializers must follow the order in which the members are declared, which is why
  // tableCards comes after the callbacks and blocks in the inputs below.
  ChatMarkdownInputs noTables{.text = "Intro\n\nMore text", .tableCards = true};
  ChatMarkdownInputs onlyATable{.text = kTable, .tableCards = true};
  // The blocks are scanned from the UTF-16 form of the very same text. Editor and blocks would
  // allow chunks here, so the single body is due to the missing tableCards.
  ChatMarkdownInputs cardsOff{.text = "Intro\n\n" + kTable, .onEditBlock = editBlock,
                              .sourceBlocks = scanMarkdownBlocks(toUtf16("Intro\n\n" + kTable))};
  ChatMarkdownInputs aroundATable{.text = "Intro\n\n" + kTable + "\n\nOutro", .tableCards = true};
  ChatMarkdownInputs editable{.text = "One\n\nTwo\n\n" + kTable, .onEditBlock = editBlock,
                              .sourceBlocks = scanMarkdownBlocks(toUtf16("One\n\nTwo\n\n" + kTable)), .tableCards = true};
  // The link in the first paragraph is resolved by a definition in another block. Rendered as
  // separate chunks, the paragraph would lose it; as segments, both stay in the one body before
  // the table.
  ChatMarkdownInputs definitions{.text = "See [x].\n\n[x]: https://example.org\n\n" + kTable,
                                 .onEditBlock = editBlock,
                                 .sourceBlocks = scanMarkdownBlocks(toUtf16("See [x].\n\n[x]: https://example.org\n\n" + kTable)),
                                 .tableCards = true};
  // The blocks describe three paragraphs while the text has two, so block indexes could not be
  // trusted for editing. With no table to split at either, one body remains.
  ChatMarkdownInputs blocksOfAnotherText{.text = "One\n\nTwo", .onEditBlock = editBlock,
                                         .sourceBlocks = scanMarkdownBlocks(toUtf16("One\n\nTwo\n\nThree")), .tableCards = true};
  // No source blocks and no edit callback are given. The chunked result therefore shows that the
  // model scans the text for itself, and the plain body kind shows that no editing is offered.
  ChatMarkdownInputs scannedByItself{.text = "One\n\n" + kTable, .scrollable = true, .tableCards = true};
  const std::vector<Case> cases = {
      {"no tables with table cards on", noTables, Layout::singleBody, {Kind::body}},
      {"only a table is a card in a column", onlyATable, Layout::segmented, {Kind::table}},
      {"table cards off: no chunks even with a block editor", cardsOff, Layout::singleBody, {Kind::body}},
      {"text around a table", aroundATable, Layout::segmented, {Kind::body, Kind::table, Kind::body}},
      {"editable blocks", editable, Layout::chunked, {Kind::editableBody, Kind::editableBody, Kind::table}},
      {"definitions fall back to segments", definitions, Layout::segmented, {Kind::body, Kind::table}},
      {"blocks that do not line up fall back to one body", blocksOfAnotherText, Layout::singleBody, {Kind::body}},
      {"a document scans its own blocks but offers no editing", scannedByItself, Layout::chunked,
       {Kind::body, Kind::table}},
  };
  for (const Case& c : cases) {
    ChatMarkdownModel model(c.inputs, services());
    const ChatMarkdownLayout layout = model.layout();
    EXPECT_EQ(layout.kind, c.layout) << c.name;
    EXPECT_EQ(kindsOf(layout), c.kinds) << c.name;
  }
}

// Density changes the gap between chunks, 6 in chat and 10 in a document, while segments keep 10
// in both. Laziness is expected just for the scrolling chunked case: a scrolling single body has
// nothing to build piece by piece.
TEST_F(ChatMarkdownModelTest, gaps_scrolling_and_laziness_follow_the_layout_and_density) {
  auto editBlock = [](MarkdownBlockEdit) { return Future<bool>::fromValue(true); };
  const std::string text = "One\n\n" + kTable;
  const MarkdownEdgeInsets pagePadding{24, 16, 24, 16};
  struct Case {
    const char* name;
    ChatMarkdownInputs inputs;
    double gap;
    bool scrolls;
    bool lazy;
  };
  const std::vector<Case> cases = {
      {"segments in chat", {.text = text, .tableCards = true}, 10, false, false},
      {"segments in a document",
       {.text = text, .tableCards = true, .density = MarkdownDensity::document}, 10, false, false},
      {"chunks in chat",
       {.text = text, .onEditBlock = editBlock, .sourceBlocks = scanMarkdownBlocks(toUtf16(text)), .tableCards = true}, 6,
       false, false},
      {"chunks in a document",
       {.text = text, .onEditBlock = editBlock, .sourceBlocks = scanMarkdownBlocks(toUtf16(text)), .tableCards = true,
        .density = MarkdownDensity::document},
       10, false, false},
      {"a scrolling document builds its chunks lazily",
       {.text = text, .scrollable = true, .padding = pagePadding, .tableCards = true,
        .density = MarkdownDensity::document},
       10, true, true},
      {"a scrolling single body", {.text = "Just text", .scrollable = true, .padding = pagePadding}, 0, true, false},
  };
  for (const Case& c : cases) {
    ChatMarkdownModel model(c.inputs, services());
    const ChatMarkdownLayout layout = model.layout();
    EXPECT_EQ(layout.gap, c.gap) << c.name;
    EXPECT_EQ(layout.scrolls, c.scrolls) << c.name;
    EXPECT_EQ(layout.lazy, c.lazy) << c.name;
    // The cases that do not scroll pass no padding, so the default insets are expected for them.
    EXPECT_EQ(layout.padding, c.scrolls ? pagePadding : MarkdownEdgeInsets{}) << c.name;
  }
}

// Tasks, images and tables are numbered through the whole text although it is cut into four items.
// The first body holds tasks 0 and 1 and images 0 and 1, so the second starts at task 2 and image
// 2; tables count separately, as 0 and 1.
TEST_F(ChatMarkdownModelTest, numbers_tasks_images_and_tables_across_the_whole_text) {
  const std::string text =
      "- [ ] a1\n- [x] a2\n\n![one](x.png) and ![two](y.png)\n\n" + kTable +
      "\n\n- [ ] b1\n\n![three](z.png) ![no image]\n\n" + kTable;
  // Declared before the model because the callback holds a reference to it.
  std::vector<int> structureAskedFor;
  ChatMarkdownInputs inputs{.text = text,
                            .onImageRatio = [](int, double) {},
                            .tableStructureFor =
                                [&](int table) {
                                  structureAskedFor.push_back(table);
                                  // A null result is allowed: the table still appears as a card in
                                  // the layout.
                                  return std::shared_ptr<const TableStructureCallbacks>();
                                },
                            .onToggleTask = noTaskWrite,
                            .sourceTaskCount = 3,
                            .tableCards = true};
  ChatMarkdownModel model(inputs, services());
  const ChatMarkdownLayout layout = model.layout();
  ASSERT_EQ(kindsOf(layout), (std::vector<Kind>{Kind::body, Kind::table, Kind::body, Kind::table}));
  // These references point into the local layout, so that object has to stay in scope while they
  // are read.
  const ChatMarkdownBodyPlan& first = layout.items[0].body;
  const ChatMarkdownBodyPlan& second = layout.items[2].body;
  EXPECT_EQ(first.tasks.count, 2);
  EXPECT_EQ(first.taskBase, 0);
  EXPECT_EQ(second.taskBase, 2) << "the second list starts after the first segment's tasks";
  EXPECT_EQ(first.taskTotal, 3);
  EXPECT_EQ(second.taskTotal, 3);
  // Holds because the count given by the caller, 3, equals 2 tasks in the first body plus 1 in the
  // second.
  EXPECT_TRUE(first.interactiveCheckboxes);
  EXPECT_EQ(first.imageCount, 2);
  EXPECT_EQ(second.imageBase, 2);
  // Only "![three](z.png)" counts; "![no image]" has no parenthesis after its bracket.
  EXPECT_EQ(second.imageCount, 1);
  EXPECT_EQ(layout.items[1].table->tableIndex, 0);
  EXPECT_EQ(layout.items[3].table->tableIndex, 1);
  EXPECT_EQ(*layout.items[3].table->source, kTable);
  EXPECT_EQ(layout.items[3].table->dims, (MarkdownTableDims{2, 2}));
  EXPECT_EQ(structureAskedFor, (std::vector<int>{0, 1}));
  // Bodies and cards view the model's text rather than copies of it.
  const std::string_view whole = model.text();
  for (const auto& item : layout.items) {
    const std::string_view part = item.table ? *item.table->source : *item.body.text;
    // Compares addresses, not characters, since a copy would have equal characters. The end may
    // equal the end of the whole text, as it does for the last table.
    EXPECT_TRUE(part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
  }

  inputs.onImageRatio = nullptr;
  model.update(inputs);
  EXPECT_EQ(model.layout().items[0].body.imageCount, 0) << "images are counted only for a ratio callback";
}

// A checkbox is written back by its number, so a differing count could send a tap to another task.
// The text has three tasks; a caller that counted two, or gave no count, gets checkboxes that
// cannot be tapped.
TEST_F(ChatMarkdownModelTest, checkboxes_are_interactive_only_while_the_task_counts_agree) {
  const std::string text = "- [ ] one\n- [ ] two\n- [x] three";
  struct Case {
    const char* name;
    bool toggles;
    std::optional<int> sourceTaskCount;
    bool interactive;
  };
  const Case cases[] = {
      {"counts agree", true, 3, true},
      {"the source counted one less", true, 2, false},
      {"the source counted none", true, std::nullopt, false},
      {"no toggle callback", false, 3, false},
  };
  for (const Case& c : cases) {
    ChatMarkdownInputs inputs{.text = text, .sourceTaskCount = c.sourceTaskCount};
    if (c.toggles) inputs.onToggleTask = noTaskWrite;
    ChatMarkdownModel model(inputs, services());
    // Copied out, because a reference into the result of layout() would dangle if the layout is
    // returned by value.
    const ChatMarkdownBodyPlan body = model.layout().items.at(0).body;
    EXPECT_EQ(body.interactiveCheckboxes, c.interactive) << c.name;
    EXPECT_EQ(body.tasks.count, c.toggles ? 3 : 0) << c.name << ": without a toggle no scan is made";
  }
}

// The text holds a {2, 2} table and a {1, 3} table. The check covers the sizes as a group: with
// {2, 2} and {2, 3} from the caller, the first table matches, yet editing is withheld from it as
// well.
TEST_F(ChatMarkdownModelTest, tables_offer_cell_editing_only_when_the_sizes_match) {
  const std::string text = kTable + "\n\nText\n\nx | y | z\n--- | --- | ---";
  auto editCell = [](MarkdownCellEdit) { return Future<bool>::fromValue(true); };
  using Dims = std::optional<std::vector<MarkdownTableDims>>;
  struct Case {
    const char* name;
    bool editor;
    Dims dims;
    bool offered;
  };
  const std::vector<Case> cases = {
      {"matching sizes", true, std::vector<MarkdownTableDims>{{2, 2}, {1, 3}}, true},
      {"one table differs", true, std::vector<MarkdownTableDims>{{2, 2}, {2, 3}}, false},
      {"no sizes from the caller", true, std::nullopt, false},
      {"no cell editor", false, std::vector<MarkdownTableDims>{{2, 2}, {1, 3}}, false},
  };
  for (const Case& c : cases) {
    ChatMarkdownInputs inputs{.text = text, .sourceTableDims = c.dims, .tableCards = true};
    if (c.editor) inputs.onEditCell = editCell;
    ChatMarkdownModel model(inputs, services());
    for (const auto& item : model.layout().items) {
      if (item.table) EXPECT_EQ(item.table->cellEditing, c.offered) << c.name;
    }
  }
}

TEST_F(ChatMarkdownModelTest, a_new_search_query_gives_every_body_a_new_identity_key) {
  ChatMarkdownModel model({.text = "Intro\n\n" + kTable + "\n\nOutro", .tableCards = true}, services());
  // Collects the keys from a newly read layout on each call, leaving out tables, which are not
  // bodies.
  auto keys = [&] {
    std::vector<std::string> result;
    for (const auto& item : model.layout().items) {
      if (item.kind != Kind::table) result.push_back(item.body.identityKey);
    }
    return result;
  };
  const auto before = keys();
  ASSERT_EQ(before.size(), 2u);
  EXPECT_NE(before[0], before[1]);
  int told = 0;
  auto listening = model.addListener([&] { ++told; });
  model.setSearchQuery("intro");
  const auto searching = keys();
  EXPECT_NE(searching[0], before[0]);
  EXPECT_NE(searching[1], before[1]);
  EXPECT_EQ(model.layout().items[0].body.searchQuery, std::optional<std::string>("intro"));
  EXPECT_EQ(told, 1);
  model.setSearchQuery("**");
  // Getting the very same keys back means that they follow from the query and the body's place,
  // not from a counter that grows with each change.
  EXPECT_EQ(keys(), before) << "a query markdown cannot highlight is no query";
  EXPECT_EQ(model.layout().items[0].body.searchQuery, std::nullopt);
}

// The builder returns null on purpose of the count: the repeated call in document mode must not
// build again, so a null set cannot be taken to mean "not built yet".
TEST_F(ChatMarkdownModelTest, the_extension_set_is_rebuilt_only_when_the_parse_mode_changes) {
  std::vector<bool> builtFor;
  ChatMarkdownServices withExtensions = services();
  withExtensions.buildExtensions = [&](bool documentMode) {
    builtFor.push_back(documentMode);
    return std::shared_ptr<const ChatMarkdownExtensionSet>();
  };
  ChatMarkdownModel model({.text = "one"}, withExtensions);
  model.markdownExtensions();
  model.update({.text = "two"});
  model.markdownExtensions();
  model.update({.text = "two", .documentMode = true});
  model.markdownExtensions();
  model.markdownExtensions();
  EXPECT_EQ(builtFor, (std::vector<bool>{false, true}));
}

// Adds a two-block text and an edit callback whose answer is held back, so that a test can inspect
// the model while a write is under way and then accept, refuse or fail it.
class ChatMarkdownBlockEditTest : public ChatMarkdownModelTest {
 protected:
  const std::string text = "First block\n\nSecond block";

  ChatMarkdownInputs inputsFor(std::string source) {
    ChatMarkdownInputs inputs;
    // Has to come before the move below, which leaves source without a usable value.
    inputs.sourceBlocks = scanMarkdownBlocks(toUtf16(source));
    inputs.text = std::move(source);
    inputs.tableCards = true;
    inputs.onEditBlock = [this](MarkdownBlockEdit edit) {
      writes.push_back(edit);
      // One open completer is kept per write, in the order of the writes, so answers[i] belongs to
      // writes[i].
      answers.emplace_back();
      return answers.back().future();
    };
    return inputs;
  }
  std::vector<std::string> shownTexts(ChatMarkdownModel& model) {
    std::vector<std::string> texts;
    // An item without body text gives an empty string, which keeps positions in the result equal
    // to positions in the layout.
    for (const auto& item : model.layout().items) texts.push_back(item.body.text ? std::string(*item.body.text) : std::string());
    return texts;
  }

  std::vector<MarkdownBlockEdit> writes;
  std::deque<Completer<bool>> answers;
};

TEST_F(ChatMarkdownBlockEditTest, opening_a_block_puts_the_editor_in_its_place_with_the_caret_at_the_end) {
  ChatMarkdownModel model(inputsFor(text), services());
  model.beginBlockEdit(1, "Second block");
  EXPECT_EQ(model.editingBlock(), 1);
  EXPECT_EQ(model.editText(), "Second block");
  // The text is ASCII, so its length is 12 whether counted in bytes or in UTF-16 units.
  EXPECT_EQ(model.editCaret(), std::string("Second block").size());
  EXPECT_EQ(kindsOf(model.layout()), (std::vector<Kind>{Kind::editableBody, Kind::blockEditor}));
  model.beginBlockEdit(0, "First block");
  EXPECT_EQ(kindsOf(model.layout()), (std::vector<Kind>{Kind::blockEditor, Kind::editableBody}))
      << "a tap on another block moves the editor there";
  model.cancelBlockEdit();
  EXPECT_EQ(model.editingBlock(), std::nullopt);
  EXPECT_EQ(model.editShownText(), "");
}

TEST_F(ChatMarkdownBlockEditTest, submitting_unchanged_text_closes_without_writing) {
  ChatMarkdownModel model(inputsFor(text), services());
  model.beginBlockEdit(0, "First block");
  auto done = model.submitBlockEdit();
  // Completed on return, without running the loop, since there is no write to wait for.
  EXPECT_TRUE(done.isCompleted());
  EXPECT_TRUE(writes.empty());
  EXPECT_EQ(model.editingBlock(), std::nullopt);
}

TEST_F(ChatMarkdownBlockEditTest, a_write_that_answers_shows_its_text_only_when_written) {
  struct Case {
    const char* name;
    std::optional<bool> answer;  // none throws
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"written", true, {"First block", "Second, edited"}},
      {"refused", false, {"First block", "Second block"}},
      {"the write throws", std::nullopt, {"First block", "Second block"}},
  };
  for (const Case& c : cases) {
    // The fixture outlives the single case. Without clearing, answers.front() would be the
    // completer of the first case, which has already been completed.
    writes.clear();
    answers.clear();
    ChatMarkdownModel model(inputsFor(text), services());
    model.beginBlockEdit(1, "Second block");
    model.setEditText("Second, edited", 14);
    auto done = model.submitBlockEdit();
    ASSERT_EQ(writes.size(), 1u) << c.name;
    EXPECT_EQ(writes[0].blockIndex, 1);
    // The write carries the text that was shown on opening beside the new one, so the receiver can
    // tell which text the edit was based on.
    EXPECT_EQ(writes[0].shownText, "Second block");
    EXPECT_EQ(writes[0].newText, "Second, edited");
    EXPECT_TRUE(model.savingEdit()) << c.name;
    EXPECT_EQ(kindsOf(model.layout())[1], Kind::blockEditor) << c.name << ": the editor stays while saving";
    if (c.answer) {
      answers.front().complete(*c.answer);
    } else {
      answers.front().completeError(std::make_exception_ptr(StateError("disk full")));
    }
    await(done);
    // The three answers end in the same closed state; they differ only in whether block 1 shows
    // the edited text afterwards.
    EXPECT_FALSE(model.savingEdit()) << c.name;
    EXPECT_EQ(model.editingBlock(), std::nullopt) << c.name;
    EXPECT_EQ(model.editShownText(), "") << c.name;
    EXPECT_EQ(shownTexts(model), c.shown) << c.name;
  }
}

TEST_F(ChatMarkdownBlockEditTest, the_written_text_gives_way_when_the_source_changes) {
  ChatMarkdownModel model(inputsFor(text), services());
  model.beginBlockEdit(1, "Second block");
  model.setEditText("Second, edited", 14);
  auto done = model.submitBlockEdit();
  answers.front().complete(true);
  await(done);
  ASSERT_EQ(shownTexts(model)[1], "Second, edited");
  // The source still has the old second block here, so what is shown comes from the text kept over
  // it after the write. That text is dropped with the next update, whose source differs.
  model.update(inputsFor(text));
  EXPECT_EQ(shownTexts(model)[1], "Second, edited") << "an equal text resets nothing";
  model.update(inputsFor("First block\n\nSecond from the file"));
  EXPECT_EQ(shownTexts(model), (std::vector<std::string>{"First block", "Second from the file"}));
}

TEST_F(ChatMarkdownBlockEditTest, nothing_opens_or_cancels_while_saving_and_a_text_change_waits_for_the_answer) {
  ChatMarkdownModel model(inputsFor(text), services());
  model.beginBlockEdit(0, "First block");
  model.setEditText("First, edited", 13);
  auto done = model.submitBlockEdit();
  // With block 0 being saved, these three calls must leave it as it is: no move to block 1, no
  // close, and no second write.
  model.beginBlockEdit(1, "Second block");
  model.cancelBlockEdit();
  auto second = model.submitBlockEdit();
  EXPECT_TRUE(second.isCompleted());
  EXPECT_EQ(writes.size(), 1u) << "one write at a time";
  EXPECT_EQ(model.editingBlock(), 0);

  // The block's index may name another block in the new text, so the
  // written text is not laid over it.
  model.update(inputsFor("First, edited\n\nAdded\n\nSecond block"));
  EXPECT_EQ(model.editingBlock(), 0) << "the editor stays open on its block while saving";
  answers.front().complete(true);
  await(done);
  EXPECT_EQ(model.editingBlock(), std::nullopt);
  // The answer was true, which would normally lay "First, edited" over block 0. As the text
  // changed meanwhile, the blocks are shown as the new source has them.
  EXPECT_TRUE(model.editedBlocks().empty());
  EXPECT_EQ(shownTexts(model), (std::vector<std::string>{"First, edited", "Added", "Second block"}));
}

TEST_F(ChatMarkdownBlockEditTest, an_answer_after_the_view_is_gone_touches_nothing) {
  ChatMarkdownModel model(inputsFor(text), services());
  model.beginBlockEdit(0, "First block");
  model.setEditText("Changed", 7);
  auto done = model.submitBlockEdit();
  int told = 0;
  // Added after the submit, so notifications from opening and saving are not counted.
  auto listening = model.addListener([&] { ++told; });
  model.dispose();
  answers.front().complete(true);
  await(done);
  EXPECT_EQ(told, 0);
  // Still set because the late answer leaves the state of a disposed model alone; it does not mean
  // that a write is running.
  EXPECT_TRUE(model.savingEdit());
  EXPECT_TRUE(model.editedBlocks().empty());
}

// The heading "Far" lies in a chunk after the table, which a lazy list may not have built yet. The
// first jump therefore switches to one body and lets a frame pass; a later jump finds that body in
// place.
TEST_F(ChatMarkdownModelTest, an_anchor_jump_in_a_document_waits_one_frame_in_one_body_then_jumps_at_once) {
  ChatMarkdownModel model({.text = "# Top\n\n" + kTable + "\n\n## Far", .scrollable = true, .tableCards = true},
                          services());
  ASSERT_EQ(model.layout().kind, Layout::chunked);
  auto first = model.openAnchor("far");
  EXPECT_TRUE(model.singleBody());
  EXPECT_EQ(model.layout().kind, Layout::singleBody) << "every anchor exists only in one body";
  // Runs whatever is ready without ending a frame, which shows that the jump waits for the frame
  // and not just for a turn of the loop.
  runUntilIdle();
  EXPECT_TRUE(scrolledTo.empty()) << "the jump waits for the frame";
  endFrame();
  await(first);
  EXPECT_EQ(scrolledTo, std::vector<std::string>{"far"});
  auto second = model.openAnchor("top");
  EXPECT_EQ(scrolledTo, (std::vector<std::string>{"far", "top"}));
  EXPECT_EQ(framesWaitedFor(), 0);

  model.update({.text = "# Other", .scrollable = true, .tableCards = true});
  EXPECT_FALSE(model.singleBody()) << "a new text lays out again";
}

TEST_F(ChatMarkdownModelTest, anchor_jumps_outside_documents_are_immediate_and_a_text_change_cancels_a_waiting_one) {
  ChatMarkdownModel chat({.text = "# Top"}, services());
  auto now = chat.openAnchor("top");
  EXPECT_EQ(scrolledTo, std::vector<std::string>{"top"});
  EXPECT_FALSE(chat.singleBody());

  ChatMarkdownModel document({.text = "# Top", .scrollable = true}, services());
  auto waiting = document.openAnchor("top");
  document.update({.text = "# Changed", .scrollable = true});
  // The wait still has to finish, so the frame is ended after the text change; the model then
  // drops the jump and completes the future.
  endFrame();
  await(waiting);
  // The one entry is the jump of the chat model above, as both models record into the same list.
  EXPECT_EQ(scrolledTo, std::vector<std::string>{"top"}) << "no jump into a text that changed";
}

// Outside a scrolling document the answer is true at once. In a document the model first turns off
// lazy building and then lets three frames pass; a text change in between makes the answer false
// and ends the full render.
TEST_F(ChatMarkdownModelTest, select_all_in_a_document_answers_after_three_frames_of_an_unchanged_text) {
  ChatMarkdownModel chat({.text = "Hello"}, services());
  auto atOnce = chat.prepareSelectAll();
  ASSERT_TRUE(atOnce.isCompleted());
  EXPECT_TRUE(atOnce.value());

  const ChatMarkdownInputs document{.text = "One\n\n" + kTable, .scrollable = true, .tableCards = true};
  ChatMarkdownModel model(document, services());
  ASSERT_TRUE(model.layout().lazy);
  auto prepared = model.prepareSelectAll();
  EXPECT_TRUE(model.fullRender());
  EXPECT_FALSE(model.layout().lazy) << "every block is built";
  for (int frame = 1; frame <= 2; ++frame) {
    endFrame();
    EXPECT_FALSE(prepared.isCompleted()) << "after frame " << frame;
  }
  endFrame();
  ASSERT_TRUE(prepared.isCompleted());
  EXPECT_TRUE(prepared.value());
  auto again = model.prepareSelectAll();
  ASSERT_TRUE(again.isCompleted()) << "a fully built document answers at once";
  EXPECT_TRUE(again.value());

  ChatMarkdownInputs changed = document;
  changed.text = "Two";
  ChatMarkdownModel changing(document, services());
  auto cancelled = changing.prepareSelectAll();
  endFrame();
  changing.update(changed);
  // This second frame wakes the waiting call, which then finds that the text has changed and gives
  // up without using the third.
  endFrame();
  EXPECT_FALSE(await(cancelled));
  EXPECT_FALSE(changing.fullRender());
}

TEST_F(ChatMarkdownModelTest, a_new_text_clears_what_belonged_to_the_old_one) {
  ChatMarkdownModel model({.text = "- [ ] a", .onToggleTask = noTaskWrite}, services());
  model.taskOverrides().setValue({{0, true}});
  model.pendingToggles().insert(0);
  model.beginBlockEdit(0, "- [ ] a");
  int told = 0;
  auto listening = model.taskOverrides().addListener([&] { ++told; });
  // Only the density differs, which shows that the reset depends on the text and not on an update
  // taking place.
  model.update({.text = "- [ ] a", .onToggleTask = noTaskWrite, .density = MarkdownDensity::document});
  EXPECT_EQ(model.taskOverrides().value().size(), 1u) << "an equal text keeps everything";
  EXPECT_EQ(model.editingBlock(), 0);

  model.update({.text = "- [x] a", .onToggleTask = noTaskWrite});
  EXPECT_TRUE(model.taskOverrides().value().empty());
  // The listener was added after the override was set, so the single notification is the clearing;
  // the update with an equal text sent none.
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(model.pendingToggles().empty());
  EXPECT_EQ(model.editingBlock(), std::nullopt);
}

// An opening counts when the bracket that closes the alt text is followed directly by a
// parenthesis. In "![a]x![b](y)" the first candidate fails at the x, and the scan still finds the
// second, giving 1.
TEST(MarkdownImageOpenings, counts_inline_image_openings_only) {
  struct Case {
    const char* text;
    int count;
  };
  const Case cases[] = {
      {"", 0},
      {"![a](x.png)", 1},
      {"![](x.png) ![b](y.png)", 2},
      {"![alt\nover two lines](x.png)", 1},
      {"![ref][label] and ![shortcut]", 0},
      {"![a] (space before)", 0},
      {"![a]x![b](y)", 1},
      {"[link](x) !not an image", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(countMarkdownImageOpenings(c.text), c.count) << c.text;
}

}  // namespace
}  // namespace vessa

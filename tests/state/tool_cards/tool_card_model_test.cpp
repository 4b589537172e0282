/*
 * Builds tool calls in memory and checks what the card model derives from them: flags, form,
 * header texts, frame, glyph, preview and the agent rows. A call comes from a small builder and
 * passes first through toolCardFlags, whose result then feeds toolCardForm, toolCardHeaderFace and
 * toolCardFrame. Flags must therefore come from the same block, and from the same links where
 * links matter, as the step they feed. Most tests are tables of inputs and expected values that
 * share one loop, and many rows carry a name that is printed when they fail.
 */
#include "state/tool_cards/tool_card_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"
#include "theme/app_theme.h"
#include "theme/status_colors.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

// The edit runs last, so it can override the success status set here. An empty std::function tests
// false and is skipped, which lets table rows pass {} for an unedited call.
ToolCallBlock call(ToolKind kind, std::string title = "t", std::function<void(ToolCallBlock&)> edit = {}) {
  ToolCallBlock block("b1", std::nullopt, "tool", kind, std::move(title));
  block.status = ToolStatus::success;
  if (edit) edit(block);
  return block;
}

// Model and activity state keep their defaults; a test that depends on them sets them on the
// returned value.
AgentSessionRef session(std::string id, std::optional<std::string> title = std::nullopt) {
  AgentSessionRef ref;
  ref.id = std::move(id);
  ref.title = std::move(title);
  return ref;
}

// Openers that the chat offers; what they do does not matter to the card's form.
const std::function<void(const ToolCallBlock&)> openSubagent = [](const ToolCallBlock&) {};
// The form tests tell a chat with an opener from one without it by whether the std::function is
// set, so a body that does nothing is enough.
const std::function<void(const ToolCallBlock&, const AgentSessionRef&)> openTask = [](const ToolCallBlock&,
                                                                                      const AgentSessionRef&) {};
const std::function<void(const std::string&)> openThread = [](const std::string&) {};

// An answer of nullopt marks the question as unanswered, which is what can hold a running question
// card open.
QuestionItem question(std::string text, std::optional<std::string> answer) {
  QuestionItem item;
  item.question = std::move(text);
  item.answer = std::move(answer);
  return item;
}

// The expanded column is input, the two after it are expected. A header cannot toggle when the
// body is held open by its content or when there is nothing to show, so bodyShown and
// headerToggles are not simply opposites: the opened shell card has both true, the empty one both
// false.
TEST(ToolCardFlags, a_question_or_an_image_attachment_holds_the_body_open) {
  const struct {
    const char* name;
    ToolCallBlock block;
    bool expanded;
    bool bodyShown;
    bool headerToggles;
  } cases[] = {
      {"closed card", call(ToolKind::shell, "ls", [](auto& b) { b.output = "a"; }), false, false, true},
      {"opened card", call(ToolKind::shell, "ls", [](auto& b) { b.output = "a"; }), true, true, true},
      {"running question, one unanswered",
       call(ToolKind::question, "q",
            [](auto& b) {
              // The call must be running and at least one question must lack an answer. Here "A?"
              // is answered and "B?" is not, so the body shows although expanded is false.
              b.status = ToolStatus::running;
              b.questions = std::vector{question("A?", "yes"), question("B?", std::nullopt)};
            }),
       false, true, false},
      {"running question, all answered",
       call(ToolKind::question, "q",
            [](auto& b) {
              // With the last answer given, the hold ends while the call still runs: the body
              // closes and the header can toggle again.
              b.status = ToolStatus::running;
              b.questions = std::vector{question("A?", "yes")};
            }),
       false, false, true},
      {"finished question, unanswered",
       call(ToolKind::question, "q", [](auto& b) { b.questions = std::vector{question("A?", std::nullopt)}; }), false,
       false, true},
      {"image attachment",
       call(ToolKind::attachment, "shot.png",
            [](auto& b) {
              // The image holds the body open only together with a path. The next row drops the
              // path and gets an ordinary closed card that can still be opened.
              b.isImage = true;
              b.filePath = "/tmp/shot.png";
            }),
       false, true, false},
      {"image attachment without a path", call(ToolKind::attachment, "x", [](auto& b) { b.isImage = true; }), false,
       false, true},
      {"nothing to show", call(ToolKind::other, "noop"), false, false, false},
  };
  for (const auto& c : cases) {
    // The third argument says whether the card is the last visible one; false keeps previews out
    // of this table, and {} means a chat without lookups or openers.
    const auto flags = toolCardFlags(c.block, c.expanded, false, {});
    EXPECT_EQ(flags.bodyShown, c.bodyShown) << c.name;
    EXPECT_EQ(flags.headerToggles(), c.headerToggles) << c.name;
  }
}

TEST(ToolCardFlags, only_a_closed_last_card_without_a_spawned_session_previews) {
  // The command has outer spaces and the output has trailing spaces and blank lines, so one block
  // covers both trimming and skipping.
  const auto shell = call(ToolKind::shell, "ls", [](auto& b) {
    b.command = "  ls -la  ";
    b.output = "first   \n\n  \nsecond\nthird\n";
  });
  // The command counts as one of the three preview lines: "$ ls -la", "first" and "second" fill
  // it, so "third" is dropped.
  EXPECT_EQ(toolCardFlags(shell, false, true, {}).previewText, "$ ls -la\nfirst\nsecond");
  // The same block loses its preview as soon as one condition changes: here it is not the last
  // card, in the next check it is already open.
  EXPECT_EQ(toolCardFlags(shell, false, false, {}).previewText, std::nullopt);
  EXPECT_EQ(toolCardFlags(shell, true, true, {}).previewText, std::nullopt);

  TurnToolCardActions spawned;
  spawned.onOpenSubagent = openSubagent;
  // The lookup is set together with the opener, because a spawned session without a way to open it
  // leaves the card in its normal form.
  spawned.spawnLookup = [](const ToolCallBlock&) { return std::optional(session("s1")); };
  const auto flags = toolCardFlags(shell, false, true, spawned);
  EXPECT_EQ(flags.previewText, std::nullopt);
  // The form is read from the same flags that suppressed the preview, so the two decisions have to
  // agree.
  EXPECT_EQ(toolCardForm(shell, flags), ToolCardForm::spawnedSessionHeader);
}

// Three separate signals: the sub-agent call itself, a background command that outlives its call,
// and the work found through childLookup. Each row expects at most one of them, so a signal that
// leaks into another fails by name.
TEST(ToolCardFlags, liveness_of_the_call_and_of_the_work_it_spawned) {
  const struct {
    const char* name;
    ToolCallBlock block;
    std::optional<SpawnedWork> work;
    bool subagentSelfLive;
    bool backgroundStillRunning;
    bool workLive;
  } cases[] = {
      {"running sub-agent", call(ToolKind::subagent, "a", [](auto& b) { b.status = ToolStatus::running; }),
       std::nullopt, true, false, false},
      {"async sub-agent not done", call(ToolKind::subagent, "a", [](auto& b) { b.subtitle = "async"; }), std::nullopt,
       true, false, false},
      {"async sub-agent done",
       call(ToolKind::subagent, "a",
            [](auto& b) {
              // An async sub-agent already has status success while it works, so only
              // backgroundDone ends its liveness.
              b.subtitle = "async";
              b.backgroundDone = true;
            }),
       std::nullopt, false, false, false},
      {"background shell still running", call(ToolKind::shell, "s", [](auto& b) { b.isBackground = true; }),
       std::nullopt, false, true, false},
      {"background shell that failed",
       call(ToolKind::shell, "s",
            [](auto& b) {
              // A background call counts as still running after success, as in the row above, but
              // an error ends it at once.
              b.isBackground = true;
              b.status = ToolStatus::error;
            }),
       std::nullopt, false, false, false},
      {"job running", call(ToolKind::subagent, "a"), SpawnedWork{.status = "running"}, false, false, true},
      {"job done", call(ToolKind::subagent, "a"), SpawnedWork{.status = "completed"}, false, false, false},
      {"thread id alone is no work", call(ToolKind::subagent, "a"), SpawnedWork{.threadId = "th"}, false, false,
       false},
  };
  for (const auto& c : cases) {
    TurnToolCardActions links;
    // The init-capture stores a copy of the row's work. For rows with nullopt the lookup is still
    // set but finds nothing, which must give the same result as having no work.
    links.childLookup = [work = c.work](const ToolCallBlock&) { return work; };
    const auto flags = toolCardFlags(c.block, false, false, links);
    EXPECT_EQ(flags.subagentSelfLive, c.subagentSelfLive) << c.name;
    EXPECT_EQ(flags.backgroundStillRunning, c.backgroundStillRunning) << c.name;
    EXPECT_EQ(flags.workLive, c.workLive) << c.name;
  }
}

TEST(ToolCardForm, first_match_wins) {
  // The agentId decides whether a sub-agent can be entered. The row that builds one without an id
  // falls through to the spawned session instead.
  const auto subagent = call(ToolKind::subagent, "a", [](auto& b) { b.agentId = "ag1"; });
  const auto task = [](const ToolCallBlock&) { return std::optional(session("task")); };
  const auto spawn = [](const ToolCallBlock&) { return std::optional(session("spawn")); };
  // A thread id without a status is enough for the thread form, although the liveness table shows
  // that it does not count as running work.
  const auto thread = [](const ToolCallBlock&) { return std::optional(SpawnedWork{.threadId = "th1"}); };
  // The designated initializers must follow the declaration order of the fields in
  // TurnToolCardActions, so reordering those fields breaks this table. The first row sets all
  // lookups and openers at once and still expects the task; later rows take links away to reach
  // the other forms.
  const struct {
    const char* name;
    ToolCallBlock block;
    TurnToolCardActions links;
    ToolCardForm form;
  } cases[] = {
      {"task and thread: the task",
       subagent,
       {.onOpenSubagent = openSubagent, .spawnLookup = spawn, .taskLookup = task, .childLookup = thread,
        .onOpenSpawnedTask = openTask, .onOpenCodexThread = openThread},
       ToolCardForm::spawnedTaskHeader},
      {"task without its opener: the thread",
       subagent,
       {.taskLookup = task, .childLookup = thread, .onOpenCodexThread = openThread},
       ToolCardForm::codexThreadHeader},
      {"thread without its opener: enterable",
       subagent,
       {.onOpenSubagent = openSubagent, .childLookup = thread},
       ToolCardForm::subagentHeader},
      {"sub-agent without an id: its spawned session",
       call(ToolKind::subagent, "a"),
       {.onOpenSubagent = openSubagent, .spawnLookup = spawn},
       ToolCardForm::spawnedSessionHeader},
      {"shell with output that spawned a session",
       call(ToolKind::shell, "claude -p", [](auto& b) { b.output = "ok"; }),
       {.onOpenSubagent = openSubagent, .spawnLookup = spawn},
       ToolCardForm::spawnedSessionHeader},
      {"a task lookup does not apply to a shell",
       call(ToolKind::shell, "s"),
       {.taskLookup = task, .onOpenSpawnedTask = openTask},
       ToolCardForm::normal},
      {"a spawn lookup without the opener", call(ToolKind::shell, "s"), {.spawnLookup = spawn}, ToolCardForm::normal},
      {"sub-agent with an id but no opener", subagent, {}, ToolCardForm::normal},
  };
  for (const auto& c : cases) {
    // toolCardForm receives no links of its own. What the lookups and openers allow reaches it
    // through the flags, so they are computed from the row's links.
    EXPECT_EQ(toolCardForm(c.block, toolCardFlags(c.block, false, false, c.links)), c.form) << c.name;
  }
}

// Both checks use the same running call and differ in form and in linked work, which shows that
// the form chooses the signal the header follows.
TEST(ToolCardForm, a_header_breathes_while_its_work_or_its_call_runs) {
  auto running = call(ToolKind::subagent, "a", [](auto& b) {
    b.agentId = "ag1";
    b.status = ToolStatus::running;
  });
  TurnToolCardActions links{.onOpenSubagent = openSubagent};
  EXPECT_TRUE(toolCardHeaderLive(ToolCardForm::subagentHeader, running, toolCardFlags(running, false, false, links)));
  // A task header follows the task's work, not the call's own status.
  links.childLookup = [](const ToolCallBlock&) { return std::optional(SpawnedWork{.status = "done"}); };
  // The flags are computed again because the lookup was added after the first check. Its status
  // "done" counts as finished, so the header rests even though the call is still running.
  EXPECT_FALSE(
      toolCardHeaderLive(ToolCardForm::spawnedTaskHeader, running, toolCardFlags(running, false, false, links)));
}

// Checks both the answer and the argument of the lookup: a shell call is passed on by identity,
// and other kinds must not reach the lookup at all.
TEST(ToolCardPeerTarget, only_a_shell_call_asks_the_lookup_with_its_own_shared_value) {
  PeerSendTarget reviewer;
  reviewer.tmuxName = "reviewer";
  reviewer.session = session("peer-1");
  std::vector<const ToolCallBlock*> asked;
  TurnToolCardActions links;
  // The lambda holds references to asked and reviewer, so both must outlive links. Its parameter
  // hides the builder function of the same name inside the body.
  links.peerSendLookup = [&](const std::shared_ptr<const ToolCallBlock>& call) {
    asked.push_back(call.get());
    return std::optional(reviewer);
  };
  const struct {
    const char* name;
    ToolKind kind;
    bool withLookup;
    bool chip;
  } cases[] = {
      {"shell", ToolKind::shell, true, true},
      {"a file read", ToolKind::fileRead, true, false},
      {"shell without a lookup", ToolKind::shell, false, false},
  };
  for (const auto& c : cases) {
    // The vector is shared by the rows, so without this reset a pointer from the shell row would
    // fail the ones after it.
    asked.clear();
    // The block lives in a shared_ptr because its address is compared below: a lookup given a copy
    // of the block would record a different pointer.
    const auto block = std::make_shared<const ToolCallBlock>(call(c.kind));
    // The conditional copies links, but the copied lambda still refers to the same asked vector,
    // so calls are recorded either way.
    const auto target = toolCardPeerTarget(block, c.withLookup ? links : TurnToolCardActions{});
    EXPECT_EQ(target.has_value(), c.chip) << c.name;
    // The guard keeps a missing target from being dereferenced; the check above has already
    // reported that case.
    if (target) EXPECT_EQ(target->session.id, "peer-1") << c.name;
    // The lookup answers each call once by the value it is given.
    EXPECT_EQ(asked, c.chip ? std::vector<const ToolCallBlock*>{block.get()} : std::vector<const ToolCallBlock*>{})
        << c.name;
  }
}

// Text made only of white space and lists that are present but empty count as nothing. An image
// flag counts even without a path, which is why the pathless attachment in the first table still
// has a header that toggles.
TEST(ToolCardModel, expandable_when_any_field_has_something_to_show) {
  const struct {
    const char* name;
    std::function<void(ToolCallBlock&)> edit;
    bool expandable;
  } cases[] = {
      {"nothing", {}, false},
      {"blank output and command", [](auto& b) { b.output = " \n"; b.command = "  "; }, false},
      {"empty to-dos and questions", [](auto& b) { b.todos = std::vector<TodoItem>{}; b.questions = std::vector<QuestionItem>{}; }, false},
      {"image", [](auto& b) { b.isImage = true; }, true},
      {"output", [](auto& b) { b.output = "x"; }, true},
      {"diff", [](auto& b) { b.diffUnified = "@@"; }, true},
      {"to-do", [](auto& b) { b.todos = std::vector{TodoItem{"a", "pending"}}; }, true},
      {"result summary", [](auto& b) { b.resultSummary = "done"; }, true},
      {"input summary", [](auto& b) { b.inputSummary = "q"; }, true},
      {"command", [](auto& b) { b.command = "ls"; }, true},
  };
  for (const auto& c : cases) EXPECT_EQ(toolCardExpandable(call(ToolKind::other, "t", c.edit)), c.expandable) << c.name;
}

// A file name chooses the glyph only for attachments and image calls; nullopt means the glyph
// comes from the kind. A title listing two files gives no single name, and ".env" has no usable
// type, so both keep the clip.
TEST(ToolCardModel, tool_glyph_by_file_name_else_by_kind) {
  const struct {
    const char* name;
    ToolCallBlock block;
    std::optional<std::string> fileName;
    KitIcon icon;
  } cases[] = {
      {"two files keep the clip", call(ToolKind::attachment, "a.txt, b.txt"), std::nullopt, KitIcon::attachFile},
      {"one file gets its type", call(ToolKind::attachment, "report.pdf"), "report.pdf", KitIcon::pictureAsPdf},
      {"a dotfile keeps the clip", call(ToolKind::attachment, ".env"), std::nullopt, KitIcon::attachFile},
      {"the path before the title",
       call(ToolKind::attachment, "notes", [](auto& b) { b.filePath = "/srv/app/main.py"; }), "main.py",
       KitIcon::code},
      {"an image shell call by its path",
       call(ToolKind::shell, "screenshot",
            [](auto& b) {
              // The image flag and the path make a shell call show a file type glyph. The title
              // "screenshot" has no extension and could not supply one.
              b.isImage = true;
              b.filePath = "/tmp/s.png";
            }),
       "s.png", KitIcon::image},
      {"a read by its kind", call(ToolKind::fileRead, "main.py", [](auto& b) { b.filePath = "main.py"; }),
       std::nullopt, KitIcon::fileOpen},
      {"shell", call(ToolKind::shell, "ls"), std::nullopt, KitIcon::terminal},
      {"other", call(ToolKind::other, "x"), std::nullopt, KitIcon::build},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toolCardIconFileName(c.block), c.fileName) << c.name;
    EXPECT_EQ(toolCardIcon(c.block), c.icon) << c.name;
  }
  // Every kind keeps a glyph of its own.
  std::set<KitIcon> glyphs;
  // The loop relies on the kinds being numbered from 0 without gaps and on other being the last. A
  // kind added after other would not be visited.
  for (int kind = 0; kind <= static_cast<int>(ToolKind::other); ++kind) {
    glyphs.insert(toolCardIcon(call(static_cast<ToolKind>(kind))));
  }
  // The set drops duplicates, so two kinds that share a glyph make its size fall below the number
  // of kinds.
  EXPECT_EQ(glyphs.size(), static_cast<std::size_t>(ToolKind::other) + 1);
}

// The number comes from the plus side of the first hunk header, with or without a count: "@@ -10,3
// +12,4 @@" gives 12. With two hunks the first wins, so 7 and not 30. A header must start its line
// and both sides must be numeric, otherwise there is no line.
TEST(ToolCardModel, first_new_line_of_a_diff) {
  const struct {
    std::optional<std::string> diff;
    std::optional<std::int64_t> line;
  } cases[] = {
      {"--- a/x\n+++ b/x\n@@ -10 +12 @@\n-a\n+b", 12},
      {"@@ -10,3 +12,4 @@ fn main", 12},
      {"context\n@@ -1,2 +7,2 @@\n@@ -20 +30 @@", 7},
      {" @@ -1 +2 @@", std::nullopt},
      {"@@ -a +2 @@", std::nullopt},
      {"@@ -1 +x @@", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(firstDiffLine(c.diff), c.line) << c.diff.value_or("<none>");
}

TEST(ToolCardModel, a_title_that_names_a_file_opens_it_at_its_line) {
  const auto edit = call(ToolKind::fileEdit, "main.cpp", [](auto& b) {
    b.filePath = "/src/main.cpp";
    b.diffUnified = "@@ -10,2 +12,3 @@\n-a\n+b";
  });
  // For an edit the line is taken from the diff, here 12 from "+12,3", and the diff travels along.
  // Without a diff, as checked next, both stay empty and only the path remains.
  EXPECT_EQ(filePreviewTarget(edit), (FilePreviewTarget{"/src/main.cpp", 12, edit.diffUnified}));
  const auto editWithoutDiff = call(ToolKind::fileEdit, "main.cpp", [](auto& b) { b.filePath = "/src/main.cpp"; });
  EXPECT_EQ(filePreviewTarget(editWithoutDiff), (FilePreviewTarget{"/src/main.cpp", std::nullopt, std::nullopt}));
  const auto read = call(ToolKind::fileRead, "main.cpp", [](auto& b) {
    b.filePath = "/src/main.cpp";
    // A read has no diff, so its line comes from lineStart.
    b.lineStart = 40;
  });
  EXPECT_EQ(filePreviewTarget(read), (FilePreviewTarget{"/src/main.cpp", 40, std::nullopt}));
  // A path alone is not enough, since a shell call with one has no target. A read without filePath
  // has none either: the title is not used as a path.
  EXPECT_EQ(filePreviewTarget(call(ToolKind::shell, "ls", [](auto& b) { b.filePath = "/x"; })), std::nullopt);
  EXPECT_EQ(filePreviewTarget(call(ToolKind::fileRead, "x")), std::nullopt);
  // For an image attachment the title counts as a path even when filePath is not set.
  EXPECT_TRUE(toolCardTitleIsPath(call(ToolKind::attachment, "x", [](auto& b) { b.isImage = true; })));
}

// Lines are collected from the sources in a fixed order until three are found. Blank ones are
// skipped, and if none remain the result is nullopt, not an empty string.
TEST(ToolCardModel, preview_takes_three_non_blank_lines_in_order) {
  const struct {
    const char* name;
    std::function<void(ToolCallBlock&)> edit;
    std::optional<std::string> preview;
  } cases[] = {
      {"nothing", {}, std::nullopt},
      {"only blank lines", [](auto& b) { b.output = "  \n\t\n"; }, std::nullopt},
      {"diff then summaries",
       [](auto& b) {
         b.diffUnified = "@@ -1 +1 @@";
         b.resultSummary = "ok";
         b.inputSummary = "in";
         // The diff and the two summaries already fill the three lines, so this to-do must not
         // appear in the preview.
         b.todos = std::vector{TodoItem{"never", "pending"}};
       },
       "@@ -1 +1 @@\nok\nin"},
      {"to-dos and questions",
       [](auto& b) {
         // A to-do is shown as its status, a colon and its text, while a question shows its text
         // alone.
         b.todos = std::vector{TodoItem{"write tests", "in_progress"}};
         b.questions = std::vector{question("Which one?", std::nullopt)};
       },
       "in_progress: write tests\nWhich one?"},
  };
  for (const auto& c : cases) EXPECT_EQ(inactivePreviewText(call(ToolKind::other, "t", c.edit)), c.preview) << c.name;
}

TEST(ToolCardModel, header_row_texts) {
  // Only a non-zero code earns a label. Zero and a missing code look the same in the header.
  EXPECT_EQ(exitCodeLabel(*test::english, 0), std::nullopt);
  EXPECT_EQ(exitCodeLabel(*test::english, 127), "exit 127");
  EXPECT_EQ(exitCodeLabel(*test::english, std::nullopt), std::nullopt);

  // The builder's tool name "tool" is not one with a localized title, so the raw title stays. The
  // next two names replace the same raw title.
  EXPECT_EQ(localizedToolTitle(*test::english, call(ToolKind::plan, "raw")), "raw");
  auto plan = call(ToolKind::plan, "raw");
  plan.toolName = "update_plan";
  EXPECT_EQ(localizedToolTitle(*test::english, plan), "Update plan");
  plan.toolName = "image_generation";
  EXPECT_EQ(localizedToolTitle(*test::english, plan), "Generated image");

  auto asked = call(ToolKind::question, "Pick a colour?", [](auto& b) {
    b.status = ToolStatus::running;
    b.questions = std::vector{question("Pick a colour?", std::nullopt)};
  });
  // The unanswered question holds the body open, so the header says "Question" in place of the
  // question text, allows three title lines and uses the chevron of an open card.
  const auto open = toolCardHeaderFace(asked, toolCardFlags(asked, false, false, {}), false, *test::english);
  EXPECT_EQ(open.title, "Question");
  EXPECT_EQ(open.titleMaxLines, 3);
  EXPECT_EQ(open.status, ToolStatusMark::running);
  EXPECT_EQ(toolCardChevron(open.bodyShown), KitIcon::minimize);

  // Success combined with the background flag reads as still running, and an exit code of 1 does
  // not change that mark; it only adds its own label.
  auto background = call(ToolKind::shell, "npm run dev", [](auto& b) {
    b.isBackground = true;
    b.subtitle = "background";
    b.exitCode = 1;
  });
  const auto face = toolCardHeaderFace(background, toolCardFlags(background, false, false, {}), false, *test::english);
  EXPECT_EQ(face.status, ToolStatusMark::backgroundRunning);
  EXPECT_EQ(face.titleWeight, 600);
  EXPECT_TRUE(face.subtitleEmphasised);
  EXPECT_EQ(face.exitLabel, "exit 1");
  EXPECT_FALSE(face.titleLinkStyled);
  EXPECT_EQ(toolCardChevron(face.bodyShown), KitIcon::expandLess);

  // A read is link-styled even where nothing can open it.
  const auto read = call(ToolKind::fileRead, "a.txt");
  EXPECT_TRUE(toolCardHeaderFace(read, toolCardFlags(read, false, false, {}), false, *test::english).titleLinkStyled);
  const auto image = call(ToolKind::shell, "shot", [](auto& b) { b.isImage = true; });
  // An image makes even a shell title look like a link. This is the only call in the test that
  // passes true as the third argument.
  EXPECT_TRUE(toolCardHeaderFace(image, toolCardFlags(image, false, false, {}), true, *test::english).titleLinkStyled);
}

TEST(ToolCardFrame, radii_spacing_tint_border_and_glow) {
  // Expected colours are blended from the scheme that is also passed to toolCardFrame, so the
  // table checks which colour and what share is used, not fixed colour values.
  const auto scheme = AppTheme::light(0xFF4682B4).colorScheme;
  const struct {
    const char* name;
    ToolCardGroupPosition position;
    bool isLastVisible;
    ToolCallBlock block;
    // The values are top and bottom radius, space above and below, tint, then optional border and
    // glow. Edges that touch a neighbour shrink: the first card has 16 and 3 on top but 4 and 0.25
    // below. An error border is stronger on the last visible card, 0.4 against 0.16, and only
    // there does a running card breathe.
    ToolCardFrame frame;
  } cases[] = {
      {"single", ToolCardGroupPosition::single, false, call(ToolKind::shell),
       {16, 16, 3, 3, lerpColor(scheme.surface, scheme.primaryContainer, 0.33)}},
      {"first", ToolCardGroupPosition::first, false, call(ToolKind::shell),
       {16, 4, 3, 0.25, lerpColor(scheme.surface, scheme.primaryContainer, 0.33)}},
      {"middle sub-agent", ToolCardGroupPosition::middle, false, call(ToolKind::subagent),
       {4, 4, 0.25, 0.25, lerpColor(scheme.surface, scheme.secondaryContainer, 0.45)}},
      {"last, background still running", ToolCardGroupPosition::last, false,
       call(ToolKind::shell, "t", [](auto& b) { b.isBackground = true; }),
       {4, 16, 0.25, 3, lerpColor(scheme.surface, scheme.tertiaryContainer, 0.45)}},
      {"error, last visible", ToolCardGroupPosition::single, true,
       call(ToolKind::shell, "t", [](auto& b) { b.status = ToolStatus::error; }),
       {16, 16, 3, 3, lerpColor(scheme.surface, scheme.primaryContainer, 0.33), withOpacity(scheme.error, 0.4)}},
      {"error, higher up", ToolCardGroupPosition::single, false,
       call(ToolKind::shell, "t", [](auto& b) { b.status = ToolStatus::error; }),
       {16, 16, 3, 3, lerpColor(scheme.surface, scheme.primaryContainer, 0.33), withOpacity(scheme.error, 0.16)}},
      {"running, last visible", ToolCardGroupPosition::single, true,
       call(ToolKind::shell, "t", [](auto& b) { b.status = ToolStatus::running; }),
       {16, 16, 3, 3, lerpColor(scheme.surface, scheme.primaryContainer, 0.33), std::nullopt,
        ToolCardGlow::breathingGlow}},
      {"running, higher up", ToolCardGroupPosition::single, false,
       call(ToolKind::shell, "t", [](auto& b) { b.status = ToolStatus::running; }),
       {16, 16, 3, 3, lerpColor(scheme.surface, scheme.primaryContainer, 0.33), std::nullopt, ToolCardGlow::shadow}},
  };
  for (const auto& c : cases) {
    // Being last visible affects both the flags and the frame, so the row's value goes to both
    // calls.
    const auto flags = toolCardFlags(c.block, false, c.isLastVisible, {});
    EXPECT_EQ(toolCardFrame(c.position, c.isLastVisible, c.block, flags, scheme), c.frame) << c.name;
  }
}

// One breath takes 2200 ticks, from 0.25 up to 1.0 at 1100 and back. Tick 550 is half way, 0.25 +
// 0.75 / 2 = 0.625, and 3300 lands on the peak again one period later. Without a tick the glow
// rests at 0.6.
TEST(ToolCardFrame, glow_breathes_on_the_pulse_and_rests_without_it) {
  const struct {
    std::optional<std::int64_t> tick;
    double opacity;
  } cases[] = {{std::nullopt, 0.6}, {0, 0.25}, {1100, 1.0}, {550, 0.625}, {2200 + 1100, 1.0}};
  for (const auto& c : cases) EXPECT_NEAR(breathingGlowOpacity(c.tick), c.opacity, 1e-9) << c.tick.value_or(-1);
}

// Parts without content are left out along with their separator, and the line is nullopt when none
// is left. Being live is passed in by the caller and adds the last part, whatever the call's
// status.
TEST(AgentHeaders, sub_agent_meta_line) {
  const struct {
    const char* name;
    std::function<void(ToolCallBlock&)> edit;
    bool live;
    std::optional<std::string> meta;
  } cases[] = {
      {"nothing to say", {}, false, std::nullopt},
      {"live with every part",
       [](auto& b) {
         // The type is trimmed, 45678 tokens round to "46k" and 83 seconds become "1m 23s".
         b.agentType = " type ";
         b.toolUseCount = 12;
         b.tokenCount = 45678;
         b.duration = std::chrono::seconds(83);
       },
       true, "type · 12 tools · 46k tok · 1m 23s · running"},
      {"one tool, small count",
       [](auto& b) {
         // One tool takes the singular, and a count of 1234 keeps one decimal: "1.2k".
         b.toolUseCount = 1;
         b.tokenCount = 1234;
       },
       false, "1 tool · 1.2k tok"},
      {"blank type, zero counts",
       [](auto& b) {
         // Blank text and zeros count as missing, so the line disappears instead of reading "0
         // tools".
         b.agentType = "  ";
         b.toolUseCount = 0;
         b.tokenCount = 0;
         b.duration = std::chrono::seconds(0);
       },
       false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(subagentMeta(call(ToolKind::subagent, "Explore", c.edit), c.live, *test::english), c.meta) << c.name;
  }
  auto failed = call(ToolKind::subagent, "Explore", [](auto& b) {
    b.status = ToolStatus::error;
    b.resultSummary = "  found 3 files \n";
  });
  // Failure is read from the call's status, while the live argument is separate. The summary loses
  // its outer white space.
  const auto face = subagentHeaderFace(failed, false, *test::english);
  EXPECT_TRUE(face.failed);
  EXPECT_EQ(face.summary, "found 3 files");
  EXPECT_EQ(face.title, "Explore");
}

TEST(AgentHeaders, spawned_session_row) {
  const auto shell = call(ToolKind::shell, "claude -p fix", [](auto& b) { b.duration = std::chrono::seconds(5); });
  // The blank session title makes the row fall back to the title of the shell call that spawned
  // it.
  auto glm = session("s1", "  ");
  glm.model = "glm-4.6";
  auto face = spawnedSessionHeaderFace(shell, glm, *test::english);
  EXPECT_EQ(face.title, "claude -p fix");
  // The session's model selects the name at the start of the line, and the duration comes from the
  // shell call, not from the session.
  EXPECT_EQ(face.meta, "Z.ai session · 5s");
  EXPECT_FALSE(face.live);

  auto working = session("s2", " Fix the parser ");
  // The activity state makes the row live, although the shell call that started the session has
  // already succeeded. No model is set here, so the line starts with the default name.
  working.activityState = SessionActivityState::working;
  face = spawnedSessionHeaderFace(shell, working, *test::english);
  EXPECT_EQ(face.title, "Fix the parser");
  EXPECT_EQ(face.meta, "Claude session · 5s · running");
  EXPECT_TRUE(face.live);
}

}  // namespace
}  // namespace vessa

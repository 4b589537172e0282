/*
 * Puts TerminalControlClusterModel on tabs without a connection and checks what its layout lists,
 * what taps and drags store and what the snack bar says. Preferences are written through their
 * notifier and come back through a watched provider, so a test awaits the write and then runs the
 * loop until the new value is seen. The fixture holds one model at a time and replaces it on each
 * call to cluster, while tabs live until TearDown. Clipboard access is handed in by the tests that
 * need it.
 */
#include "state/terminal_controls/terminal_control_cluster_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/agent_cli/agent_kind.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "support/english_texts.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "support/text_terminal_model.h"

namespace vessa {
namespace {

// The defaults describe a plain terminal that has an attach command, which is enough for the bar
// to show. A test names only the fields it is about; an empty attach command takes the bar away.
struct TabShape {
  std::optional<AgentKind> agent;
  std::optional<std::string> attachCommand = std::string("tmux attach -t =work");
  // With a project path an agent tab's detail view follows the stored mode.
  std::optional<std::string> projectPath;
};

// The controls as "kind: tooltip", a "*" after the kind when it shows
// active.
std::vector<std::string> describe(const TerminalControlClusterLayout& layout) {
  // Indexed by the numeric value of the control's kind, so the order must follow that enum. Adding
  // or moving a kind means changing this table with it.
  static const char* const names[] = {"esc",    "offset",  "assist", "paste", "upload",
                                      "newline", "clear", "dictation", "send"};
  std::vector<std::string> lines;
  for (const auto& control : layout.controls) {
    std::string line = names[static_cast<int>(control.kind)];
    if (control.active) line += "*";
    if (control.busy) line += " (busy)";
    // A control without a tooltip is listed by its bare name, which is why dictation stands alone
    // in the expected lists.
    if (!control.tooltip.empty()) line += ": " + control.tooltip;
    lines.push_back(line);
  }
  return lines;
}

// The cluster over a real preferences database, on tabs whose sessions
// never attach (no connection): what it shows, what it stores and what it
// says. Texts pasted into a tab's terminal are kept by its model.
class TerminalControlClusterModelTest : public test::LoopTest {
 protected:
  void SetUp() override {
    // Both overrides point into the test's own directory, so tests share no stored preferences.
    container_.emplace(std::vector<ProviderOverride>{test::pathsInsideOverride(directory_),
                                                     test::databaseInsideOverride(directory_)});
    // The listener does nothing; the open subscription keeps the preferences watched for the whole
    // test, so that later reads see what the database delivers.
    keepPreferences_ = container_->listen(devicePreferencesProvider, [](const auto&, const auto&) {});
    // Waits for the first row to load, so a test starts from what is stored and not from a
    // provider that is still loading.
    ASSERT_TRUE(runUntil([&] { return container_->read(devicePreferencesRowProvider).hasValue(); }));
  }
  // Order matters here: the model goes before the tabs and container it works on, and the
  // subscription closes before its container is destroyed. The last wait lets work outside the
  // loop end before the fixture's members, the directory among them, are destroyed.
  void TearDown() override {
    model_.reset();
    for (const auto& tab : tabs_) tab->controller->dispose();
    tabs_.clear();
    keepPreferences_.close();
    runUntilIdle();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  // Ids count up from the tabs made so far, giving tab-0, tab-1 and so on, with agent sessions
  // s-tab-0 and onwards. The controller gets no connection, and the tab is kept in tabs_ so that
  // TearDown can dispose it.
  std::shared_ptr<const OpenTab> tabOf(const TabShape& shape) {
    auto tab = std::make_shared<OpenTab>();
    tab->id = "tab-" + std::to_string(tabs_.size());
    tab->hostId = "box";
    tab->path = shape.projectPath;
    tab->controller = std::make_shared<TerminalSessionController>(shape.attachCommand, nullptr, false,
                                                                  std::make_unique<test::TextTerminalModel>());
    if (shape.agent) tab->agentSession = AgentSessionRef{.agent = *shape.agent, .id = "s-" + tab->id};
    tabs_.push_back(tab);
    return tab;
  }
  // The returned reference is good until the next call, which destroys the model behind it, or
  // until TearDown. Previews and menu counts are kept in the fixture and add up over all models of
  // a test.
  TerminalControlClusterModel& cluster(std::shared_ptr<const OpenTab> tab, TerminalControlClusterPlatform platform = {},
                                       bool keyboardUp = false) {
    model_ = std::make_unique<TerminalControlClusterModel>(
        *container_, test::english,
        TerminalControlClusterInputs{.tab = std::move(tab),
                                     .keyboardUp = keyboardUp,
                                     .onSinkPreview = [this](std::optional<double> px) { previews_.push_back(px); },
                                     .onAssistMenu = [this] { ++assistMenus_; }},
        std::move(platform));
    return *model_;
  }
  std::shared_ptr<DevicePreferencesNotifier> preferences() {
    return container_->read(devicePreferencesProvider.notifier());
  }
  TerminalControlsPrefs storedControls() { return container_->read(devicePreferencesProvider)->terminalControls; }
  // Returns once the watch has delivered the new value, so a model built next starts from it. The
  // assertion sits in a helper: when it fails it leaves this function, but the calling test
  // continues.
  void storeControls(const TerminalControlsPrefs& controls) {
    await(preferences()->setTerminalControls(controls));
    ASSERT_TRUE(runUntil([&] { return storedControls() == controls; }));
  }
  // The stored preferences once the watch delivered them.
  bool storedBecomes(const TerminalControlsPrefs& controls) {
    return runUntil([&] { return storedControls() == controls; }, seconds(30));
  }
  // The message now on show, or nothing. It stays until replaced or dismissed, so a test that
  // expects the same words twice has to dismiss in between.
  std::optional<std::string> snackBar() {
    const auto& bar = container_->read(snackBarSlotProvider)->current();
    if (!bar) return std::nullopt;
    return bar->message;
  }
  // The cast holds because tabOf gives each tab a TextTerminalModel.
  const std::vector<std::string>& pastesInto(const std::shared_ptr<const OpenTab>& tab) {
    return static_cast<test::TextTerminalModel&>(tab->controller->terminal()).pastes();
  }

  // Declared first and so destroyed last, after the container whose database lies in it.
  test::TempDir directory_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription keepPreferences_;
  std::vector<std::shared_ptr<const OpenTab>> tabs_;
  std::unique_ptr<TerminalControlClusterModel> model_;
  // The values sent to the preview callback in order; an empty entry marks the end of a drag.
  std::vector<std::optional<double>> previews_;
  int assistMenus_ = 0;
};

// Expected lines in the form describe writes. The star in kSend is part of the expectation, since
// send is listed as active in each case.
const std::string kEsc = "esc: Send Esc to the terminal";
const std::string kAssistHidden = "assist: Input assist is hidden. Tap to show the last mode; hold to choose a mode";
const std::string kPaste = "paste: Paste text, or upload an image and insert its host path";
const std::string kUpload = "upload: Upload a file to the host and insert its path";
const std::string kNewLine = "newline: Send Ctrl+J for a new terminal line";
const std::string kClear = "clear: Send Ctrl+U to clear terminal input";
const std::string kSend = "send*: Send Enter to terminal";
const std::string kOffsetOff = "offset: Terminal offset is off. Tap to turn it on; hold and drag to adjust";

TEST_F(TerminalControlClusterModelTest, the_bar_lists_its_controls_in_order_by_agent_offset_and_assist_mode) {
  struct Case {
    const char* name;
    std::optional<AgentKind> agent;
    TerminalControlsPrefs controls;
    InputAssistMode assist;
    bool keyboardUp;
    std::vector<std::string> expected;
  };
  // Only the keyboard-down entry is switched on, so with the keyboard up the offset still reads as
  // off. The fraction shows that the tooltip speaks in whole numbers: 120.4 becomes 120dp.
  const TerminalControlsPrefs onAt120 = TerminalControlsPrefs().copyWith({.claudeKbDown = {{true, 120.4}}});
  // The Codex case stores an offset that is on, so its missing control is due to the agent and not
  // to an entry that is off.
  const std::vector<Case> cases = {
      {"a plain terminal",
       std::nullopt,
       {},
       InputAssistMode::hidden,
       false,
       {kEsc, kAssistHidden, kPaste, kUpload, kNewLine, kClear, "dictation", kSend}},
      {"a Codex tab has no offset",
       AgentKind::codex,
       onAt120,
       InputAssistMode::hidden,
       false,
       {kEsc, kAssistHidden, kPaste, kUpload, kNewLine, kClear, "dictation", kSend}},
      {"a Claude tab with its offset off",
       AgentKind::claude,
       {},
       InputAssistMode::hidden,
       false,
       {kEsc, kOffsetOff, kAssistHidden, kPaste, kUpload, kNewLine, kClear, "dictation", kSend}},
      {"a Claude tab with the keyboard-down offset on",
       AgentKind::claude,
       onAt120,
       InputAssistMode::hidden,
       false,
       {kEsc, "offset*: Terminal offset is on at 120dp. Tap to turn it off; hold and drag to adjust", kAssistHidden,
        kPaste, kUpload, kNewLine, kClear, "dictation", kSend}},
      {"the keyboard up selects the other entry",
       AgentKind::claude,
       onAt120,
       InputAssistMode::hidden,
       true,
       {kEsc, kOffsetOff, kAssistHidden, kPaste, kUpload, kNewLine, kClear, "dictation", kSend}},
      {"quick keys showing",
       std::nullopt,
       {},
       InputAssistMode::keys,
       false,
       {kEsc, "assist*: Input assist is showing quick keys. Tap to hide; hold to choose a mode", kPaste, kUpload,
        kNewLine, kClear, "dictation", kSend}},
      {"actions showing",
       std::nullopt,
       {},
       InputAssistMode::actions,
       false,
       {kEsc, "assist*: Input assist is showing actions. Tap to hide; hold to choose a mode", kPaste, kUpload,
        kNewLine, kClear, "dictation", kSend}},
      {"the on-screen keyboard showing",
       std::nullopt,
       {},
       InputAssistMode::keyboard,
       false,
       {kEsc, "assist*: Input assist is showing the on-screen keyboard. Tap to hide; hold to choose a mode", kPaste,
        kUpload, kNewLine, kClear, "dictation", kSend}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases run on one database, so each stores both its controls and its assist mode;
    // otherwise the values of the case before would leak in.
    storeControls(c.controls);
    await(preferences()->selectInputAssist(c.assist));
    ASSERT_TRUE(runUntil([&] { return container_->read(devicePreferencesProvider)->inputAssistMode == c.assist; }));
    auto& model = cluster(tabOf({.agent = c.agent}), {}, c.keyboardUp);
    EXPECT_TRUE(model.shown());
    EXPECT_EQ(describe(model.layout()), c.expected);
  }
}

TEST_F(TerminalControlClusterModelTest, nothing_shows_without_a_terminal_view_to_sit_under) {
  struct Case {
    const char* name;
    bool tab;
    TabShape shape;
    bool suppressed;
    DetailViewMode mode;
    bool shown;
  };
  // The two agent cases with a project path differ only in the stored view. The last case stores
  // chat as well but has no agent, so the bar stays.
  const std::vector<Case> cases = {
      {"no tab", false, {}, false, DetailViewMode::terminal, false},
      {"another pane covers it", true, {}, true, DetailViewMode::terminal, false},
      {"no attach command", true, {.attachCommand = std::nullopt}, false, DetailViewMode::terminal, false},
      {"an agent tab showing chat", true, {.agent = AgentKind::claude, .projectPath = "/w/app"}, false,
       DetailViewMode::chat, false},
      {"an agent tab showing its terminal", true, {.agent = AgentKind::claude, .projectPath = "/w/app"}, false,
       DetailViewMode::terminal, true},
      {"a plain terminal whatever the stored view", true, {}, false, DetailViewMode::chat, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    await(preferences()->setDetailViewMode(c.mode));
    ASSERT_TRUE(runUntil([&] { return container_->read(devicePreferencesProvider)->detailViewMode == c.mode; }));
    auto& model = cluster(c.tab ? tabOf(c.shape) : nullptr);
    model.setSuppressed(c.suppressed);
    EXPECT_EQ(model.shown(), c.shown);
    // The layout has to agree with shown(): a hidden bar lists no controls and a shown one lists
    // some.
    EXPECT_EQ(model.layout().controls.empty(), !c.shown);
  }
}

TEST_F(TerminalControlClusterModelTest, the_bar_follows_its_inputs_without_being_built_again) {
  auto plain = tabOf({});
  // Starts without an attach command, so switching to this tab hides the bar until the command
  // arrives.
  auto waiting = tabOf({.attachCommand = std::nullopt});
  auto& model = cluster(plain);
  int changes = 0;
  // Set after the model is built, so the count covers only the steps below.
  model.setOnChanged([&] { ++changes; });
  model.setSuppressed(true);
  EXPECT_FALSE(model.shown());
  model.setSuppressed(false);
  EXPECT_TRUE(model.shown());
  model.setTab(waiting);
  EXPECT_FALSE(model.shown());
  // Changes the controller and not the model, so it is noticed only if setTab made the model
  // follow the new tab's session.
  waiting->controller->updateAttachCommand("tmux attach -t =later");
  EXPECT_TRUE(model.shown()) << "the attach command arriving shows the bar";
  // One change for each step: suppressed, shown again, moved to the waiting tab, and the attach
  // command's arrival.
  EXPECT_EQ(changes, 4);
}

TEST_F(TerminalControlClusterModelTest, the_offset_tap_stores_the_entry_and_says_so_for_the_keyboard_in_use) {
  struct Case {
    bool keyboardUp;
    const char* enabled;
    const char* disabled;
  };
  const Case cases[] = {
      {false, "Offset enabled 96 in normal mode. Hold and move up or down to adjust it.",
       "Offset disabled in normal mode."},
      {true, "Offset enabled 96 in keyboard-raising mode. Hold and move up or down to adjust it.",
       "Offset disabled in keyboard-raising mode."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyboardUp ? "keyboard up" : "keyboard down");
    // Clears the stored entries for each round. The first tap then finds an entry that is off and
    // turns it on at 96.
    storeControls({});
    auto& model = cluster(tabOf({.agent = AgentKind::claude}), {}, c.keyboardUp);
    model.tap(TerminalControlKind::offset);
    EXPECT_EQ(snackBar(), c.enabled);
    EXPECT_TRUE(model.layout().offsetLabelVisible) << "turning it on flashes the label";
    // The second argument selects the entry for the keyboard being up or down, so storing into the
    // wrong one fails the wait below.
    const auto on = TerminalControlsPrefs().withSink({true, 96}, c.keyboardUp);
    ASSERT_TRUE(storedBecomes(on));
    // The offset is second in the list, after esc. The first seven characters are the name and its
    // star, which leaves the tooltip out of the comparison.
    EXPECT_EQ(describe(model.layout())[1].substr(0, 7), "offset*");

    // Tapped only after the first change came back from storage, so this tap meets an entry that
    // reads as on.
    model.tap(TerminalControlKind::offset);
    EXPECT_EQ(snackBar(), c.disabled);
    EXPECT_FALSE(model.layout().offsetLabelVisible) << "turning it off hides the label";
    ASSERT_TRUE(storedBecomes(TerminalControlsPrefs()));
  }
  EXPECT_TRUE(previews_.empty()) << "a tap previews nothing";
}

TEST_F(TerminalControlClusterModelTest, dragging_the_offset_previews_it_live_within_320_and_stores_where_it_ends) {
  auto& model = cluster(tabOf({.agent = AgentKind::claude}));
  // The entry is off by default, so the drag begins at 96 and gives that as its first preview.
  model.startSinkDrag();
  EXPECT_EQ(model.layout().offsetPx, 96);
  EXPECT_TRUE(model.layout().offsetLabelVisible);
  ASSERT_TRUE(storedBecomes(TerminalControlsPrefs().withSink({true, 96}, false)))
      << "an entry that was off is switched on as the drag starts";
  // The first move gives 96 + 100 = 196. The two after it would pass the limit, so both end at
  // 320, and the second of them changes nothing and is not previewed.
  model.updateSinkDrag(100);
  EXPECT_EQ(model.layout().offsetPx, 196);
  model.updateSinkDrag(300);
  model.updateSinkDrag(400);
  EXPECT_EQ(model.layout().offsetPx, 320) << "dragged 300 down from 96 stops at 320";
  // Ending the drag sends the empty preview and stores the last value, 320 here.
  await(model.endSinkDrag());
  EXPECT_EQ(previews_, (std::vector<std::optional<double>>{96, 196, 320, std::nullopt}))
      << "one preview per new value, none for a move that changes nothing, then the end";
  ASSERT_TRUE(storedBecomes(TerminalControlsPrefs().withSink({true, 320}, false)));
  EXPECT_EQ(model.layout().offsetPx, 320);

  EXPECT_TRUE(model.layout().offsetLabelVisible) << "the label stays a while after the drag";
  // Checks both edges: the label still shows one millisecond before its time is over and is gone
  // on the exact millisecond.
  advance(TerminalControlClusterModel::kOffsetLabelShownFor - milliseconds(1));
  EXPECT_TRUE(model.layout().offsetLabelVisible);
  advance(milliseconds(1));
  EXPECT_FALSE(model.layout().offsetLabelVisible);
}

TEST_F(TerminalControlClusterModelTest, a_long_press_that_never_moves_stores_no_new_offset) {
  storeControls(TerminalControlsPrefs().withSink({true, 150}, false));
  auto& model = cluster(tabOf({.agent = AgentKind::claude}));
  model.startSinkDrag();
  // A move by nothing leaves the value at 150, so the only previews are the start and the end.
  model.updateSinkDrag(0);
  await(model.endSinkDrag());
  EXPECT_EQ(previews_, (std::vector<std::optional<double>>{150, std::nullopt}));
  // Gives an unwanted write time to reach the store; without it the comparison below could pass
  // simply by looking too early.
  runUntilIdle();
  EXPECT_EQ(storedControls(), TerminalControlsPrefs().withSink({true, 150}, false));
  EXPECT_EQ(snackBar(), std::nullopt);
}

TEST_F(TerminalControlClusterModelTest, the_input_assist_control_toggles_the_strip_and_its_hold_opens_the_chooser) {
  // Stores actions first and hidden second, which leaves the strip hidden with actions as the last
  // mode shown. The order is what the first tap depends on.
  for (const auto mode : {InputAssistMode::actions, InputAssistMode::hidden}) {
    await(preferences()->selectInputAssist(mode));
    ASSERT_TRUE(runUntil([&] { return container_->read(devicePreferencesProvider)->inputAssistMode == mode; }));
  }
  auto& model = cluster(tabOf({}));
  model.tap(TerminalControlKind::inputAssist);
  EXPECT_TRUE(runUntil(
      [&] { return container_->read(devicePreferencesProvider)->inputAssistMode == InputAssistMode::actions; }))
      << "the last shown mode comes back";
  model.tap(TerminalControlKind::inputAssist);
  EXPECT_TRUE(runUntil(
      [&] { return container_->read(devicePreferencesProvider)->inputAssistMode == InputAssistMode::hidden; }));
  // Neither tap may open the chooser; the hold calls for it once and right away.
  EXPECT_EQ(assistMenus_, 0);
  model.holdInputAssist();
  EXPECT_EQ(assistMenus_, 1);
}

// Takes the text by value, so the coroutine holds its own copy. The lambda that calls it is no
// coroutine and reads the clipboard variable afresh on each paste.
Task<std::optional<std::string>> answer(std::optional<std::string> text) { co_return text; }

TEST_F(TerminalControlClusterModelTest, paste_types_the_clipboard_text_or_says_that_there_is_nothing) {
  std::optional<std::string> clipboard;
  auto tab = tabOf({});
  // The image reader answers with nothing, which sends paste on to the text.
  auto& model = cluster(tab, {.readClipboardImage = []() -> Task<std::optional<ClipboardImage>> { co_return std::nullopt; },
                              .readClipboardText = [&clipboard] { return answer(clipboard); }});
  await(model.paste());
  EXPECT_EQ(snackBar(), "Clipboard has no image or text to paste.");
  EXPECT_TRUE(pastesInto(tab).empty());

  // Dismissed so that the same words below must come from the second paste.
  container_->read(snackBarSlotProvider)->dismiss();
  clipboard = "";
  await(model.paste());
  EXPECT_EQ(snackBar(), "Clipboard has no image or text to paste.") << "empty text is no text";

  // Dismissed again, so an empty slot at the end shows that a successful paste says nothing.
  container_->read(snackBarSlotProvider)->dismiss();
  clipboard = "git status";
  await(model.paste());
  EXPECT_EQ(pastesInto(tab), (std::vector<std::string>{"git status"})) << "as the emulator's paste, no blank before";
  EXPECT_EQ(snackBar(), std::nullopt);
  EXPECT_FALSE(model.busy());
}

TEST_F(TerminalControlClusterModelTest, one_paste_runs_at_a_time_and_a_failure_says_why) {
  // Stays unanswered until the test completes it, which holds the paste in its busy state for as
  // long as the checks need.
  Completer<std::optional<ClipboardImage>> image;
  auto& model = cluster(tabOf({}), {.readClipboardImage = [&image]() -> Task<std::optional<ClipboardImage>> {
                                      co_return co_await image.future();
                                    }});
  // Started but not awaited: the loop is run until the paste stands still at the clipboard read.
  auto first = model.paste();
  runUntilIdle();
  EXPECT_TRUE(model.busy());
  // A plain terminal has no offset, so the list is esc, assist, paste, upload and paste stands at
  // index 2.
  EXPECT_EQ(describe(model.layout())[2], "paste (busy): Paste text, or upload an image and insert its host path");
  EXPECT_EQ(describe(model.layout())[3], "upload (busy): Upload a file to the host and insert its path");
  await(model.pickFile());
  EXPECT_TRUE(model.busy()) << "a pick while the paste runs is ignored";

  // The error's second text is what the snack bar quotes as the reason.
  image.completeError(std::make_exception_ptr(PlatformError("clipboard", "the display went away")));
  // The failure ends inside paste and becomes a message; busy must be cleared on this path too, or
  // paste and upload would stay blocked.
  await(first);
  EXPECT_EQ(snackBar(), "Paste failed: the display went away. Try again.");
  EXPECT_FALSE(model.busy());
  EXPECT_EQ(describe(model.layout())[2], kPaste);
}

TEST_F(TerminalControlClusterModelTest, return_on_a_terminal_that_is_not_attached_warns) {
  // Runs once for a plain shell and once for an agent tab, since both must warn in the same words.
  for (const auto agent : {std::optional<AgentKind>(), std::optional<AgentKind>(AgentKind::codex)}) {
    SCOPED_TRACE(agent ? "codex" : "shell");
    // Removes the first round's warning, which would otherwise satisfy the second round.
    container_->read(snackBarSlotProvider)->dismiss();
    auto tab = tabOf({.agent = agent});
    auto& model = cluster(tab);
    await(model.sendReturn());
    // The sending state must end with the failure, so that return can be tried again.
    EXPECT_FALSE(model.sending());
    EXPECT_EQ(snackBar(), "Couldn't send. Try again.");
  }
}

}  // namespace
}  // namespace vessa

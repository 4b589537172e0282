/*
 * Runs the new-session pane against a private tmux host with a fake agent and checks what it
 * shows, stores and launches. Tests act through the text field, the defaults, the stores and the
 * pane's own calls, and look for results in its getters, the database, the tmux sessions and the
 * recorded agent starts. settle and frame run the loop and the steps queued for after a frame,
 * while waitUntil waits in real time for probes and launches. A pane can be closed and opened
 * again within a test; what must survive that lives in the stores.
 */
#include "state/launcher_pane/launcher_pane_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/text/utf16.h"
#include "core/text/uuid.h"
#include "domain/chat/model_probe/model_selection.h"
#include "database/app_database.h"
#include "domain/agent_cli/agent_bootstrap_state.h"
#include "domain/composer/composer_draft_payload.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_cli/agent_bootstrap.h"
#include "state/agent_control/model_catalog.h"
#include "state/app_core/core_providers.h"
#include "state/composer/composer_draft_store.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/launcher/new_session_defaults_store.h"
#include "state/launcher/new_session_reaching.h"
#include "state/launcher_pane/launcher_draft_terminal.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/projects/ideas_store.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "support/file_helpers.h"
#include "support/frame_steps.h"
#include "support/real_time_run.h"
#include "support/string_text_field.h"
#include "../agent_control/fake_agent_host_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// A `claude` that reports itself installed and signed in, and otherwise
// is the fake agent.
std::string signedInClaude(const fs::path& fakeAgent) {
  // The case joins two arguments with a space, so a bare --version arrives with a space after it
  // and the pattern needs one too. Other calls go on to the fake agent: exec puts it in place of
  // the shell, and the quoted $@ keeps arguments with spaces whole.
  return "#!/bin/sh\n"
         "case \"$1 $2\" in\n"
         "  '--version '*) echo '2.1.3 (Claude Code)'; exit 0 ;;\n"
         "  'auth status') echo '{\"loggedIn\": true}'; exit 0 ;;\n"
         "esac\n"
         "exec '" + fakeAgent.string() + "' \"$@\"\n";
}

// The pane of project "w" on the sshd host "box" (a private tmux, the fake
// agent as `claude`), signed in as user-1 with the project's draft selected.
class LauncherPaneTest : public test::FakeAgentHostFixture {
 protected:
  void SetUp() override {
    // Added before the base SetUp, since real_ is in use right after it. The override reads
    // liveModels_ anew on each run, so a test changes the list and then invalidates the provider.
    // An empty list gives a baseline catalogue instead of a live one.
    runOverrides_.push_back(availableModelsProvider.overrideWith(
        [this](Ref, const ModelCatalogKey& key) -> Task<ModelCatalogSnapshot> {
          if (liveModels_.empty()) co_return ModelCatalogSnapshot{{}, ModelCatalogSource::baseline, std::nullopt};
          (void)key;
          co_return ModelCatalogSnapshot{liveModels_, ModelCatalogSource::live, std::nullopt};
        }));
    FakeAgentHostFixture::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(tmux_->home() / "w");
    // The returned row carries the project's id, which the navigation calls below and storageKey
    // depend on.
    entry_.project = run(database()->upsertProject(
        ProjectConfig{.name = "w", .hostId = "box", .path = tmux_->home().string() + "/w"}, "user-1", false));
    run(real_->read(activeNavigationWriterProvider)->record(entry_.project.id));
    draftId_ = run(real_->read(activeNavigationWriterProvider)->recordNewSessionDraft(entry_.project.id));
    if (!drafts().profileId()) drafts().useProfile("user-1");
    settle();
  }
  void TearDown() override {
    // The pane works on the container and the field, so it goes first; settle then lets the work
    // started by its closing finish while the container is still there. After a skipped SetUp
    // there may be no container to settle.
    model_.reset();
    if (real_) settle();
    FakeAgentHostFixture::TearDown();
  }

  ComposerDraftStore& drafts() { return *real_->read(composerDraftStoreProvider); }
  IdeasStore& ideas() { return *real_->read(ideasStoreProvider); }
  NewSessionDefaultsNotifier& defaultsNotifier() { return *real_->read(newSessionDefaultsProvider.notifier()); }
  std::string home() const { return tmux_->home().string(); }
  // The draft is stored under the project and not under a session id, which is why a pane opened
  // later finds the text of an earlier one.
  std::string storageKey() const { return "new:" + entry_.project.id; }

  // Opens a pane without waiting, so a test can look at it before the defaults and the probes have
  // answered. emplace destroys an earlier pane before it builds the new one.
  NewSessionLauncherPaneModel& open() {
    LauncherPaneHooks hooks;
    hooks.afterFrame = frames_.hook();
    hooks.changed = [this] { ++changes_; };
    hooks.promptChanged = [this] { ++promptChanges_; };
    hooks.copyToClipboard = [this](const std::string& text) { clipboard_.push_back(text); };
    model_.emplace(*real_, english_, entry_, field_, std::move(hooks));
    field_.onChange = [this] {
      // Tests clear the field after closing a pane; with no pane there, that must count as no edit
      // and leave the stored draft alone.
      if (model_) model_->onPromptChanged();
    };
    return *model_;
  }
  // Opens the pane and waits for its probes to answer.
  NewSessionLauncherPaneModel& openSettled() {
    auto& pane = open();
    // The key answers are optionals, so this waits for an answer of either kind: a key found to be
    // absent is one too.
    waitUntil([&] { return pane.defaultsLoaded() && pane.zaiKeyPresent() && pane.deepseekKeyPresent(); });
    frame();
    return pane;
  }
  void frame() {
    // Finished work can queue steps for the frame, and those steps can start new work, so the loop
    // is settled before and after the draw.
    settle();
    frames_.draw();
    settle();
  }
  void settle() { runUntil([&] { return loop().externalWork() == 0; }, Duration(0)); }
  void waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    // On a timeout the ASSERT leaves this helper but not the test that called it, which goes on
    // with its next line.
    ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), done, limit));
  }
  void setKind(NewSessionKind kind) {
    auto defaults = *real_->read(newSessionDefaultsProvider);
    defaults.kind = kind;
    defaultsNotifier().update(defaults);
    settle();
  }
  void preferTerminals() {
    await(real_->read(devicePreferencesProvider.notifier())->setDetailViewMode(DetailViewMode::terminal));
    settle();
  }
  void writeHostFile(const std::string& relative, const std::string& text) {
    const auto path = tmux_->home() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  // The Claude CLI of the host passes the bootstrap probe.
  void makeClaudeReady() {
    const auto path = tmux_->home() / ".vessalink/bin/claude";
    // Removed rather than overwritten: if a link stands here, the stream would write into its
    // target. Call this once per test, as create_symlink below throws when its name is taken.
    fs::remove(path);
    // The fake agent records its starts under the name it was called by.
    fs::create_directories(tmux_->home() / ".fake");
    fs::create_symlink(test::fakeAgentBinary(), tmux_->home() / ".fake/claude");
    writeHostFile(".vessalink/bin/claude", signedInClaude(tmux_->home() / ".fake/claude"));
    fs::permissions(path, fs::perms::owner_all);
    const AgentBrandProfileKey key{AgentBrand::claude, "box", ""};
    // Kept in watching_ for the life of the fixture, so the probed state still has a listener when
    // the test opens its pane.
    watching_.push_back(real_->listen(agentBootstrapProvider(key), [](const auto&, const auto&) {}));
    real_->read(agentBootstrapProvider(key).notifier())->probe();
    waitUntil([&] { return std::holds_alternative<BootstrapReady>(*real_->read(agentBootstrapProvider(key))); });
  }
  std::optional<std::string> storedDraft() { return drafts().peek(storageKey()); }
  std::shared_ptr<const SnackBarData> snackBar() { return real_->read(snackBarSlotProvider)->current(); }
  std::optional<IdeaRow> idea(const std::string& id) { return run(database()->ideaRow("user-1", id)); }
  // The idea being turned into a session has a synced marker and one for this device; the flag
  // picks between them. No value can mean an empty marker or no navigation row at all.
  std::optional<std::string> marker(bool synced) {
    const auto state = run(database()->projectNavigationState("user-1", entry_.project.id));
    if (!state) return std::nullopt;
    return synced ? state->creatingSessionIdeaId : state->localCreatingSessionIdeaId;
  }

  ProjectEntry entry_;
  std::string draftId_;
  test::StringTextField field_;
  std::optional<NewSessionLauncherPaneModel> model_;
  test::FrameSteps frames_;
  int changes_ = 0;
  int promptChanges_ = 0;
  std::vector<std::string> clipboard_;
  std::vector<ModelOption> liveModels_;
  std::vector<ProviderSubscription> watching_;
  std::shared_ptr<const AppLocalizations> english_ = lookupAppLocalizations(AppLocale{"en"});
};

TEST_F(LauncherPaneTest, a_stored_terminal_or_custom_kind_shows_and_launches_as_claude) {
  auto& pane = openSettled();
  for (const auto stored : {NewSessionKind::terminal, NewSessionKind::custom}) {
    // The pane is open already, so it must also follow a change of the stored kind.
    setKind(stored);
    EXPECT_EQ(pane.kind(), NewSessionKind::claude) << newSessionKindName(stored);
    EXPECT_EQ(pane.activeBrand(), AgentBrand::claude) << newSessionKindName(stored);
    EXPECT_EQ(pane.snapshot().kind, NewSessionKind::claude) << newSessionKindName(stored);
    EXPECT_EQ(pane.composerHint(), "Message Claude…") << newSessionKindName(stored);
    EXPECT_EQ(pane.draftSessionId(), pane.newSessionId()) << newSessionKindName(stored);
  }
}

TEST_F(LauncherPaneTest, shows_only_the_spinner_until_the_device_copy_of_the_defaults_is_read) {
  // Begun before the pane opens, so there is something to show from the start; the loading layout
  // must still win until the defaults are read.
  real_->read(newSessionReachingProvider.notifier())->begin(draftId_, entry_, AgentKind::claude, std::nullopt, "");
  auto& pane = open();
  EXPECT_FALSE(pane.defaultsLoaded());
  EXPECT_EQ(pane.layout(), LauncherPaneLayout::loading) << "a launch in progress is known already";
  EXPECT_FALSE(pane.showComposerContext());
  EXPECT_FALSE(pane.launchEnabled());
  waitUntil([&] { return pane.layout() == LauncherPaneLayout::reaching; });
  real_->read(newSessionReachingProvider.notifier())->remove(draftId_);
  settle();
  EXPECT_EQ(pane.layout(), LauncherPaneLayout::composerFirst);
}

TEST_F(LauncherPaneTest, provider_keys_decide_the_pills_while_the_cli_is_not_ready) {
  struct Case {
    const char* name;
    NewSessionKind kind;
    std::vector<std::string> files;
    bool pills;
  };
  // The CLI is not made ready in this test, so the bootstrap blocks in every case. Z.ai's key is
  // enough to bring the pills anyway, while DeepSeek's is not, and neither turns launching on.
  const std::vector<Case> cases = {
      {"Z.ai without a key", NewSessionKind::zai, {}, false},
      {"Z.ai with its key", NewSessionKind::zai, {".claude/vessalink/zai.env"}, true},
      {"DeepSeek with its key", NewSessionKind::deepseek,
       {".codex/vessalink/deepseek.env", ".codex/vessalink/models.json"}, false},
  };
  for (const auto& c : cases) {
    fs::remove_all(tmux_->home() / ".claude/vessalink");
    fs::remove_all(tmux_->home() / ".codex/vessalink");
    for (const auto& file : c.files) writeHostFile(file, "export KEY=x\n");
    setKind(c.kind);
    auto& pane = open();
    waitUntil([&] { return pane.defaultsLoaded(); });
    // The probe may have answered by now, so the check applies only while it is still open.
    if (c.kind == NewSessionKind::zai && !pane.zaiKeyPresent()) {
      EXPECT_FALSE(pane.showComposerContext()) << c.name << ": the key probe is still running";
    }
    waitUntil([&] { return pane.zaiKeyPresent() && pane.deepseekKeyPresent(); });
    // Text in the field rules out an empty prompt as the reason why launching is off.
    field_.type("hello");
    EXPECT_TRUE(pane.bootstrapBlocking()) << c.name;
    EXPECT_EQ(pane.showComposerContext(), c.pills) << c.name;
    EXPECT_FALSE(pane.launchEnabled()) << c.name;
    model_.reset();
    field_.setText("", 0);
  }
}

TEST_F(LauncherPaneTest, a_deepseek_key_without_its_model_list_gets_the_list_written_once_when_the_pane_opens) {
  writeHostFile(".codex/vessalink/deepseek.env", "export DEEPSEEK_API_KEY=x\n");
  const auto models = tmux_->home() / ".codex/vessalink/models.json";
  auto& pane = open();
  waitUntil([&] { return pane.deepseekKeyPresent().has_value(); });
  EXPECT_EQ(pane.deepseekKeyPresent(), true);
  ASSERT_TRUE(fs::exists(models));
  EXPECT_EQ(test::readWholeFile(models), test::readWholeFile(fs::path(VESSA_TESTS_DIR) / "../assets/config/deepseek_models.json"));
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // pane opens again.
  std::ofstream(models) << "kept";
  model_.reset();
  auto& again = open();
  waitUntil([&] { return again.deepseekKeyPresent().has_value(); });
  EXPECT_EQ(test::readWholeFile(models), "kept") << "an existing list is left alone";
}

TEST_F(LauncherPaneTest, send_waits_for_an_uploading_attachment_even_with_text) {
  makeClaudeReady();
  auto& pane = openSettled();
  field_.type("look at this");
  EXPECT_TRUE(pane.canLaunch());
  // Not uploaded yet, the attachment has no path on the host that a prompt could name;
  // markUploaded supplies it and frees the launch.
  const auto id = pane.attachments().add("shot.png", true, 10);
  EXPECT_FALSE(pane.canLaunch());
  EXPECT_FALSE(pane.launchEnabled());
  pane.attachments().markUploaded(id, home() + "/.vessalink/pasted/shot.png");
  EXPECT_TRUE(pane.launchEnabled());
}

TEST_F(LauncherPaneTest, a_keystroke_redraws_only_what_follows_the_prompt_and_other_changes_the_whole_pane) {
  makeClaudeReady();
  auto& pane = openSettled();
  // Taken once the pane has settled, so redraws caused by the opening probes do not count against
  // the keystrokes.
  const int whole = changes_;
  for (const char* typed : {"f", "i", "x"}) {
    field_.type(typed);
    frame();
  }
  EXPECT_EQ(promptChanges_, 3);
  EXPECT_EQ(changes_, whole) << "the chips, pills and cards did not change with the prompt";
  EXPECT_TRUE(pane.launchEnabled());
  EXPECT_EQ(pane.ideaLink(), LauncherIdeaLink::saveAsIdea);
  field_.setText("", 0);
  EXPECT_EQ(promptChanges_, 4);
  EXPECT_FALSE(pane.launchEnabled());
  EXPECT_EQ(pane.ideaLink(), LauncherIdeaLink::none);
  setKind(NewSessionKind::codex);
  EXPECT_GT(changes_, whole) << "another agent redraws the pane";
}

TEST_F(LauncherPaneTest, one_installed_pi_flavour_is_used_and_stored_after_the_frame) {
  struct Case {
    const char* name;
    std::vector<std::string> installed;
    PiFlavor saved;
    PiFlavor used;
  };
  // A single installed flavour overrides the saved one. With both or neither there is nothing to
  // decide by, and the saved one stays.
  const std::vector<Case> cases = {
      {"only omp", {".local/bin/omp"}, PiFlavor::pi, PiFlavor::omp},
      {"both", {".local/bin/omp", ".local/bin/pi"}, PiFlavor::omp, PiFlavor::omp},
      {"neither", {}, PiFlavor::omp, PiFlavor::omp},
  };
  for (const auto& c : cases) {
    fs::remove_all(tmux_->home() / ".local/bin");
    for (const auto& file : c.installed) {
      writeHostFile(file, "#!/bin/sh\n");
      fs::permissions(tmux_->home() / file, fs::perms::owner_all);
    }
    auto defaults = *real_->read(newSessionDefaultsProvider);
    defaults.kind = NewSessionKind::pi;
    defaults.piFlavor = c.saved;
    defaultsNotifier().update(defaults);
    auto& pane = open();
    // Waits without drawing a frame, so the step that stores the flavour is still queued: the pane
    // already uses the new value while the defaults hold the old one.
    waitUntil([&] { return pane.defaultsLoaded() && pane.installedPiFlavors(); });
    EXPECT_EQ(pane.piFlavor(), c.used) << c.name;
    EXPECT_EQ(real_->read(newSessionDefaultsProvider)->piFlavor, c.saved) << c.name << ": not during the build";
    frame();
    EXPECT_EQ(real_->read(newSessionDefaultsProvider)->piFlavor, c.used) << c.name;
    EXPECT_EQ(pane.activeBrand(), c.used == PiFlavor::omp ? AgentBrand::omp : AgentBrand::pi) << c.name;
    EXPECT_EQ(pane.draftSessionId(), pane.piSessionId()) << c.name;
    // Index 14 of a UUID is its version digit, after 8 digits, a hyphen, 4 digits and a hyphen. Pi
    // sessions get version 7 ids.
    EXPECT_EQ(pane.piSessionId()[14], '7') << c.name;
    model_.reset();
  }
}

TEST_F(LauncherPaneTest, a_saved_model_a_live_catalogue_dropped_is_replaced_once_per_new_catalogue) {
  auto defaults = *real_->read(newSessionDefaultsProvider);
  defaults.claudeModel = "retired-model";
  defaultsNotifier().update(defaults);
  liveModels_ = {ModelOption{.value = "opus", .label = "Opus"}, ModelOption{.value = "sonnet", .label = "Sonnet"}};
  const ModelCatalogKey key{AgentBrand::claude, "box"};
  auto& pane = openSettled();
  waitUntil([&] {
    // The replacement is stored after a frame, so each round of the wait has to draw one.
    frame();
    return real_->read(newSessionDefaultsProvider)->claudeModel != "retired-model";
  });
  const auto picked = real_->read(newSessionDefaultsProvider)->claudeModel;
  EXPECT_EQ(picked, resolveModelSelection(liveModels_, "retired-model"));

  // The same catalogue again changes nothing; a new one is compared anew.
  defaults = *real_->read(newSessionDefaultsProvider);
  defaults.claudeModel = "retired-model";
  defaultsNotifier().update(defaults);
  // The override runs again and builds a new snapshot with the same models. That must not count as
  // a new catalogue, so the retired model put back above stays.
  real_->invalidate(availableModelsProvider(key));
  settle();
  frame();
  EXPECT_EQ(real_->read(newSessionDefaultsProvider)->claudeModel, "retired-model");
  // One more entry makes the list differ from the last one compared, and the saved model is judged
  // again.
  liveModels_.push_back(ModelOption{.value = "haiku", .label = "Haiku"});
  real_->invalidate(availableModelsProvider(key));
  waitUntil([&] {
    frame();
    return real_->read(newSessionDefaultsProvider)->claudeModel != "retired-model";
  });
  (void)pane;
}

TEST_F(LauncherPaneTest, restored_and_remote_drafts_never_overwrite_typing) {
  drafts().schedule(storageKey(), "stored before", "box", entry_.project.id);
  auto& pane = open();
  // open() has not settled the loop, so this character arrives before the stored draft does.
  field_.type("x");
  frame();
  EXPECT_EQ(field_.text(), "x") << "the restore came after a typed character";

  field_.setText("", 0);
  run(drafts().flush());
  auto remote = [&](const std::string& text, std::int64_t version) {
    RemoteComposerDraft draft;
    draft.key = {"user-1", "box", storageKey()};
    draft.text = text;
    draft.originInstallationId = "other-install";
    // Lies far ahead and grows with the version, so the draft with version 6 is newer than the one
    // with version 5.
    draft.updatedAtMs = 9'000'000'000'000 + version;
    draft.version = version;
    draft.remoteWins = true;
    run(drafts().applyRemote(draft));
    frame();
  };
  // While the lease is held, a remote draft must stay out of the field; after it is given up, the
  // next one, with a higher version, gets in.
  pane.updateEditingLease(true, true);
  remote("from the phone", 5);
  EXPECT_EQ(field_.text(), "") << "applied while this device edits";
  pane.updateEditingLease(false, false);
  advance(seconds(30));
  settle();
  remote("from the phone again", 6);
  EXPECT_EQ(field_.text(), "from the phone again");
}

TEST_F(LauncherPaneTest, an_attached_image_is_stored_as_its_path_and_restored_as_an_attachment) {
  const std::string image = home() + "/.vessalink/pasted/img-1.png";
  auto& pane = openSettled();
  field_.type("see");
  const auto id = pane.attachments().add("img-1.png", true, 10);
  pane.attachments().markUploaded(id, image);
  // The stored form is the composed prompt: the text, a space, then the path on the host. Opening
  // the pane again has to split it back into field text and attachment.
  EXPECT_EQ(storedDraft(), "see " + image);
  run(drafts().flush());
  model_.reset();
  // With no pane open, clearing the field does not reach the stored draft, which has to come back
  // below.
  field_.setText("", 0);

  auto& reopened = open();
  frame();
  EXPECT_EQ(field_.text(), "see");
  ASSERT_EQ(reopened.attachments().uploadedPaths(), std::vector<std::string>{image});
  EXPECT_EQ(reopened.composedPrompt(), "see " + image);
}

TEST_F(LauncherPaneTest, an_edited_idea_keeps_its_edit_and_the_earlier_prompt_comes_back) {
  auto& pane = openSettled();
  const IdeaRow saved = run(ideas().save("refactor the parser", "box", entry_.project.id));
  field_.type("my own prompt");
  // Sets the typed prompt aside and puts the idea's body into the field; from here on edits belong
  // to the idea.
  pane.useIdea(saved);
  waitUntil([&] { return pane.pendingPromotionIdeaId() == saved.id; });
  EXPECT_EQ(field_.text(), "refactor the parser");
  EXPECT_EQ(pane.ideaLink(), LauncherIdeaLink::doneEditing);
  field_.type(" today");
  pane.deselectIdea();
  // The edit is saved in the background, so the wait covers the row in the database as well as the
  // end of the editing.
  waitUntil([&] { return !pane.pendingPromotionIdeaId() && idea(saved.id)->body == "refactor the parser today"; });
  EXPECT_EQ(field_.text(), "my own prompt");
  EXPECT_EQ(pane.ideaLink(), LauncherIdeaLink::saveAsIdea);

  // Deleting all text while editing ends the editing.
  pane.useIdea(*idea(saved.id));
  waitUntil([&] { return pane.pendingPromotionIdeaId() == saved.id; });
  field_.setText("refactor", 8);
  // Emptying the field ends the editing but must not be saved as a body: the idea keeps "refactor"
  // from the call before.
  field_.setText("", 0);
  waitUntil([&] { return !pane.pendingPromotionIdeaId(); });
  settle();
  EXPECT_EQ(idea(saved.id)->body, "refactor") << "the idea keeps its last body";
  EXPECT_EQ(pane.promptBeforeIdea(), std::nullopt);
}

TEST_F(LauncherPaneTest, saving_an_idea_takes_4000_characters_and_warns_past_them) {
  auto& pane = openSettled();
  struct Case {
    std::size_t length;
    bool saved;
  };
  for (const Case c : {Case{4001, false}, Case{4000, true}}) {
    // 4000 is the last length accepted. The refused text comes first and stays in the field, and
    // the next round overwrites it. The second argument puts the cursor at the end.
    field_.setText(std::string(c.length, 'a'), c.length);
    await(pane.saveIdea());
    ASSERT_NE(snackBar(), nullptr) << c.length;
    if (c.saved) {
      EXPECT_EQ(snackBar()->message, "Idea saved");
      EXPECT_EQ(field_.text(), "");
      EXPECT_EQ(storedDraft().value_or(""), "");
    } else {
      EXPECT_EQ(snackBar()->kind, SnackBarKind::warning);
      EXPECT_NE(snackBar()->message.find("(4001 of 4000 characters)"), std::string::npos) << snackBar()->message;
      EXPECT_EQ(field_.text().size(), c.length) << "the prompt stays";
    }
  }
}

TEST_F(LauncherPaneTest, the_idea_past_fifty_synced_ones_stays_on_this_device_and_so_does_its_marker) {
  // Fills the project's synced ideas, so the one saved through the pane is the fifty-first.
  for (int i = 0; i < 50; ++i) run(ideas().save("idea " + std::to_string(i), "box", entry_.project.id));
  auto& pane = openSettled();
  field_.type("one more");
  await(pane.saveIdea());
  ASSERT_NE(snackBar(), nullptr);
  EXPECT_EQ(snackBar()->message,
            "Saved on this device only — this project already has 50 synced ideas. Delete one to sync this.");
  const auto rows = run(database()->watchIdeas("user-1", entry_.project.id).first());
  std::optional<IdeaRow> held;
  for (const auto& row : rows) {
    if (row.body == "one more") held = row;
  }
  ASSERT_TRUE(held);
  EXPECT_EQ(held->localSyncError, "sync_limit");
  pane.useIdea(*held);
  // An idea held back from syncing must not be named by the synced marker, so only the one for
  // this device may point at it.
  waitUntil([&] { return marker(false) == held->id; });
  EXPECT_EQ(marker(true), std::nullopt);
}

class DraftTerminalTest : public LauncherPaneTest {
 protected:
  NewSessionLauncherPaneModel& openTerminalFirst() {
    preferTerminals();
    auto& pane = openSettled();
    // Each condition guards the next: the terminal must exist before its status is read, and its
    // session name is looked up last. The frames drawn in each round let the pane get that far.
    waitUntil([&] {
      frame();
      return pane.draftTerminal() && pane.draftTerminal()->status().value() == TabStatus::attached &&
             tmux_->hasSession(*pane.draftSessionName());
    });
    return pane;
  }
  void typeInto(NewSessionLauncherPaneModel& pane, const std::string& keys) {
    // Feeds the keys in as what the terminal sends to its host, the way real typing leaves it.
    pane.draftTerminal()->terminal().onOutput(keys);
    settle();
  }
};

TEST_F(DraftTerminalTest, typing_folds_the_quick_start_away_and_erasing_brings_it_and_the_preview_back) {
  makeClaudeReady();
  auto& pane = openTerminalFirst();
  frame();
  EXPECT_TRUE(isDraftTerminalName(*pane.draftSessionName()));
  ASSERT_TRUE(pane.launchPreview().value());
  // Copied, because the live value disappears with the first key and is needed again for the
  // comparison at the end.
  const auto preview = *pane.launchPreview().value();
  EXPECT_EQ(preview.find(pane.newSessionId()), std::string::npos) << "the ghost text names no session id";
  typeInto(pane, "l");
  EXPECT_FALSE(pane.quickStartVisible().value());
  EXPECT_EQ(pane.launchPreview().value(), std::nullopt);
  // DEL, the byte terminals commonly send for Backspace. It removes the one typed letter and
  // leaves the line empty again.
  typeInto(pane, "\x7f");
  EXPECT_TRUE(pane.quickStartVisible().value());
  EXPECT_EQ(pane.launchPreview().value(), preview);
}

TEST_F(DraftTerminalTest, enter_on_the_empty_line_starts_the_agent_with_the_composer_prompt_and_kills_the_draft) {
  makeClaudeReady();
  auto& pane = openTerminalFirst();
  field_.type("explain the build");
  frame();
  // Name and id are read before Enter, because a launch gives the pane a new draft and a new id.
  const auto draftName = *pane.draftSessionName();
  const auto sessionId = pane.newSessionId();
  ASSERT_TRUE(pane.launchPreview().value()) << "Enter would run nothing";
  // A lone carriage return is Enter on an empty line and starts the previewed launch; with text
  // before it, the line would be a shell command.
  typeInto(pane, "\r");
  // A new id is the sign of a launch that went through, since a failed one keeps its id for the
  // retry.
  waitUntil([&] { return pane.newSessionId() != sessionId; }, std::chrono::seconds(60));
  EXPECT_EQ(snackBar(), nullptr) << "the launch failed";
  EXPECT_NE(pane.draftSessionName(), draftName);
  waitUntil([&] { return !tmux_->hasSession(draftName); });
  waitUntil([&] { return !startsOf("claude").empty(); }, std::chrono::seconds(60));
  const auto args = startsOf("claude").back();
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(args.back(), "explain the build");
  EXPECT_NE(std::find(args.begin(), args.end(), sessionId), args.end());
  EXPECT_EQ(field_.text(), "");
}

TEST_F(DraftTerminalTest, a_command_turns_the_draft_into_a_terminal_tab_that_keeps_it_running) {
  auto& pane = openTerminalFirst();
  const auto draftName = *pane.draftSessionName();
  // Long enough to be still running when the checks below look for it.
  typeInto(pane, "sleep 600\r");
  waitUntil([&] { return !pane.draftTerminal(); });
  std::shared_ptr<const OpenTab> promoted;
  for (const auto& tab : real_->read(tabsProvider)->tabs) {
    if (isPromotedTerminalName(tab->title)) promoted = tab;
  }
  ASSERT_NE(promoted, nullptr);
  EXPECT_EQ(promoted->sessionId, promoted->title);
  EXPECT_EQ(promoted->projectId, entry_.project.id);
  // The draft's name is gone while sleep goes on under the promoted one, so the running shell was
  // carried over to the tab.
  EXPECT_FALSE(tmux_->hasSession(draftName));
  auto running = [&] {
    // In a tmux target the equals sign asks for the exact name, where a plain one could also match
    // as a prefix; the colon ends the session part.
    const auto shown = tmux_->tmux({"display-message", "-p", "-t", "=" + promoted->title + ":", "#{pane_current_command}"});
    return shown.output.find("sleep") != std::string::npos;
  };
  waitUntil(running);
  model_.reset();
  settle();
  EXPECT_TRUE(tmux_->hasSession(promoted->title)) << "a promoted terminal outlives the pane";
}

TEST_F(DraftTerminalTest, the_draft_session_is_killed_after_the_pane_is_gone) {
  auto& pane = openTerminalFirst();
  const auto draftName = *pane.draftSessionName();
  model_.reset();
  // The kill is waited for after the pane's destruction, so it must be able to finish without the
  // pane.
  waitUntil([&] { return !tmux_->hasSession(draftName); });
}

class LaunchFailureTest : public LauncherPaneTest {};

TEST_F(LaunchFailureTest, a_failed_claude_launch_offers_the_command_with_its_session_id_and_keeps_no_prompt_elsewhere) {
  makeClaudeReady();
  auto& pane = openSettled();
  field_.type("fix the tests");
  const auto sessionId = pane.newSessionId();
  // The host is removed while the pane shows it: the launch cannot reach it.
  run(database()->deleteSshHost("box"));
  // The open connection has to go too: through it a launch might still reach the host although its
  // row is deleted.
  real_->read(connectionManagerProvider)->drop("box");
  // The user moves to another project meanwhile.
  auto other = run(database()->upsertProject(ProjectConfig{.name = "o", .hostId = "box", .path = "/o"}, "user-1", false));
  // Makes another project the active one, so the failed launch must not put the prompt back into
  // this project's stored draft.
  run(real_->read(activeNavigationWriterProvider)->record(other.id));
  settle();
  auto done = pane.launch();
  // Checked before the loop runs again, so launch() itself has to set the state, not a later step;
  // this is what stops a second press.
  EXPECT_TRUE(pane.launching());
  EXPECT_FALSE(pane.launchEnabled()) << "a second press launches nothing";
  waitUntil([&] { return done.isCompleted(); }, std::chrono::seconds(60));
  // The future ends without an error because the pane turns the failure into the snack bar.
  EXPECT_FALSE(done.hasError()) << "the failure was shown";
  EXPECT_FALSE(pane.launching());
  EXPECT_EQ(storedDraft().value_or(""), "") << "the navigation moved on";
  ASSERT_NE(snackBar(), nullptr);
  EXPECT_EQ(snackBar()->message, "Couldn't start the session. Copy the command to run it yourself.");
  ASSERT_EQ(snackBar()->actionLabel, "Copy command");
  snackBar()->onAction();
  ASSERT_EQ(clipboard_.size(), 1u);
  // The command to run by hand names the same session as the failed launch, and the token variable
  // must not reach the clipboard.
  EXPECT_NE(clipboard_[0].find(sessionId), std::string::npos) << clipboard_[0];
  EXPECT_EQ(clipboard_[0].find("VESSALINK_SESSION_TOKEN"), std::string::npos);
  EXPECT_EQ(pane.newSessionId(), sessionId) << "a retry uses the same id";
}

}  // namespace
}  // namespace vessa

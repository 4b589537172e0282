/*
 * Drives one session's composer from typed text to the outbox: stored and remote drafts,
 * attachments, sending, the takeover question, quotes, focus and completion. The controller works
 * on a plain string field and real stores in a temporary directory, while deliveries end in a
 * scripted injector. Time is in the test's hands: work put off to the next frame runs only when
 * frame() draws one, and a delivery or dialog stays open until the test answers it. Several tests
 * act in exactly those gaps.
 */
#include "state/composer/chat_composer_controller.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/text/utf16.h"
#include "database/app_database.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_chat/composer_requests.h"
#include "state/agent_control/send_outbox.h"
#include "state/app_core/core_providers.h"
#include "state/auth/project_scope.h"
#include "state/composer/composer_draft_store.h"
#include "support/frame_steps.h"
#include "support/loop_test.h"
#include "support/string_text_field.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "../agent_control/scripted_injector.h"

namespace vessa {
namespace {

constexpr const char* kUser = "user-1";
constexpr const char* kHost = "host-1";
constexpr const char* kImage = "/home/u/.vessalink/pasted/img-1.png";

using StringField = test::StringTextField;

AgentSessionRef session(const std::string& id) {
  AgentSessionRef ref;
  ref.agent = AgentKind::claude;
  ref.id = id;
  ref.filePath = "/home/u/.claude/projects/p/" + id + ".jsonl";
  return ref;
}

// A session's composer over a real database, its outbox delivering through
// a scripted injector. Steps after a frame wait until the test draws one.
class ChatComposerControllerTest : public test::LoopTest {
 protected:
  void SetUp() override {
    // Each run on a database of its own.
    directory_ = std::make_unique<test::TempDir>();
    // Paths and database lie inside the temporary directory, and the injector stands where
    // deliveries would leave the app. The profile override points to an empty optional, which
    // means no profile, rather than being a null pointer.
    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(*directory_), test::databaseInsideOverride(*directory_), injector_.override(),
        projectScopeProfileIdProvider.overrideWithValue(std::make_shared<const std::optional<std::string>>())});
    // The database has to be ready before a profile is chosen, since the draft store works on it.
    await(container_->read(databaseProvider)->ready());
    store().useProfile(kUser);
    settle();
  }
  void TearDown() override {
    // The controller refers to the container, so it goes first, and settling lets the work it left
    // behind finish while the container still exists. Unanswered deliveries are abandoned last,
    // and the loop runs until nothing outside it is pending, so no work outlives the fixture.
    controller_.reset();
    settle();
    container_.reset();
    injector_.abandonPending();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  ChatComposerController& open(const std::string& id = "s1", AgentRuntimeStatus status = AgentRuntimeStatus::running) {
    ChatComposerHooks hooks;
    hooks.afterFrame = frames_.hook();
    hooks.changed = [this] { ++changes_; };
    hooks.focusRequested = [this] { ++focusRequests_; };
    // Takes the ids by value because the coroutine is suspended while the dialog is open, when a
    // reference to the caller's vector might no longer be valid.
    hooks.confirmBridge = [this](std::vector<long long> pids) -> Task<std::optional<bool>> {
      asked_.push_back(pids);
      // The dialog waits for the user.
      auto answer = std::make_shared<Completer<std::optional<bool>>>();
      // Shared between the test, which completes it, and the waiting coroutine, whose own copy
      // keeps it alive.
      dialogs_.push_back(answer);
      co_return co_await answer->future();
    };
    controller_.emplace(*container_, english_, inputsFor(id, status), field_, std::move(hooks));
    // Set only after the controller exists, and it looks the controller up at each call, so it
    // also serves one opened later.
    field_.onChange = [this] { controller_->textChanged(); };
    // Loading a draft waits for a frame; without this one the tests would see a composer whose
    // draft has not arrived.
    frame();
    return *controller_;
  }
  // "s1" has a stored draft the store has forgotten, so the composer has to
  // load it; no frame is drawn yet.
  void openBeforeItsDraftLoads() {
    // Written under the profile first; dropping the profile and choosing it again empties the
    // store's memory but leaves the row in the database.
    storeDraft("s1", "the stored text");
    store().useProfile(std::nullopt);
    store().useProfile(kUser);
    ChatComposerHooks hooks;
    hooks.afterFrame = frames_.hook();
    controller_.emplace(*container_, english_, inputsFor("s1"), field_, std::move(hooks));
    field_.onChange = [this] { controller_->textChanged(); };
  }
  static ChatComposerInputs inputsFor(const std::string& id, AgentRuntimeStatus status = AgentRuntimeStatus::running) {
    ChatComposerInputs inputs;
    inputs.hostId = kHost;
    inputs.projectId = "project-1";
    inputs.session = session(id);
    inputs.sessionInTmux = true;
    inputs.status = status;
    return inputs;
  }
  // Draws a frame: the steps waiting for it run, then the loads finish.
  void frame() {
    // Settles on both sides: the first lets running work finish and register its steps, the second
    // finishes what the drawn steps have started.
    settle();
    frames_.draw();
    settle();
  }
  void settle() { runUntil([&] { return loop().externalWork() == 0; }, Duration(0)); }
  ComposerDraftStore& store() { return *container_->read(composerDraftStoreProvider); }
  std::shared_ptr<SendOutboxNotifier> outbox() { return container_->read(sendOutboxProvider.notifier()); }
  std::vector<SendAttempt> attempts(const std::string& id = "s1") {
    return *outbox()->attemptsFor(AgentSessionKey{AgentKind::claude, kHost, std::nullopt, id});
  }
  // No value means that there is no row, while an empty string means that an empty draft was
  // written. Tests on sending depend on that difference.
  std::optional<std::string> storedDraft(const std::string& id = "s1") {
    const auto row = run(container_->read(databaseProvider)->composerDraftRow({kUser, kHost, "session:" + id}));
    if (!row) return std::nullopt;
    return row->draftText;
  }
  void storeDraft(const std::string& id, const std::string& text) {
    store().schedule("session:" + id, text, kHost, "project-1");
    // Scheduling alone may leave the text unwritten, so the flush is waited for and the row exists
    // on return.
    run(store().flush());
  }

  const std::shared_ptr<const AppLocalizations> english_ = lookupAppLocalizations(AppLocale{"en"});
  std::unique_ptr<test::TempDir> directory_;
  test::ScriptedInjector injector_;
  std::optional<ProviderContainer> container_;
  StringField field_;
  std::optional<ChatComposerController> controller_;
  test::FrameSteps frames_;
  int changes_ = 0;
  int focusRequests_ = 0;
  std::vector<std::vector<long long>> asked_;
  std::vector<std::shared_ptr<Completer<std::optional<bool>>>> dialogs_;
  std::int64_t version_ = 0;
};

TEST_F(ChatComposerControllerTest, a_stored_draft_comes_back_as_its_text_and_its_uploaded_attachments) {
  storeDraft("s1", std::string("look at this ") + kImage);
  auto& composer = open();
  // The trailing image path is cut out of the text together with the space before it; composedText
  // joins both again with one space.
  EXPECT_EQ(field_.text(), "look at this");
  const auto items = composer.attachments().items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].isUploaded());
  EXPECT_EQ(items[0].remotePath, kImage);
  EXPECT_EQ(composer.composedText(), std::string("look at this ") + kImage);
}

TEST_F(ChatComposerControllerTest, a_draft_arriving_after_the_user_typed_is_dropped) {
  openBeforeItsDraftLoads();
  // Typed in the gap before the frame, so the load finds a field the user has touched and must
  // give way.
  field_.type("x");
  frame();
  EXPECT_EQ(field_.text(), "x");
}

TEST_F(ChatComposerControllerTest, a_prompt_sent_before_the_drafts_load_does_not_come_back) {
  openBeforeItsDraftLoads();
  field_.type("list the files");
  // After the send the field is empty again, just as it was before any typing. An empty field is
  // therefore no proof that a late draft may be applied; the composer has to remember that it was
  // used.
  controller_->send();
  frame();
  EXPECT_EQ(field_.text(), "");
  EXPECT_EQ(attempts().size(), 1u);
  EXPECT_EQ(storedDraft(), "");
}

TEST_F(ChatComposerControllerTest, drafts_from_elsewhere_apply_only_while_the_field_is_not_being_edited) {
  auto& composer = open();
  auto remote = [&](const std::string& text) {
    RemoteComposerDraft draft;
    draft.key = {kUser, kHost, "session:s1"};
    draft.text = text;
    draft.originInstallationId = "other-install";
    draft.updatedAtMs = 5000;
    // The time stamp is the same for each draft, so the rising version is what marks one as newer
    // than the last.
    draft.version = ++version_;
    run(store().applyRemote(draft));
    frame();
  };
  remote("from the phone");
  EXPECT_EQ(field_.text(), "from the phone");

  // The second flag is the field's focus. While it is set, the draft is leased to this composer
  // and remote text must not overwrite what is shown.
  composer.updateEditingLease(false, true);
  remote("while focused");
  EXPECT_EQ(field_.text(), "from the phone") << "a leased draft is the user's";

  // Both flags off gives the lease back, and settling lets that take effect before the next remote
  // draft arrives.
  composer.updateEditingLease(false, false);
  settle();
  remote("");
  EXPECT_EQ(field_.text(), "") << "a clear from elsewhere empties the composer";
}

TEST_F(ChatComposerControllerTest, switching_sessions_keeps_the_old_draft_and_shows_the_new_one) {
  storeDraft("s2", "second session's text");
  auto& composer = open("s1");
  field_.type("first session's text");
  composer.setInputs(inputsFor("s2"));
  // The field is emptied at once, before the new draft is loaded, so the first session's text is
  // not seen or saved under the second one.
  EXPECT_EQ(field_.text(), "");
  frame();
  EXPECT_EQ(field_.text(), "second session's text");
  EXPECT_EQ(storedDraft("s1"), "first session's text") << "switching flushes the old draft";
  EXPECT_EQ(composer.keys().draftKey, "session:s2");
}

TEST_F(ChatComposerControllerTest, a_send_goes_to_the_outbox_with_the_attachment_paths_and_clears_the_draft) {
  auto& composer = open("s1", AgentRuntimeStatus::stopped);
  composer.attachments().resetToPaths({kImage});
  field_.type("fix it");
  composer.send();
  // Read without running the loop: the attempt is in the outbox and handed to the injector by the
  // time send returns.
  const auto sent = attempts();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text, std::string("fix it ") + kImage);
  ASSERT_EQ(injector_.count(), 1u);
  EXPECT_TRUE(injector_[0].context.bridgeConfirmed) << "a stopped agent is resumed without asking";
  EXPECT_TRUE(injector_[0].context.sessionInTmux);
  EXPECT_EQ(field_.text(), "");
  EXPECT_TRUE(composer.attachments().isEmpty());
  settle();
  EXPECT_EQ(storedDraft(), "") << "an empty draft is written so the deletion syncs";
}

TEST_F(ChatComposerControllerTest, nothing_goes_out_while_the_text_is_blank_or_an_attachment_is_not_uploaded) {
  auto& composer = open();
  field_.type("   \n ");
  composer.send();
  EXPECT_TRUE(attempts().empty());
  EXPECT_EQ(field_.text(), "   \n ") << "the text stays";

  // The caret goes to 11, the length of the text.
  field_.setText("with a file", 11);
  const auto id = composer.attachments().add("a.png", true, 10);
  // Tried once while the file is uploading and once after it has failed; both states are pending
  // and hold the prompt back.
  composer.send();
  composer.attachments().markFailed(id, "Couldn't upload the file. Try again.");
  composer.send();
  EXPECT_TRUE(attempts().empty());

  composer.attachments().remove(id);
  field_.setText("", 0);
  composer.attachments().resetToPaths({kImage});
  composer.send();
  ASSERT_EQ(attempts().size(), 1u);
  // With no text there is no joining space either, so the prompt is exactly the path.
  EXPECT_EQ(attempts()[0].text, kImage) << "an uploaded attachment alone is a prompt";
}

TEST_F(ChatComposerControllerTest, the_takeover_question_is_asked_once_and_its_answer_decides_the_attempt) {
  struct Case {
    std::optional<bool> answer;
    std::size_t deliveries;
    std::optional<SendFailureKind> failure;
  };
  // True leads to a second delivery. False and a dialog closed without an answer count alike as
  // declined, so the first delivery stays the only one.
  for (const auto& c : {Case{true, 2, std::nullopt}, Case{false, 1, SendFailureKind::bridgeDeclined},
                        Case{std::nullopt, 1, SendFailureKind::bridgeDeclined}}) {
    // Each case needs a fresh database and composer. The framework has already called SetUp once,
    // so the round begins with a TearDown; the last round is cleaned up by the framework.
    TearDown();
    // Replaced between the two calls: the old container is gone by now, and SetUp takes its
    // override from the new injector, whose count starts at 0.
    injector_ = test::ScriptedInjector();
    asked_.clear();
    dialogs_.clear();
    SetUp();
    auto& composer = open();
    field_.type("go on");
    composer.send();
    // The first delivery reports that processes 41 and 42 hold the session, and these ids must
    // reach the dialog unchanged.
    injector_[0].answer.complete(InjectNeedsBridgeConfirm{{41, 42}});
    settle();
    ASSERT_EQ(asked_.size(), 1u);
    dialogs_[0]->complete(c.answer);
    settle();
    EXPECT_EQ(asked_[0], (std::vector<long long>{41, 42}));
    EXPECT_EQ(injector_.count(), c.deliveries);
    if (c.deliveries == 2) EXPECT_TRUE(injector_[1].context.bridgeConfirmed);
    EXPECT_EQ(attempts().at(0).failure, c.failure);

  }
}

TEST_F(ChatComposerControllerTest, quotes_and_focus_requests_of_its_own_session_reach_it) {
  auto& composer = open();
  const AgentSessionKey own{AgentKind::claude, kHost, std::nullopt, "s1"};
  const AgentSessionKey other{AgentKind::claude, kHost, std::nullopt, "s9"};
  auto quotes = container_->read(composerQuoteRequestProvider.notifier());
  auto focus = container_->read(composerFocusRequestProvider.notifier());
  focus->request(other);
  EXPECT_EQ(focusRequests_, 0);
  focus->request(own);
  EXPECT_EQ(focusRequests_, 1);
  quotes->request(own, "> a line");
  // An identical request right after the first must count as a new one, so requests may not be
  // merged by comparing their contents.
  quotes->request(own, "> a line");
  const auto text = field_.text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '>'), 2) << "the same block twice goes in twice";
  // One direct focus request plus one for each of the two quotes; the request for the other
  // session adds nothing.
  EXPECT_EQ(focusRequests_, 3) << "a quote brings the focus along";
  EXPECT_EQ(composer.keys().sessionKey, own);
}

TEST_F(ChatComposerControllerTest, the_word_under_the_caret_opens_completion_and_a_choice_replaces_it) {
  auto& composer = open();
  field_.type("/mo");
  EXPECT_EQ(composer.activeToken().kind, CompletionKind::slash);
  // The query leaves out the slash, while the choice replaces the whole word including it.
  EXPECT_EQ(composer.activeToken().query, "mo");
  composer.applyCompletion("/model");
  // The added space ends the word, so the caret no longer stands in a token and the completion
  // closes.
  EXPECT_EQ(field_.text(), "/model ");
  EXPECT_EQ(composer.activeToken().kind, CompletionKind::none);
  // The field now reads /model a@b. The word under the caret starts with a, so the @ in its middle
  // opens nothing.
  field_.type("a@b");
  EXPECT_EQ(composer.activeToken().kind, CompletionKind::none) << "an @ inside a word is no file reference";
}

TEST_F(ChatComposerControllerTest, the_hint_names_the_agent_or_asks_to_resume_it) {
  // The wording follows the agent's status: a running one is sent a message, a stopped one would
  // first be resumed.
  EXPECT_EQ(open("s1").hint(), "Message Claude…");
  controller_.reset();
  EXPECT_EQ(open("s1", AgentRuntimeStatus::stopped).hint(), "Resume Claude…");
}

}  // namespace
}  // namespace vessa

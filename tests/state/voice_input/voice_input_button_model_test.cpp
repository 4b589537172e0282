/*
 * Drives a voice input button model through whole dictations, with a backend process, a scripted
 * speech service and generated audio sources in place of a microphone. The fixture's button()
 * wires the model's callbacks to record transcripts, activity changes and snack bars in shared
 * fixture state. Tests then start, stop, tap, drag or dispose of the model, run the loop until a
 * condition holds, and compare that state with what the speech service counted. The last checks of
 * a test are mostly about what must be left behind: an idle phase, a closed microphone and the
 * right number of commits.
 */
#include "state/voice_input/voice_input_button_model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/backend_client/supabase_route.h"
#include "config/backend_client/supabase_runtime.h"
#include "l10n/l10n_context.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/voice_input/voice_input_controller.h"
#include "support/backend_process.h"
#include "support/loop_test.h"
#include "support/signed_in_client.h"
#include "support/speech_stand_in.h"
#include "support/temp_dir.h"
#include "test_paths.h"

namespace vessa {
namespace {

using Delivery = std::pair<std::string, bool>;

// One second of a 440 Hz tone at amplitude 8000, or of silence, delivered as
// fast as it is made.
constexpr char kTone[] =
    "audiotestsrc wave=sine freq=440 volume=0.24414 num-buffers=10 samplesperbuffer=1600 ! audio/x-raw,rate=16000";
constexpr char kSilence[] = "audiotestsrc wave=silence num-buffers=10 samplesperbuffer=1600 ! audio/x-raw,rate=16000";
// A minute and a second of the tone.
constexpr char kLongTone[] =
    "audiotestsrc wave=sine freq=440 volume=0.24414 num-buffers=610 samplesperbuffer=1600 ! audio/x-raw,rate=16000";
// Paced like a microphone, until stopped.
constexpr char kLiveTone[] =
    "audiotestsrc is-live=true wave=sine freq=440 volume=0.24414 samplesperbuffer=1600 ! audio/x-raw,rate=16000";

// The bars a dictation posted, in order.
class PostedBars final : public SnackBarHost {
 public:
  // Registers for the object's whole life, so the slot has to outlive it.
  explicit PostedBars(SnackBarSlot& slot) : slot_(slot) { slot_.registerHost(*this); }
  ~PostedBars() override { slot_.unregisterHost(*this); }
  // A change can also empty the slot; that adds no message, so a bar that goes away is not
  // recorded as a second one.
  void onSlotChanged() override {
    if (slot_.current()) messages.push_back(slot_.current()->message);
  }
  void onHostStackChanged() override {}
  std::vector<std::string> messages;

 private:
  SnackBarSlot& slot_;
};

// What the button's host saw.
struct Host {
  // Text already in the field when a dictation starts. With live preview the model joins to it:
  // "Fix the bug" and "now please." give "Fix the bug now please".
  std::string field = "Fix the bug";
  std::vector<Delivery> transcripts;
  std::vector<bool> activity;
  // The tooltip when the button first said it was active.
  std::string startingTooltip;
};

// How one button is made.
struct ButtonSetup {
  std::string source = kTone;
  bool livePreview = true;
  bool keep = false;
  bool signedIn = true;
  // The consent check; by default it is given at once.
  std::function<Task<bool>()> consent;
};

// Holds everything a button's callbacks write to. The callbacks capture the fixture itself, so no
// button may run after the fixture is gone.
class VoiceInputButtonModelTest : public test::LoopTest {
 protected:
  // One backend process serves the whole suite, so accounts made by one test are still there in
  // the next.
  static void SetUpTestSuite() { backend_ = new test::BackendProcess(VESSA_BACKEND_BINARY); }
  static void TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
  }
  void SetUp() override { matchRealWallClock(); }
  void TearDown() override {
    // Drops the fixture's hold on the models first, then runs the loop until no outside work is
    // pending, so that nothing finishes later against destroyed fixture members.
    models_.clear();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  // Keeps one client per sign-in state, so a test that makes several buttons signs in once. An
  // empty address asks for a client that is not signed in.
  std::shared_ptr<SupabaseClient> client(bool signIn) {
    auto& cached = signIn ? signedIn_ : signedOut_;
    // An address per test: the backend limits the codes mailed to one.
    static int signIns = 0;
    if (!cached) {
      cached = test::backendClientOf(driver_, *backend_, signIn ? "voice-" + std::to_string(++signIns) + "@example.com" : "");
    }
    return cached;
  }

  std::shared_ptr<VoiceInputButtonModel> button(test::SpeechStandIn& service, ButtonSetup setup = {}) {
    VoiceInputServices services;
    // Counts the checks only for this default; a consent function from the setup replaces it and
    // leaves consentChecks_ alone.
    services.ensureConsent = setup.consent ? setup.consent : [this]() -> Task<bool> {
      ++consentChecks_;
      co_return true;
    };
    // Keeps a reference to every recorder made, so a test can count them and ask whether one still
    // holds its source after the model has let go of it.
    services.createRecorder = [this, source = setup.source] {
      auto recorder = std::make_shared<AddonVoiceRecorder>(source);
      recorders_.push_back(recorder);
      return recorder;
    };
    VessaLinkAsrBackend backend{SupabaseRuntime::startedWith(client(setup.signedIn)), service.base(),
                                backend_->publishableKey(),
                                std::make_shared<SupabaseRouteState>(service.base(), service.base() + "/sb")};
    services.connectSession = [backend] { return VessaLinkAsrSession::connect(backend); };
    services.keepEndingPunctuation = [keep = setup.keep] { return keep; };
    services.snackBars = slot_;
    services.texts = L10nContext().l10n();

    VoiceInputButtonOptions options;
    options.baseText = [this] { return host_.field; };
    // A final text becomes the field's content, while a partial is only recorded. baseText
    // therefore goes on returning the text from before the dictation until the final one arrives.
    options.onTranscript = [this](const std::string& text, bool finalText) {
      host_.transcripts.emplace_back(text, finalText);
      if (finalText) host_.field = text;
    };
    // Runs inside the model's own change of state. The tooltip is taken at the first activation
    // only; current_ is set after create returns, so the lock can fail, and then just the activity
    // is recorded.
    options.onActiveChanged = [this](bool active) {
      host_.activity.push_back(active);
      auto model = current_.lock();
      if (!active || !model || !host_.startingTooltip.empty()) return;
      host_.startingTooltip = model->face().tooltip;
      // Stops the model from within its activation callback, which is the moment between consent
      // and recording. The returned task is dropped because the test awaits the one from start.
      if (stopWhenStarting_) (void)model->stop();
    };
    options.livePreview = setup.livePreview;
    options.controller = controller_;
    options.hint = "Ctrl+Meta";
    models_.push_back(VoiceInputButtonModel::create(std::move(options), std::move(services)));
    current_ = models_.back();
    return models_.back();
  }

  // An armed cancel still counts as recording: the finger has moved far enough, but nothing is
  // discarded until the drag ends.
  bool recording(const VoiceInputButtonModel& model) const {
    const auto phase = model.face().phase;
    return phase == VoiceInputPhase::recording || phase == VoiceInputPhase::cancelArmed;
  }
  bool microphoneOpen() const {
    for (const auto& recorder : recorders_) {
      if (recorder->holdsSource()) return true;
    }
    return false;
  }

  static test::BackendProcess* backend_;
  std::shared_ptr<SupabaseClient> signedIn_;
  std::shared_ptr<SupabaseClient> signedOut_;
  // Has to come before bars_, which registers with it on construction and unregisters on
  // destruction; members are built in this order and destroyed in reverse.
  std::shared_ptr<SnackBarSlot> slot_ = std::make_shared<SnackBarSlot>();
  PostedBars bars_{*slot_};
  Host host_;
  int consentChecks_ = 0;
  std::shared_ptr<VoiceInputController> controller_ = std::make_shared<VoiceInputController>();
  std::vector<std::shared_ptr<AddonVoiceRecorder>> recorders_;
  std::vector<std::shared_ptr<VoiceInputButtonModel>> models_;
  std::weak_ptr<VoiceInputButtonModel> current_;
  // Set by a test that wants the dictation stopped as soon as the button reports itself active.
  bool stopWhenStarting_ = false;
};

test::BackendProcess* VoiceInputButtonModelTest::backend_ = nullptr;

// Covers how a final text is built from the field, the segment and the punctuation setting, and
// how audio without voice suppresses it.
TEST_F(VoiceInputButtonModelTest, a_dictation_hands_the_host_cleaned_text_heard_only_after_voice) {
  struct Case {
    std::string name;
    std::string source;
    test::SpeechScript script;
    bool livePreview;
    bool keep;
    std::vector<Delivery> expected;
    std::vector<std::string> bars;
  };
  // With live preview a delivery is the field's text plus the segment; without it, the segment
  // alone and no partials. The closing full stop goes unless keep is set. A final made only of
  // filler cleans to nothing, which leaves "Fix the bug". For silence no text is delivered, and
  // the bar appears only when the service did return a transcript.
  const std::vector<Case> cases = {
      {"live final", kTone, {{}, "now please."}, true, false, {{"Fix the bug now please", true}}, {}},
      {"live final kept", kTone, {{}, "now please."}, true, true, {{"Fix the bug now please.", true}}, {}},
      {"inserted segment", kTone, {{"now"}, "now please."}, false, false, {{"now please", true}}, {}},
      {"partials first",
       kTone,
       {{"now", "now please"}, "now please."},
       true,
       false,
       {{"Fix the bug now", false}, {"Fix the bug now please", false}, {"Fix the bug now please", true}},
       {}},
      {"no final keeps the last partial", kTone, {{"now"}, std::nullopt}, true, false, {{"Fix the bug now", false}}, {}},
      {"filler final", kTone, {{}, "嗯，"}, true, false, {{"Fix the bug", true}}, {}},
      {"silence with a transcript", kSilence, {{"now"}, "now please."}, true, false, {}, {"No speech detected. Try again."}},
      {"silence with an empty transcript", kSilence, {{}, ""}, true, false, {}, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The previous case's final text has replaced the field, so without this reset the next one
    // would build on "Fix the bug now please".
    host_ = Host{};
    bars_.messages.clear();
    test::SpeechStandIn service(test.script);
    auto model = button(service, {.source = test.source, .livePreview = test.livePreview, .keep = test.keep});
    model->start();
    // Ten buffers arrive as ten appends, so the source has been sent in full before the stop. The
    // check after it shows that a source running dry does not end the dictation by itself.
    ASSERT_TRUE(runUntil([&] { return service.countOf("input_audio_buffer.append") == 10; }));
    EXPECT_TRUE(recording(*model));
    await(model->stop());

    EXPECT_EQ(host_.transcripts, test.expected);
    EXPECT_EQ(bars_.messages, test.bars);
    EXPECT_EQ(model->face().phase, VoiceInputPhase::idle);
    EXPECT_EQ(host_.activity.back(), false);
    EXPECT_EQ(service.countOf("input_audio_buffer.commit"), 1u);
    EXPECT_FALSE(microphoneOpen());
  }
}

// Follows a start that ends early, at consent, at the microphone or at the connection, and checks
// that the speech service is never reached.
TEST_F(VoiceInputButtonModelTest, nothing_is_opened_before_consent_and_a_failed_start_says_why) {
  struct Case {
    std::string name;
    ButtonSetup setup;
    std::string bar;
    bool recorderMade;
  };
  auto declined = []() -> Task<bool> { co_return false; };
  auto unreadable = []() -> Task<bool> {
    throw StateError("the preference file is locked");
    // Never reached, but it makes the lambda a coroutine, so the exception is raised in the
    // coroutine's body and handed to its promise instead of leaving a plain function call.
    co_return false;
  };
  // Declining is the user's choice and posts no bar; the other three each explain themselves.
  // recorderMade tells how far the start came: the two consent cases end before a recorder exists,
  // the other two after.
  const std::vector<Case> cases = {
      {"declined", {.consent = declined}, "", false},
      {"consent unreadable",
       {.consent = unreadable},
       "Couldn't load voice transcription details: the preference file is locked. Try again.",
       false},
      {"no microphone", {.source = "nosuchaudiosource"}, "Microphone access is off. Turn it on in system settings.", true},
      {"signed out", {.signedIn = false}, "Voice input failed: Sign in to use voice input.. Try again.", true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    bars_.messages.clear();
    // Recorders from the previous case would otherwise be counted in this one.
    recorders_.clear();
    host_ = Host{};
    test::SpeechStandIn service;
    auto model = button(service, test.setup);
    await(model->start());
    EXPECT_EQ(bars_.messages, test.bar.empty() ? std::vector<std::string>() : std::vector<std::string>{test.bar});
    EXPECT_EQ(recorders_.size(), test.recorderMade ? 1u : 0u);
    EXPECT_EQ(service.connections(), 0u);
    EXPECT_FALSE(microphoneOpen());
    EXPECT_EQ(model->face().phase, VoiceInputPhase::idle);
    EXPECT_TRUE(host_.transcripts.empty());
  }
}

// Drag steps add up, with up as negative; the button arms the cancel at a total of -44 and disarms
// it when the total falls short again.
TEST_F(VoiceInputButtonModelTest, dragging_up_44_pixels_discards_and_30_keeps_recording) {
  test::SpeechStandIn service({{"now"}, "now please."});
  auto model = button(service, {.source = kLiveTone});
  EXPECT_EQ(model->face().tooltip, "Start voice input \u00B7 Ctrl+Meta");
  model->start();
  // Waits for a partial as well, so that the discard has a changed field to restore.
  ASSERT_TRUE(runUntil([&] { return recording(*model) && !host_.transcripts.empty(); }));
  EXPECT_EQ(model->face().tooltip, "Voice input is recording. Release to finish; drag up to cancel. \u00B7 Ctrl+Meta");

  model->dragUpdate(-20);
  model->dragUpdate(-10);
  model->dragEnd();
  EXPECT_EQ(model->face().phase, VoiceInputPhase::recording);

  // The first drag totalled -30 and its end cleared that. Were it carried over, this step would
  // make -60 and arm the cancel at once.
  model->dragUpdate(-30);
  EXPECT_EQ(model->face().phase, VoiceInputPhase::recording);
  // -30 and -14 make exactly -44, so the threshold itself counts as armed.
  model->dragUpdate(-14);
  EXPECT_EQ(model->face().phase, VoiceInputPhase::cancelArmed);
  EXPECT_EQ(model->face().tooltip, "Release to discard voice input \u00B7 Ctrl+Meta");
  // Back to -34, which disarms. The next step returns to -44, and ending the drag there discards
  // the dictation.
  model->dragUpdate(10);
  EXPECT_EQ(model->face().phase, VoiceInputPhase::recording);
  model->dragUpdate(-10);
  model->dragEnd();
  ASSERT_TRUE(runUntil([&] { return model->face().phase == VoiceInputPhase::idle; }));

  // The field shows the partial, then its text from before the dictation.
  const std::vector<Delivery> expected = {{"Fix the bug now", false}, {"Fix the bug", true}};
  EXPECT_EQ(host_.transcripts, expected);
  // Discarding never commits the audio, so the service is not asked for a final text.
  EXPECT_EQ(service.countOf("input_audio_buffer.commit"), 0u);
  // The phase turns idle without waiting for the socket, so the close is awaited separately.
  ASSERT_TRUE(runUntil([&] { return service.closedConnections() == 1; }));
  EXPECT_FALSE(microphoneOpen());
}

TEST_F(VoiceInputButtonModelTest, repeated_starts_and_taps_while_stopping_do_nothing) {
  test::SpeechStandIn service({{}, "now please.", /*answersFinish=*/false});
  auto model = button(service, {.source = kLiveTone});
  model->start();
  // A second start while the first is under way must not ask for consent again or open another
  // connection.
  model->start();
  ASSERT_TRUE(runUntil([&] { return recording(*model); }));
  EXPECT_EQ(consentChecks_, 1);
  EXPECT_EQ(service.connections(), 1u);

  auto stopped = model->stop();
  EXPECT_EQ(model->face().phase, VoiceInputPhase::stopping);
  EXPECT_FALSE(model->face().enabled);
  EXPECT_EQ(model->face().tooltip, "Finishing voice input… \u00B7 Ctrl+Meta");
  model->tap();
  // While stopping, a further stop returns the task already running, so callers can wait for the
  // same end.
  EXPECT_EQ(model->stop(), stopped);
  // The service never ends the socket: the stop gives up after 12 s.
  const MonoTime stopping = now();
  await(stopped);
  EXPECT_EQ(now() - stopping, VessaLinkAsrSession::kFinishTimeout);
  EXPECT_EQ(service.countOf("input_audio_buffer.commit"), 1u);
  EXPECT_EQ(model->face().phase, VoiceInputPhase::idle);
  EXPECT_FALSE(microphoneOpen());
}

// The first round stops while the consent question is open, the second once consent is given and
// the button has turned active.
TEST_F(VoiceInputButtonModelTest, a_stop_during_the_start_abandons_it_and_leaves_nothing_open) {
  for (const bool duringConsent : {true, false}) {
    SCOPED_TRACE(duringConsent ? "while asking for consent" : "while connecting");
    host_ = Host{};
    test::SpeechStandIn service({{}, "now please."});
    // Holds the consent answer back until the test completes it, which keeps the start waiting at
    // that point.
    Completer<bool> consent;
    auto model = button(service, {.source = kLiveTone, .consent = [consent] { return toTask(consent.future()); }});
    stopWhenStarting_ = !duringConsent;
    auto started = model->start();
    if (duringConsent) {
      // A stop during the start hands back the start's own task, so waiting for either covers
      // both.
      EXPECT_EQ(model->stop(), started);
    }
    // In the first round consent arrives after the stop; the start must notice that it was
    // abandoned and open nothing.
    consent.complete(true);
    await(started);
    if (!duringConsent) {
      EXPECT_EQ(host_.startingTooltip, "Starting voice input\u2026 \u00B7 Ctrl+Meta");
    }
    EXPECT_EQ(model->face().phase, VoiceInputPhase::idle);
    // Compares with the number of connections opened rather than a fixed count, since an abandoned
    // start may or may not have reached the service.
    ASSERT_TRUE(runUntil([&] { return service.closedConnections() == service.connections(); }));
    EXPECT_EQ(service.countOf("input_audio_buffer.append"), 0u);
    EXPECT_FALSE(microphoneOpen());
    EXPECT_TRUE(host_.transcripts.empty());
  }
}

TEST_F(VoiceInputButtonModelTest, a_source_that_fails_while_recording_ends_the_dictation_and_says_so) {
  test::TempDir dir;
  // A wave file's header over bytes that are no audio.
  std::ofstream(dir / "broken.wav", std::ios::binary) << "RIFF\x24\x00\x00\x00WAVEjunk" << std::string(4096, 'x');
  test::SpeechStandIn service({{}, std::nullopt});
  auto model = button(service, {.source = "filesrc location=" + (dir / "broken.wav").string() + " ! wavparse"});
  model->start();
  // Waits for both the bar and the idle phase, because the message alone does not show that the
  // dictation has finished winding down.
  ASSERT_TRUE(runUntil([&] { return !bars_.messages.empty() && model->face().phase == VoiceInputPhase::idle; }));
  ASSERT_EQ(bars_.messages.size(), 1u);
  // Compares only the fixed words around the cause, and prints the whole message on a mismatch.
  EXPECT_EQ(bars_.messages[0].rfind("Voice input failed: ", 0), 0u) << bars_.messages[0];
  EXPECT_TRUE(bars_.messages[0].ends_with(". Try again.")) << bars_.messages[0];
  // The failure stops the dictation as a tap would: the audio is committed.
  EXPECT_EQ(service.countOf("input_audio_buffer.commit"), 1u);
  EXPECT_FALSE(microphoneOpen());
  EXPECT_TRUE(host_.transcripts.empty());
}

TEST_F(VoiceInputButtonModelTest, a_minute_of_audio_stops_by_itself_and_delivers_the_transcript) {
  test::SpeechStandIn service({{}, "a long thought."});
  // The source holds 610 buffers and the test never calls stop. Sixty seconds at 16,000 samples of
  // two bytes are 600 chunks, so the last ten buffers must not be sent.
  auto model = button(service, {.source = kLongTone});
  model->start();
  ASSERT_TRUE(runUntil([&] { return !host_.transcripts.empty() && model->face().phase == VoiceInputPhase::idle; }));
  const std::vector<Delivery> expected = {{"Fix the bug a long thought", true}};
  EXPECT_EQ(host_.transcripts, expected);
  // 1,920,000 bytes in chunks of 3,200.
  EXPECT_EQ(service.countOf("input_audio_buffer.append"), 600u);
  EXPECT_EQ(service.countOf("input_audio_buffer.commit"), 1u);
}

TEST_F(VoiceInputButtonModelTest, a_button_that_goes_away_while_recording_cancels_and_releases_the_microphone) {
  test::SpeechStandIn service({{}, "now please."});
  auto model = button(service, {.source = kLiveTone});
  model->start();
  // Audio must already be flowing and the microphone open, or the later checks that both have
  // ended would prove nothing.
  ASSERT_TRUE(runUntil([&] { return recording(*model) && service.countOf("input_audio_buffer.append") > 0; }));
  ASSERT_TRUE(microphoneOpen());
  model->dispose();
  // Reporting inactive and leaving the controller happen within dispose; closing the socket and
  // the source may take further turns of the loop, hence the wait below.
  EXPECT_EQ(host_.activity.back(), false);
  EXPECT_FALSE(controller_->hasButton());
  ASSERT_TRUE(runUntil([&] { return service.closedConnections() == 1 && !microphoneOpen(); }));
  EXPECT_EQ(service.countOf("input_audio_buffer.commit"), 0u);
  EXPECT_TRUE(host_.transcripts.empty());
}

TEST_F(VoiceInputButtonModelTest, the_controller_drives_the_attached_button_only) {
  // With no button attached there is nothing to wait for, and the task comes back already
  // completed.
  EXPECT_TRUE(controller_->toggle().isCompleted());
  test::SpeechStandIn service({{}, "now please."});
  auto model = button(service, {.source = kLiveTone});
  ASSERT_TRUE(controller_->hasButton());
  controller_->toggle();
  ASSERT_TRUE(runUntil([&] { return recording(*model) && service.countOf("input_audio_buffer.append") > 0; }));
  // The send action stops dictation and waits for the final text.
  await(controller_->stop());
  const std::vector<Delivery> expected = {{"Fix the bug now please", true}};
  EXPECT_EQ(host_.transcripts, expected);

  auto other = std::make_shared<VoiceInputController>();
  // Moving the model detaches it from the old controller, whose start then completes at once and
  // leaves the model idle.
  model->setController(other);
  EXPECT_FALSE(controller_->hasButton());
  EXPECT_TRUE(other->hasButton());
  EXPECT_TRUE(controller_->start().isCompleted());
  EXPECT_EQ(model->face().phase, VoiceInputPhase::idle);
}

}  // namespace
}  // namespace vessa

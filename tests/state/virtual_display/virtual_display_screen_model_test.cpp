/*
 * Tests the screen model between its frame, its session and the stored preferences. `makeModel`
 * builds a fresh model whose callbacks append to lists in the fixture, and points `session_` at
 * the new session so that the inherited helpers act on it. Tests then either set the session's
 * values directly and read the lists, or speak as the host through `peer_` and let the loop
 * settle. Work the model puts off to the next frame waits in `nextFrame_` until `drawFrame` runs
 * it.
 */
#include "state/virtual_display/virtual_display_screen_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "l10n/gen/app_localizations.h"
#include "l10n/l10n_context.h"
#include "state/settings/device_preferences.h"
#include "state/virtual_display/display_source.h"
#include "state/virtual_display/host_displays.h"
#include "virtual_display_session_fixture.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

// Opens the notice of each audio row below; the host's phrase, if there is one, is appended to it.
const std::string kBase = "Sound could not start on this connection. The picture keeps going.";

// The screen's model over a real session to this computer, whose display
// host is the test's peer socket, and the real providers over a database.
class ScreenModelTest : public test::ProjectsTest<test::VirtualDisplaySessionTest> {
 protected:
  void TearDown() override {
    // The model was given `*container_` and the fixture's decoder, so it has to go before the base
    // fixtures take their pieces down.
    model_.reset();
    test::VirtualDisplaySessionTest::TearDown();
    ProjectsTest::TearDown();
  }

  VirtualDisplayScreenModel& makeModel(VirtualDisplayScreenInputs inputs = {}) {
    // The previous model is destroyed before anything new is set up, so tests that loop over cases
    // do not have two models talking to the peer.
    model_.reset();
    // Filled in on this function's own copy. A test that later calls `setInputs` with its own
    // `inputs` has to set the host and connection itself.
    inputs.hostId = "here";
    inputs.connection = connection_;
    VirtualDisplayScreenCallbacks callbacks;
    callbacks.aspectReported = [this](double aspect) { aspects_.push_back(aspect); };
    callbacks.coverScreenForcedOff = [this] { ++coverForcedOff_; };
    callbacks.remoteStatesSynced = [this](bool quick, bool cover) { synced_.push_back({quick, cover}); };
    callbacks.keyboardVisibility = [this](bool visible) { keyboardReports_.push_back(visible); };
    // Kept so that a test can hand the same callbacks back to `setInputs`.
    callbacks_ = callbacks;
    // Read just before the new model is built, so a higher count afterwards means that this model
    // has connected.
    acceptedBefore_ = peer_.accepted();
    model_ = std::make_unique<VirtualDisplayScreenModel>(
        VirtualDisplayScreenDeps{
            .container = *container_,
            .texts = L10nContext{}.l10n(),
            .warn = [this](std::string text) { notes_.push_back("warn: " + text); },
            .confirm = [this](std::string text) { notes_.push_back("ok: " + text); },
            .afterFrame = [this](std::function<void()> step) { nextFrame_.push_back(std::move(step)); },
            .changed = [this] { ++changes_; },
            .decoder = std::make_unique<test::RecordingDecoder>(decoder_),
            .sessionOptions = {.port = peer_.port()},
        },
        std::move(inputs), callbacks);
    // The fixture's helpers (answering, draining) speak for this session.
    session_ = model_->session();
    return *model_;
  }
  void drawFrame() {
    // The queue is emptied before the steps run. A step that asks for another frame then lands in
    // the new queue and waits for the next `drawFrame`, instead of growing the vector being looped
    // over.
    auto steps = std::exchange(nextFrame_, {});
    for (auto& step : steps) step();
  }

  std::unique_ptr<VirtualDisplayScreenModel> model_;
  VirtualDisplayScreenCallbacks callbacks_;
  std::vector<std::string> notes_;
  std::vector<double> aspects_;
  std::vector<std::pair<bool, bool>> synced_;
  std::vector<bool> keyboardReports_;
  std::vector<std::function<void()>> nextFrame_;
  int coverForcedOff_ = 0;
  int changes_ = 0;
};

TEST_F(ScreenModelTest, a_deferred_screen_connects_only_once_confirmed_or_released_by_the_frame) {
  struct Case {
    const char* name;
    std::function<Future<bool>()> confirmation;
    bool viaFrame;
    bool connects;
  };
  // Refusal and a failed confirmation both leave the start deferred. With no confirmation
  // callback, `startDeferred` goes ahead directly. The last row does not call it at all and clears
  // the flag through new inputs.
  const Case cases[] = {
      {"refused", [] { return Future<bool>::fromValue(false); }, false, false},
      {"failed", [] { return Future<bool>::fromError(std::make_exception_ptr(StateError("no sensor"))); }, false,
       false},
      {"confirmed", [] { return Future<bool>::fromValue(true); }, false, true},
      {"no question asked", nullptr, false, true},
      {"frame clears deferStart", nullptr, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualDisplayScreenInputs inputs;
    inputs.startDeferred = true;
    inputs.startConfirmation = c.confirmation;
    auto& model = makeModel(inputs);
    // The condition can't hold, so this uses up its whole allowance, time in which an unwanted
    // connection would appear.
    settle([] { return false; }, 20);
    ASSERT_EQ(peer_.accepted(), acceptedBefore_) << "nothing reaches the host behind the prompt";
    if (c.viaFrame) {
      inputs.hostId = "here";
      inputs.connection = connection_;
      inputs.startDeferred = false;
      // Inputs whose `startDeferred` has turned false release the waiting session, without any
      // confirmation being asked.
      model.setInputs(inputs, callbacks_);
    } else {
      await(model.startDeferred());
    }
    if (c.connects) {
      EXPECT_FALSE(session_->deferredStart.value());
      EXPECT_TRUE(settle([&] { return peer_.accepted() > acceptedBefore_; }));
    } else {
      settle([] { return false; }, 20);
      EXPECT_TRUE(session_->deferredStart.value()) << "the prompt stays and can be pressed again";
      EXPECT_EQ(peer_.accepted(), acceptedBefore_);
    }
  }
}

TEST_F(ScreenModelTest, a_start_confirmed_after_the_screen_went_away_starts_nothing) {
  Completer<bool> answer;
  VirtualDisplayScreenInputs inputs;
  inputs.startDeferred = true;
  inputs.startConfirmation = [&] { return answer.future(); };
  auto started = makeModel(inputs).startDeferred();
  // This handle keeps the session readable after the model is gone.
  auto session = session_;
  model_.reset();
  // The answer arrives after the model's destruction, so the suspended start has to finish without
  // using the model. The await below then shows that it does complete, rather than hang.
  answer.complete(true);
  await(started);
  EXPECT_TRUE(session->deferredStart.value());
}

TEST_F(ScreenModelTest, side_notices_become_one_note_each_and_are_cleared) {
  struct Case {
    const char* name;
    std::function<void(VirtualDisplaySession&)> raise;
    std::vector<std::string> notes;
  };
  // The audio rows show how the host's phrase is tidied: " device busy " is trimmed, capitalised
  // and given a full stop, "Device busy." gets no second stop, and a blank phrase leaves the base
  // sentence alone. For a failed wake the host's words are used as they are, with a stock sentence
  // when they are empty.
  const Case cases[] = {
      {"input permission", [](auto& s) { s.inputError.setValue(VdError{"input_permission", "denied"}); },
       {"warn: Input blocked. Allow Vessa Link under System Settings → Privacy & Security → Accessibility on this "
        "host."}},
      {"no input portal", [](auto& s) { s.inputError.setValue(VdError{"input_unavailable", ""}); },
       {"warn: View only: this host's desktop has no remote input portal, so taps and keys can't be sent."}},
      {"device busy with spaces", [](auto& s) { s.audioError.setValue(VdError{"audio", " device busy "}); },
       {"warn: " + kBase + " Device busy."}},
      {"already a sentence", [](auto& s) { s.audioError.setValue(VdError{"audio", "Device busy."}); },
       {"warn: " + kBase + " Device busy."}},
      {"blank message", [](auto& s) { s.audioError.setValue(VdError{"audio", "  \t"}); }, {"warn: " + kBase}},
      {"failed wake without a message", [](auto& s) { s.wakeResult.setValue(VdWakeResult{"", false}); },
       {"warn: Couldn't wake the host display. Try again."}},
      {"failed wake with the host's words", [](auto& s) { s.wakeResult.setValue(VdWakeResult{"Lid closed", false}); },
       {"warn: Lid closed"}},
      {"manual wake answered", [](auto& s) { s.wakeResult.setValue(VdWakeResult{"", true}); },
       {"ok: Wake signal sent to the display"}},
      {"local takeover", [](auto& s) { s.localTakeover.setValue(true); },
       {"warn: Mac unlocked locally. Screen cover is now off."}},
  };
  auto& model = makeModel();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    notes_.clear();
    c.raise(*model.session());
    // Compared right after the value is set, with no loop run between: the model reacts to the
    // session synchronously.
    EXPECT_EQ(notes_, c.notes);
    // All four values are checked in each row, so the one just raised must have been cleared and
    // no other may be left set.
    EXPECT_FALSE(session_->inputError.value().has_value());
    EXPECT_FALSE(session_->audioError.value().has_value());
    EXPECT_FALSE(session_->wakeResult.value().has_value());
    EXPECT_FALSE(session_->localTakeover.value());
  }
  // One model serves the whole table and only the last row raises a takeover, hence exactly one
  // call.
  EXPECT_EQ(coverForcedOff_, 1) << "the takeover turns the frame's cover switch off";
}

TEST_F(ScreenModelTest, only_a_wake_the_user_asked_for_is_confirmed) {
  makeModel();
  acceptOnPeer();
  Json asleep = displaysReply();
  // A sleeping display makes the session send a `wake` of its own accord, which gives a wake that
  // no user asked for.
  asleep["displays"][0]["asleep"] = true;
  peer_.send(asleep);
  ASSERT_TRUE(settle([&] { return peer_.count("wake") == 1; })) << "the session wakes the display by itself";
  peer_.send({{"op", "wake"}, {"ok", true}});
  // Makes sure the wake reply has been handled before the notes are compared; otherwise a wrong
  // confirmation could arrive too late to be seen.
  drain();
  // The first displays also tells, once, that this device plays no sound.
  EXPECT_EQ(notes_, std::vector<std::string>{"warn: Sound could not start on this connection. The picture keeps "
                                             "going. Audio is not supported by this host or device."});
  notes_.clear();

  ASSERT_TRUE(session_->wakeDisplay());
  // The count is two because the session's own wake came first.
  ASSERT_TRUE(settle([&] { return peer_.count("wake") == 2; }));
  peer_.send({{"op", "wake"}, {"ok", true}});
  drain();
  EXPECT_EQ(notes_, std::vector<std::string>{"ok: Wake signal sent to the display"});
}

TEST_F(ScreenModelTest, the_picture_size_reports_an_aspect_only_when_both_sides_are_there) {
  struct Case {
    VdVideoSize size;
    std::optional<double> aspect;
  };
  // The aspect is width over height, so 500 by 1000 gives 0.5. A zero on either side reports
  // nothing, which also keeps a zero height out of the division. Designated initializers follow
  // declaration order, so `h` stands before `w` here.
  const Case cases[] = {{{.h = 1080, .w = 1920}, 1920.0 / 1080}, {{.h = 0, .w = 1920}, std::nullopt},
                        {{.h = 800, .w = 0}, std::nullopt}, {{.h = 1000, .w = 500}, 0.5}};
  auto& model = makeModel();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.w) + "x" + std::to_string(c.size.h));
    aspects_.clear();
    model.session()->videoSize.setValue(c.size);
    if (c.aspect) {
      ASSERT_EQ(aspects_.size(), 1u);
      EXPECT_DOUBLE_EQ(aspects_[0], *c.aspect);
    } else {
      EXPECT_TRUE(aspects_.empty());
    }
  }
}

TEST_F(ScreenModelTest, host_states_that_differ_from_the_frame_switches_are_synced) {
  struct Case {
    const char* name;
    VdHostStates host;
    bool syncs;
  };
  // The frame has quick access on and cover screen off.
  const Case cases[] = {
      {"equal", {.coverScreen = false, .quickAccess = true}, false},
      {"cover screen alone differs", {.coverScreen = true, .quickAccess = true}, true},
      {"quick access differs", {.coverScreen = false, .quickAccess = false}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualDisplayScreenInputs inputs;
    inputs.quickAccess = true;
    inputs.coverScreen = false;
    auto& model = makeModel(inputs);
    // Cleared once the model stands, so that only the host states set on the next line are
    // measured.
    synced_.clear();
    model.session()->hostStates.setValue(c.host);
    if (c.syncs) {
      // The pair is quick access first, then cover screen, the reverse of the order in
      // `VdHostStates`. Both values are passed on even when just one differs: the second row gives
      // {true, true}.
      EXPECT_EQ(synced_, (std::vector<std::pair<bool, bool>>{{c.host.quickAccess, c.host.coverScreen}}));
    } else {
      EXPECT_TRUE(synced_.empty());
    }
  }
}

TEST_F(ScreenModelTest, the_controls_follow_the_mode_and_the_keyboards) {
  struct Case {
    const char* name;
    bool fullScreen;
    bool keyboard;
    bool systemIme;
    VirtualDisplayScreenParts parts;
  };
  // Fields not named in a row keep the struct's defaults, so the empty braces of the last row
  // expect neither the floating pill nor the keyboard bar. The system keyboard changes the parts
  // in full screen but not in a window.
  const Case cases[] = {
      {"windowed", false, false, false, {.windowedStrip = true}},
      {"windowed with the system keyboard", false, false, true, {.windowedStrip = true}},
      {"windowed with the on-screen keyboard", false, true, false, {.imeEnabled = false}},
      {"full screen", true, false, false, {.floatingPill = true}},
      {"full screen with the on-screen keyboard", true, true, false, {.keyboardBar = true, .imeEnabled = false}},
      {"full screen with the system keyboard alone", true, false, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualDisplayScreenInputs inputs;
    inputs.fullScreen = c.fullScreen;
    auto& model = makeModel(inputs);
    keyboardReports_.clear();
    if (c.keyboard) model.toggleKeyboard();
    if (c.systemIme) model.systemImeVisibilityChanged(true);
    EXPECT_EQ(model.parts(), c.parts);
    // No row opens both keyboards, so a row expects one report at most.
    std::vector<bool> reports;
    if (c.keyboard) reports.push_back(true);
    if (c.systemIme) reports.push_back(true);
    EXPECT_EQ(keyboardReports_, reports) << "each opening is reported as a keyboard shown";
  }
}

TEST_F(ScreenModelTest, leaving_full_screen_closes_the_keyboards_and_reports_it_one_frame_later) {
  VirtualDisplayScreenInputs inputs;
  inputs.fullScreen = true;
  auto& model = makeModel(inputs);
  model.toggleKeyboard();
  model.systemImeVisibilityChanged(true);
  // Repeats the state already known, so the total stays at two: one report for the on-screen
  // keyboard and one for the system keyboard.
  model.systemImeVisibilityChanged(true);
  EXPECT_EQ(keyboardReports_, (std::vector<bool>{true, true})) << "an unchanged system keyboard reports nothing";

  inputs.hostId = "here";
  inputs.connection = connection_;
  inputs.fullScreen = false;
  // The keyboards close within this call, but the report waits in `nextFrame_`, so the visible
  // state and the callback disagree until the frame is drawn.
  model.setInputs(inputs, callbacks_);
  EXPECT_FALSE(model.keyboardVisible());
  EXPECT_FALSE(model.systemImeVisible());
  EXPECT_EQ(model.parts(), (VirtualDisplayScreenParts{.windowedStrip = true}));
  EXPECT_EQ(keyboardReports_.size(), 2u) << "not before the frame";
  drawFrame();
  // Two keyboards were closed, yet a single false is reported.
  EXPECT_EQ(keyboardReports_, (std::vector<bool>{true, true, false}));

  // Without a keyboard open, leaving full screen reports nothing.
  inputs.fullScreen = true;
  model.setInputs(inputs, callbacks_);
  inputs.fullScreen = false;
  model.setInputs(inputs, callbacks_);
  drawFrame();
  EXPECT_EQ(keyboardReports_.size(), 3u);
}

TEST_F(ScreenModelTest, the_pill_moves_by_twice_the_drag_share_of_its_area) {
  struct Case {
    DisplayControlsAlignment from;
    double dx, dy, width, height;
    DisplayControlsAlignment to;
  };
  // In the first row x is 0 + 2 * 50 / 200 = 0.5 and y is 1 + 2 * -100 / 400 = 0.5. The second
  // would reach 1.9 and -1.4 and is clamped to 1 and -1. The third has an area of zero size, where
  // there is nothing to divide by, so the alignment stays as it was.
  const Case cases[] = {
      {{0, 1}, 50, -100, 200, 400, {0.5, 0.5}},
      {{0.9, -0.9}, 100, -100, 200, 400, {1, -1}},
      {{0.2, 0.3}, 10, 10, 0, 0, {0.2, 0.3}},
  };
  for (const auto& c : cases) {
    const auto to = draggedControlsAlignment(c.from, c.dx, c.dy, c.width, c.height);
    EXPECT_DOUBLE_EQ(to.x, c.to.x);
    EXPECT_DOUBLE_EQ(to.y, c.to.y);
  }
}

TEST_F(ScreenModelTest, the_lifecycle_pauses_and_resumes_the_stream) {
  struct Case {
    AppLifecycleState state;
    bool pauses;
  };
  const Case cases[] = {{AppLifecycleState::hidden, true},
                        {AppLifecycleState::paused, true},
                        {AppLifecycleState::inactive, false},
                        {AppLifecycleState::detached, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(toString(c.state));
    auto& model = makeModel();
    acceptOnPeer();
    // Taken after the peer has accepted the stream, so a larger number later can only be a new
    // connection.
    const int accepted = peer_.accepted();
    model.lifecycleChanged(c.state);
    if (!c.pauses) {
      // A round trip over the same stream proves it still stands.
      drain();
      EXPECT_FALSE(peer_.ended());
      EXPECT_EQ(peer_.accepted(), accepted);
      continue;
    }
    // The stream has to be seen ending before the resume; the higher count below then stands for a
    // reconnect and not for the first connection.
    EXPECT_TRUE(settle([&] { return peer_.ended(); })) << "paused, the stream closes";
    model.lifecycleChanged(AppLifecycleState::resumed);
    EXPECT_TRUE(settle([&] { return peer_.accepted() > accepted; })) << "resumed, it connects again";
  }
}

TEST_F(ScreenModelTest, the_hosts_requests_reach_the_session_and_its_catalogue_reaches_the_host_state) {
  makeModel();
  acceptOnPeer();
  answerUntilReady();
  // Fixes the starting point: one capture exists, so a second `create` below must come from the
  // changed source.
  ASSERT_EQ(peer_.count("create"), 1u);

  // A close request travels through a provider: the model picks up window 42, the session sends it
  // to the host, and the provider is emptied again.
  container_->read(pendingWindowCloseProvider("here").notifier())->set(42);
  ASSERT_TRUE(settle([&] { return peer_.count("closeWindow") == 1; }));
  EXPECT_EQ(peer_.controlsWith("closeWindow")[0]["id"], 42);
  EXPECT_FALSE(container_->read(pendingWindowCloseProvider("here"))->has_value()) << "the pending close is cleared";

  VdSourcePreference virtualSource;
  virtualSource.mode = "virtual";
  virtualSource.virtualAspect = VdVirtualAspect::sixteenNine;
  // The preference is watched before it is written, and `hostDisplaysProvider` likewise before the
  // peer's reply, so both are being listened to when their values change.
  watched(virtualDisplayPreferenceProvider("here"));
  run(setVirtualDisplayPreference(*container_, "here", virtualSource));
  EXPECT_TRUE(settle([&] { return peer_.count("create") == 2; })) << "a new source is captured";

  watched(hostDisplaysProvider("here"));
  peer_.send(displaysReply({{"capabilities", {"bitrate", "wake"}}}));
  drain();
  const auto* state = container_->read(hostDisplaysProvider("here")).valueOrNull();
  ASSERT_NE(state, nullptr);
  // Follows from "wake" being listed among the capabilities in the reply above.
  EXPECT_TRUE(state->canWake);
  ASSERT_EQ(state->displays.size(), 1u);
  EXPECT_EQ(state->displays[0].name, "Linux display");
}

TEST_F(ScreenModelTest, the_session_starts_from_the_stored_preferences_and_a_missing_display_resets_the_source) {
  DisplayWindowPrefs window;
  window.audioEnabled = false;
  watched(devicePreferencesProvider);
  run(database().setDisplayWindowJson(window.encode()));
  // The session takes its audio setting while the model is built, and the test checks it straight
  // afterwards. Both stored values must therefore have reached their providers before `makeModel`
  // runs.
  ASSERT_TRUE(runUntil([&] { return container_->read(devicePreferencesProvider)->displayWindow.has_value(); }));
  VdSourcePreference gone;
  gone.displayId = 7;
  gone.virtualAspect = VdVirtualAspect::fourThree;
  watched(virtualDisplayPreferenceProvider("here"));
  run(setVirtualDisplayPreference(*container_, "here", gone));
  ASSERT_TRUE(runUntil([&] {
    const auto* stored = container_->read(virtualDisplayPreferenceProvider("here")).valueOrNull();
    return stored != nullptr && *stored == gone;
  }));

  auto& model = makeModel();
  EXPECT_FALSE(model.session()->audioEnabled.value());
  // Host muting was not stored above, so this is its default; only the audio switch comes from the
  // saved window.
  EXPECT_TRUE(model.session()->muteHostAudio.value());
  acceptOnPeer();
  peer_.send(displaysReply());
  // Display 7 is not among the displays the host reports, so the stored source gives up its
  // `displayId`. The 4:3 aspect survives the reset.
  VdSourcePreference mirror;
  mirror.virtualAspect = VdVirtualAspect::fourThree;
  EXPECT_TRUE(settle([&] {
    const auto* stored = container_->read(virtualDisplayPreferenceProvider("here")).valueOrNull();
    return stored != nullptr && *stored == mirror;
  })) << "a mirror of the primary display that keeps only the aspect";
  // Capture still begins after the source was reset, instead of waiting for the display that is
  // gone.
  EXPECT_TRUE(settle([&] { return peer_.count("create") >= 1; }));
}

TEST_F(ScreenModelTest, a_disposed_screen_hears_nothing_more) {
  auto& model = makeModel();
  auto session = model.session();
  // Disposed but not destroyed: the model object still exists while the session's values change,
  // so silence here means that it stopped listening.
  model.dispose();
  session->inputError.setValue(VdError{"input_permission", ""});
  session->videoSize.setValue(VdVideoSize{.h = 10, .w = 10});
  EXPECT_TRUE(notes_.empty());
  EXPECT_TRUE(aspects_.empty());
  EXPECT_TRUE(session->inputError.value().has_value()) << "left for no one";
}

TEST(DisplayAudioErrorText, the_hosts_phrase_ends_in_one_full_stop_of_its_own_script) {
  const auto english = lookupAppLocalizations(AppLocale{"en"});
  const auto japanese = lookupAppLocalizations(AppLocale{"ja"});
  // Taken from the English texts and used for the Japanese case too, where the first sentence is
  // expected in English.
  const std::string muted(english->displaySoundUnavailableStillMuted());
  // The phrase gains a capital and an ASCII full stop in English. In Japanese the known phrase is
  // translated and ends in its own "。", with no "." added behind it.
  EXPECT_EQ(displayAudioErrorText(*english, "device busy"), muted + " Device busy.");
  EXPECT_EQ(displayAudioErrorText(*english, "the host could not start audio capture"),
            muted + " The host could not start audio capture.");
  // Japanese keeps the sound sentence in English and words the host's phrase.
  EXPECT_EQ(displayAudioErrorText(*japanese, "the host could not start audio capture"),
            muted + " ホストが音声キャプチャを開始できませんでした。");
}

}  // namespace
}  // namespace vessa

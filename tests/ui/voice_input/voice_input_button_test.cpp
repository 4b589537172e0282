#include "ui/voice_input/voice_input_button.h"

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/backend_client/supabase_route.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/providers/provider_container.h"
#include "data/preferences/preference_store.h"
#include "l10n/l10n_context.h"
#include "state/app_core/core_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/voice_input/voice_input_services.h"
#include "support/backend_process.h"
#include "support/signed_in_client.h"
#include "support/temp_dir.h"
#include "test_paths.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa {
namespace {

using Delivery = std::pair<std::string, bool>;

// A second of a 440 Hz tone at amplitude 8000, or of silence, paced like a
// microphone.
constexpr char kTone[] =
    "audiotestsrc is-live=true wave=sine freq=440 volume=0.24414 num-buffers=10 samplesperbuffer=1600 "
    "! audio/x-raw,rate=16000";
constexpr char kSilence[] =
    "audiotestsrc is-live=true wave=silence num-buffers=10 samplesperbuffer=1600 ! audio/x-raw,rate=16000";

// A composer's field with the voice button beside it, in a window under the
// overlay stack, over the local backend's scripted speech function.
class VoiceInputButtonWindowTest : public test::GtkTest {
 protected:
  void open(const std::string& source) {
    ASSERT_TRUE(displayReady());
    matchRealWallClock();
    client_ = test::backendClientOf(driver_, backend_, "speaker@example.com");
    auto routes = std::make_shared<SupabaseRouteState>(backend_.url(), backend_.proxyUrl());

    const std::shared_ptr<SupabaseRuntime> runtime = SupabaseRuntime::startedWith(client_);
    const VessaLinkAsrBackend speech{runtime, backend_.url(), backend_.publishableKey(), routes};
    auto recorders = &recorders_;
    const VoiceRecorderFactory recorder = [recorders, source] {
      recorders->push_back(std::make_shared<AddonVoiceRecorder>(source));
      return recorders->back();
    };
    container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        backendClientProvider.overrideWithValue(runtime),
        preferenceStoreProvider.overrideWithValue(std::make_shared<JsonFilePreferenceStore>(dir_ / "prefs.json")),
        voiceRecorderFactoryProvider.overrideWithValue(std::make_shared<const VoiceRecorderFactory>(recorder)),
        vessaLinkAsrBackendProvider.overrideWithValue(std::make_shared<const VessaLinkAsrBackend>(speech))});
    slot_ = container_->read(snackBarSlotProvider);

    overlay_ = std::make_unique<ui::UnifiedOverlay>(*slot_, [] { return theme(); }, "OK");
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    field_ = Gtk::make_managed<Gtk::Entry>();
    field_->set_text("Fix the bug");
    row->pack_start(*field_, Gtk::PACK_EXPAND_WIDGET);
    VoiceInputButtonOptions options;
    options.baseText = [this] { return std::string(field_->get_text()); };
    options.onTranscript = [this](const std::string& text, bool finalText) {
      deliveries_.emplace_back(text, finalText);
      field_->set_text(text);
    };
    button_ = Gtk::make_managed<ui::VoiceInputButton>(*container_, *overlay_, L10nContext().l10n(),
                                                      [] { return theme(); }, std::move(options));
    row->pack_start(*button_, Gtk::PACK_SHRINK);
    overlay_->add(*row);
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(640, 480);
    window_->add(*overlay_);
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return button_->get_window() && button_->get_allocated_width() == 40; }));
  }
  void TearDown() override {
    if (overlay_) overlay_->closeAll();
    window_.reset();
    overlay_.reset();
    container_.reset();
  }
  static AppTheme theme() { return AppTheme::light(0xFF4682B4); }

  // GTK and the loop with the virtual clock following real time: the
  // preference store's writes and the session's bounds wait on the clock.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto movedTo = std::chrono::steady_clock::now();
    return test::pumpGtkUntil(
        done,
        [&] {
          const auto now = std::chrono::steady_clock::now();
          clock().advance(std::chrono::duration_cast<Duration>(now - movedTo));
          movedTo = now;
          runUntilIdle();
        },
        limit);
  }

  void tap(Gtk::Widget& widget) {
    sendPointer(widget.get_window()->gobj(), GDK_BUTTON_PRESS, 20, 20);
    sendPointer(widget.get_window()->gobj(), GDK_BUTTON_RELEASE, 20, 20);
  }
  VoiceInputPhase phase() { return button_->model().face().phase; }
  // The overlay's buttons, in order.
  std::vector<ui::AppActionButton*> actions() {
    std::vector<ui::AppActionButton*> found;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
      if (auto* button = dynamic_cast<ui::AppActionButton*>(&widget)) found.push_back(button);
      if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
        for (auto* child : container->get_children()) walk(*child);
      }
    };
    walk(*overlay_->topPanel());
    return found;
  }
  Gtk::EventBox* linkNamed(const std::string& text) {
    return findWidget<Gtk::EventBox>(*overlay_->topPanel(), [&](Gtk::EventBox& box) {
      auto* label = dynamic_cast<Gtk::Label*>(box.get_child());
      return label != nullptr && label->get_text() == text;
    });
  }
  bool showsText(const std::string& text) {
    return findWidget<Gtk::Label>(*overlay_->topPanel(), [&](Gtk::Label& label) { return label.get_text() == text; });
  }
  bool microphoneOpen() const {
    for (const auto& recorder : recorders_) {
      if (recorder->holdsSource()) return true;
    }
    return false;
  }
  // Taps the button and agrees in the consent dialog it opens.
  void startWithConsent() {
    tap(*button_);
    ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 1; }));
    EXPECT_TRUE(showsText("Allow voice transcription?"));
    EXPECT_TRUE(microphoneOpen() == false && recorders_.empty());
    // The confirm button ends the action row.
    const auto buttons = actions();
    ASSERT_FALSE(buttons.empty());
    buttons.back()->clicked();
    ASSERT_TRUE(pumpUntil([&] { return phase() == VoiceInputPhase::recording; }));
  }

  test::BackendProcess backend_{VESSA_BACKEND_BINARY};
  test::TempDir dir_;
  std::shared_ptr<SupabaseClient> client_;
  std::unique_ptr<ProviderContainer> container_;
  std::shared_ptr<SnackBarSlot> slot_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::unique_ptr<Gtk::Window> window_;
  Gtk::Entry* field_ = nullptr;
  ui::VoiceInputButton* button_ = nullptr;
  std::vector<std::shared_ptr<AddonVoiceRecorder>> recorders_;
  std::vector<Delivery> deliveries_;
};

TEST_F(VoiceInputButtonWindowTest, dictation_appends_the_spoken_words_to_the_field) {
  // The last running text comes with the tenth chunk, the end of the tone.
  std::vector<std::string> partials(9, "now");
  partials.push_back("now please");
  backend_.scriptSpeech(partials, "now please.");
  open(kTone);
  EXPECT_EQ(button_->get_tooltip_text(), "Start voice input");
  EXPECT_FALSE(button_->get_can_focus());
  tap(*button_);
  ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 1; }));
  // The privacy sheet opens over the dialog and leaves it waiting.
  Gtk::EventBox* details = linkNamed("View audio privacy");
  ASSERT_NE(details, nullptr);
  tap(*details);
  ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 2; }));
  EXPECT_TRUE(showsText("Voice input and privacy"));
  EXPECT_NE(linkNamed("Privacy Policy"), nullptr);
  ASSERT_EQ(actions().size(), 1u);
  actions().front()->clicked();
  ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 1; }));
  EXPECT_EQ(phase(), VoiceInputPhase::idle);
  actions().back()->clicked();
  ASSERT_TRUE(pumpUntil([&] { return phase() == VoiceInputPhase::recording; }));
  EXPECT_EQ(button_->get_tooltip_text(), "Voice input is recording. Release to finish; drag up to cancel.");

  ASSERT_TRUE(pumpUntil([&] { return field_->get_text() == "Fix the bug now please"; }));
  tap(*button_);
  ASSERT_TRUE(pumpUntil([&] { return phase() == VoiceInputPhase::idle; }));
  EXPECT_EQ(field_->get_text(), "Fix the bug now please");
  ASSERT_FALSE(deliveries_.empty());
  EXPECT_EQ(deliveries_.back(), Delivery("Fix the bug now please", true));
  EXPECT_FALSE(microphoneOpen());
  EXPECT_EQ(slot_->current(), nullptr);
}

TEST_F(VoiceInputButtonWindowTest, silence_leaves_the_field_as_it_was_and_says_no_speech_was_heard) {
  backend_.scriptSpeech({"now", "now please"}, "now please.");
  open(kSilence);
  startWithConsent();
  tap(*button_);
  ASSERT_TRUE(pumpUntil([&] { return phase() == VoiceInputPhase::idle; }));
  EXPECT_EQ(field_->get_text(), "Fix the bug");
  EXPECT_TRUE(deliveries_.empty());
  ASSERT_NE(slot_->current(), nullptr);
  EXPECT_EQ(slot_->current()->message, "No speech detected. Try again.");
  EXPECT_EQ(slot_->current()->kind, SnackBarKind::warning);
  EXPECT_FALSE(microphoneOpen());
}

}  // namespace
}  // namespace vessa

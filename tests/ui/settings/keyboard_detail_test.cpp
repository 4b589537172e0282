#include "ui/settings/keyboard_detail.h"

#include <gtkmm/eventbox.h>
#include <gtkmm/settings.h>
#include <gtkmm/switch.h>

#include <memory>
#include <string>

#include "state/settings/kb_settings_notifier.h"
#include "state/voice_input/voice_transcription_consent.h"
#include "ui/kit/action_button.h"
#include "ui/settings/settings_rows.h"
#include "../frame/frame_overlay_fixture.h"

namespace vessa {
namespace {

// The keyboard section in the frame's overlay stack over the real settings
// and consent store.
class KeyboardDetailTest : public test::FrameOverlayFixture {
 protected:
  void SetUp() override {
    FrameOverlayFixture::SetUp();
    if (IsSkipped()) return;
    // A switch moves at the end of its slide, on frames this test does not
    // always get; without motion it moves at once.
    Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
  }
  void TearDown() override {
    if (Gtk::Settings::get_default()) Gtk::Settings::get_default()->property_gtk_enable_animations() = true;
    if (overlay_) overlay_->closeAll();
    if (detail_ && overlay_) overlay_->remove();
    detail_.reset();
    FrameOverlayFixture::TearDown();
  }
  void showDetail() {
    overlay_->remove();
    detail_ = std::make_unique<ui::KeyboardDetail>(*context_);
    overlay_->add(*detail_);
    detail_->show();
    ASSERT_TRUE(pumpUntil([&] { return switchOf("keyboard-key-sounds") != nullptr && switchOf("keyboard-key-sounds")->get_mapped(); }));
  }
  Gtk::Switch* switchOf(const std::string& row) {
    return findWidget<Gtk::Switch>(*window_, [&](Gtk::Switch& widget) { return widget.get_name() == row + "-switch"; });
  }
  template <class W>
  W* named(const std::string& name) {
    return findWidget<W>(*window_, [&](W& widget) { return widget.get_name() == name; });
  }
  Gtk::Widget* titleOf(const std::string& row) {
    return findWidget<Gtk::EventBox>(*named<Gtk::Widget>(row));
  }
  KbSettings stored() { return *container_->read(kbSettingsProvider); }

  std::unique_ptr<ui::KeyboardDetail> detail_;
};

TEST_F(KeyboardDetailTest, the_input_languages_show_their_values_and_never_react) {
  showDetail();
  for (const char* row : {"keyboard-chinese", "keyboard-japanese"}) {
    SCOPED_TRACE(row);
    ASSERT_NE(switchOf(row), nullptr);
    EXPECT_FALSE(switchOf(row)->get_sensitive());
    // A click on the row's text as well as on the switch.
    tapWidget(*named<Gtk::Widget>(row));
    tapWidget(*switchOf(row));
    runUntilIdle();
  }
  EXPECT_TRUE(switchOf("keyboard-chinese")->get_active());
  EXPECT_FALSE(switchOf("keyboard-japanese")->get_active());
  EXPECT_TRUE(stored().chineseEnabled);
  EXPECT_FALSE(stored().japaneseEnabled);
}

TEST_F(KeyboardDetailTest, each_feedback_switch_stores_its_own_setting) {
  struct Case {
    const char* row;
    bool KbSettings::*field;
  };
  const Case cases[] = {
      {"keyboard-haptics", &KbSettings::haptics},
      {"keyboard-accents", &KbSettings::longPressAccents},
      {"keyboard-key-sounds", &KbSettings::keySound},
  };
  showDetail();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    auto expected = stored();
    ASSERT_EQ(switchOf(c.row)->get_active(), expected.*c.field);
    EXPECT_TRUE(switchOf(c.row)->get_sensitive());
    tapWidget(*switchOf(c.row));
    expected.*c.field = !(expected.*c.field);
    ASSERT_TRUE(pumpUntil([&] { return stored() == expected; })) << "only its own field changed";
    EXPECT_EQ(switchOf(c.row)->get_active(), expected.*c.field);
    // A click on the row's title moves its switch too.
    tapWidget(*titleOf(c.row));
    expected.*c.field = !(expected.*c.field);
    ASSERT_TRUE(pumpUntil([&] { return stored() == expected; }));
    EXPECT_EQ(switchOf(c.row)->get_active(), expected.*c.field);
  }
}

TEST_F(KeyboardDetailTest, withdrawing_given_consent_says_not_allowed_and_takes_the_button_away) {
  signIn();
  run(container_->read(voiceTranscriptionConsentProvider.notifier())->set(true));
  showDetail();
  auto* row = named<ui::SettingsTapRow>("voice-transcription-consent-setting");
  auto* withdraw = named<ui::AppActionButton>("voice-transcription-consent-withdraw");
  ASSERT_NE(row, nullptr);
  ASSERT_NE(withdraw, nullptr);
  EXPECT_EQ(row->get_accessible()->get_description(),
            std::string("Allowed. Select to see what is sent and who processes it."));
  ASSERT_TRUE(pumpUntil([&] { return withdraw->get_mapped(); }));

  tapWidget(*withdraw);
  ASSERT_TRUE(pumpUntil([&] { return !withdraw->get_visible(); }));
  EXPECT_EQ(row->get_accessible()->get_description(), std::string("Not allowed. You choose before any audio is sent."));
  const bool* stored = container_->read(voiceTranscriptionConsentProvider).valueOrNull();
  ASSERT_NE(stored, nullptr);
  EXPECT_FALSE(*stored);
  EXPECT_EQ(overlay_->routeCount(), 0) << "withdrawing opens nothing";

  // The row itself opens what dictation sends and to whom.
  tapWidget(*row);
  ASSERT_TRUE(panelShown());
  EXPECT_TRUE(says("Voice input and privacy"));
}

}  // namespace
}  // namespace vessa

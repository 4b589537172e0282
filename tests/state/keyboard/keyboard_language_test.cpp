/*
 * Checks how the keyboard takes up the input language stored for the device. start() writes the
 * settings file and the language row, then builds the keyboard with hooks the test controls;
 * frame() plays one build and runs the steps the keyboard put off until after it. The tests then
 * count the requests to the input service and confirm that the stored language is left alone.
 */
#include "state/keyboard/keyboard_language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "database/app_database.h"
#include "services/ime/ime_service.h"
#include "state/app_core/core_providers.h"
#include "state/settings/device_preferences.h"
#include "state/settings/kb_settings_notifier.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

// A keyboard mounted on a computer whose device preferences row names an
// input language, with the keyboard settings an earlier run stored; the
// steps the keyboard runs after a frame are run when the test says.
class KeyboardLanguageTest : public test::LoopTest {
 protected:
  void TearDown() override { stop(); }
  // The keyboard goes first because it was built on the container and the input service. The table
  // test calls this after each case and TearDown calls it again, so it must work when everything
  // is already gone.
  void stop() {
    keyboard_.reset();
    keepRow_.close();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  void start(std::optional<std::string> storedLanguage, const std::string& kbSettingsText = "{}") {
    std::filesystem::create_directories(directory_ / "support");
    Json preferences = Json::object();
    // The settings are stored as a string that itself holds JSON, not as a nested object. The file
    // has to exist before the container is made, which reads it when restoring.
    preferences["kb_settings_v1"] = kbSettingsText;
    std::ofstream(directory_ / "support" / "preferences.json") << toJsonText(preferences);
    container_.emplace(std::vector<ProviderOverride>{test::pathsInsideOverride(directory_)});
    keepRow_ = container_->listen(devicePreferencesRowProvider, [](const auto&, const auto&) {});
    run(container_->read(databaseProvider)->setKeyboardLanguage(storedLanguage));
    // Whether a language is enabled depends on these settings, so they must be restored before the
    // keyboard is built.
    await(container_->read(kbSettingsProvider.notifier())->restored());
    ime_.emplace();
    keyboard_.emplace(*container_, *ime_,
                      KeyboardLanguage::Hooks{
                          .afterFrame = [this](std::function<void()> step) { afterFrame_.push_back(std::move(step)); },
                          .mounted = [this] { return mounted_; },
                          .changed = [this] { ++redraws_; },
                      });
  }
  // The row as the test stored it has reached the keyboard's provider.
  bool rowRead() {
    const auto& row = container_->read(devicePreferencesRowProvider);
    // A loaded state may still hold an empty row, hence the second check.
    return row.hasValue() && *row.valueOrNull();
  }
  // One frame of the keyboard: a build, then what it asked to run after it.
  void frame() {
    keyboard_->build();
    // The steps are taken out of the list before they run, so a step that asks for another one
    // adds it to the next frame instead of changing the list during the loop.
    auto steps = std::move(afterFrame_);
    afterFrame_.clear();
    for (auto& step : steps) step();
    runUntilIdle();
  }
  std::optional<std::string> storedLanguage() {
    return run(container_->read(databaseProvider)->devicePreferencesRow())->keyboardLanguage;
  }

  test::TempDir directory_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription keepRow_;
  std::optional<ImeService> ime_;
  std::optional<KeyboardLanguage> keyboard_;
  std::vector<std::function<void()>> afterFrame_;
  bool mounted_ = true;
  int redraws_ = 0;
};

TEST_F(KeyboardLanguageTest, an_enabled_stored_language_is_tried_once_and_the_keyboard_stays_direct) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::string kbSettings;
    std::size_t preparations;
  };
  const std::vector<Case> cases = {
      {"chinese, enabled by default", "chinese", "{}", 1},
      {"japanese, enabled in the settings", "japanese", R"({"japaneseEnabled": true})", 1},
      {"japanese, off by default", "japanese", "{}", 0},
      {"chinese, switched off", "chinese", R"({"chineseEnabled": false})", 0},
      {"a name that is no language", "klingon", "{}", 0},
      {"no language", std::nullopt, "{}", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the database and settings of the previous case, which would otherwise decide this
    // one; start() creates the directory again.
    std::filesystem::remove_all(directory_.path());
    start(c.stored, c.kbSettings);
    ASSERT_TRUE(runUntil([&] { return rowRead(); }));

    frame();
    // The second frame would raise the count to 2 if the keyboard tried again.
    frame();

    // The attempt counts as made even when the language is off, unknown or missing.
    EXPECT_TRUE(keyboard_->restoreTried());
    EXPECT_EQ(ime_->readyRequests(), c.preparations);
    EXPECT_EQ(ime_->status(), c.preparations ? ImeStatus::unavailable : ImeStatus::idle);
    EXPECT_EQ(keyboard_->active(), std::nullopt) << "no composer: the keyboard types directly";
    EXPECT_EQ(storedLanguage(), c.stored) << "the keyboard never stores its language";
    stop();
  }
}

TEST_F(KeyboardLanguageTest, a_keyboard_taken_off_screen_before_its_frame_prepares_nothing) {
  start("chinese");
  ASSERT_TRUE(runUntil([&] { return rowRead(); }));
  // Changed after the keyboard was built but before its first frame, so the postponed step finds
  // it gone. The attempt is still used up, yet the input service gets no request.
  mounted_ = false;
  frame();
  EXPECT_TRUE(keyboard_->restoreTried());
  EXPECT_EQ(ime_->readyRequests(), 0u);
  EXPECT_EQ(ime_->status(), ImeStatus::idle);
}

}  // namespace
}  // namespace vessa

/*
 * Runs the keyboard settings notifier over a real preference file in a temporary directory, and
 * checks the language queries of the settings record on plain values. A fixture test writes the
 * file, starts a provider container, waits for the restore, changes settings through the notifier
 * and stops the container. A fresh store or a second container over the same file then shows what
 * was saved. The file is written before start, and changes are read back only after stop.
 */
#include "state/settings/kb_settings_notifier.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "data/preferences/preference_store.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {

// GoogleTest finds this by argument-dependent lookup, so it sits in the namespace of KbSettings
// and outside the unnamed one. A failed comparison then prints the record as JSON.
void PrintTo(const KbSettings& settings, std::ostream* out) { *out << toJsonText(settings.toJson()); }

namespace {

// The keyboard settings of one computer whose preference file the test
// writes before the application starts, as an earlier run left it.
class KbSettingsNotifierTest : public test::LoopTest {
 protected:
  // Runs after a failed assertion too. If the test has already stopped, the reset finds an empty
  // optional and does nothing.
  void TearDown() override { stop(); }

  void start() { container_.emplace(std::vector<ProviderOverride>{test::pathsInsideOverride(directory_)}); }
  // The application quits; its writes finish.
  void stop() {
    container_.reset();
    // Without this wait, a write still under way could miss the read that follows stop, or touch
    // the directory while it is being removed.
    runUntil([&] { return loop().externalWork() == 0; });
  }

  std::filesystem::path preferencesFile() const { return directory_ / "support" / "preferences.json"; }
  // The record is stored as a string inside the outer JSON object, not as a nested object. A
  // malformed record such as "{keySound" therefore still leaves a valid preference file.
  void storeText(const std::string& kbSettingsText) {
    std::filesystem::create_directories(preferencesFile().parent_path());
    Json file = Json::object();
    file["kb_settings_v1"] = kbSettingsText;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // start can open the file.
    std::ofstream(preferencesFile()) << toJsonText(file);
  }
  // Valid only between start and stop, because it dereferences the optional container.
  std::shared_ptr<KbSettingsNotifier> notifier() { return container_->read(kbSettingsProvider.notifier()); }
  KbSettings settings() { return *container_->read(kbSettingsProvider); }
  void waitRestored() { await(notifier()->restored()); }
  // What a later run of the application would read.
  std::optional<std::string> storedText() {
    // A separate store reads the file itself, so the result does not depend on what the notifier
    // holds in memory.
    JsonFilePreferenceStore reopened(preferencesFile());
    return run(reopened.getString("kb_settings_v1"));
  }
  std::optional<KbSettings> storedSettings() {
    const auto text = storedText();
    if (!text) return std::nullopt;
    return KbSettings::fromJson(parseJson(*text));
  }

  // Declared before the container so that it is destroyed after it.
  test::TempDir directory_;
  std::optional<ProviderContainer> container_;
};

TEST_F(KbSettingsNotifierTest, the_defaults_show_at_once_and_the_stored_settings_replace_them) {
  const KbSettings defaults;
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    KbSettings expected;
  };
  // Expected values run haptics, key sound, long-press accents, Chinese, Japanese. The defaults
  // are true, false, true, true, false, so storing only the key sound turns just the second value
  // on.
  const std::vector<Case> cases = {
      {"nothing stored", std::nullopt, defaults},
      {"only the key sound", R"({"keySound": true})", {true, true, true, true, false}},
      {"a null keeps the default", R"({"haptics": null, "japaneseEnabled": true})", {true, false, true, true, true}},
      {"every field", R"({"haptics":false,"keySound":true,"longPressAccents":false,"chineseEnabled":false,)"
                      R"("japaneseEnabled":true})",
       {false, true, false, false, true}},
      // One field of the wrong type spoils the whole record, not that field alone.
      {"haptics stored as a word", R"({"haptics": "yes", "keySound": true})", defaults},
      {"text that is not JSON", "{keySound", defaults},
      {"JSON that is no object", "[true]", defaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the file of the previous case, which "nothing stored" would otherwise read.
    std::filesystem::remove_all(directory_.path());
    if (c.stored) storeText(*c.stored);
    test::LogCapture quiet;
    start();
    EXPECT_EQ(settings(), defaults) << "shown before the store answers";
    waitRestored();
    EXPECT_EQ(settings(), c.expected);
    EXPECT_EQ(storedText(), c.stored) << "reading never writes";
    stop();
  }
}

TEST_F(KbSettingsNotifierTest, each_setter_changes_one_field_and_saves_the_whole_record) {
  storeText(R"({"keySound": true, "japaneseEnabled": true})");
  start();
  waitRestored();
  notifier()->setHaptics(false);
  notifier()->setLongPressAccents(false);
  notifier()->setKeySound(false);
  // The store starts with all five fields on and the setters turn three off. Japanese stays on
  // though no setter touched it, and it differs from its default, so a save of only the changed
  // fields would be noticed.
  const KbSettings expected{false, false, false, true, true};
  EXPECT_EQ(settings(), expected);
  stop();
  EXPECT_EQ(storedSettings(), expected);

  // The next run starts from what was saved.
  start();
  waitRestored();
  EXPECT_EQ(settings(), expected);
}

TEST_F(KbSettingsNotifierTest, a_change_made_before_the_stored_settings_arrive_is_kept_over_them) {
  storeText(R"({"keySound": true, "longPressAccents": false})");
  start();
  notifier()->setHaptics(false);
  // True is already the default on show, but the store holds false. The setter must count as a
  // change even when the visible value stays the same, or the restore would bring false back.
  notifier()->setLongPressAccents(true);
  waitRestored();
  // Key sound from the store, the two fields from the setters.
  const KbSettings expected{false, true, true, true, false};
  EXPECT_EQ(settings(), expected);
  stop();
  EXPECT_EQ(storedSettings(), expected);
}

TEST(KbSettings, enabled_languages_are_listed_chinese_before_japanese) {
  struct Case {
    bool chinese, japanese;
    std::vector<ImeLanguage> expected;
  };
  const std::vector<Case> cases = {
      {true, false, {ImeLanguage::chinese}},
      {false, true, {ImeLanguage::japanese}},
      {true, true, {ImeLanguage::chinese, ImeLanguage::japanese}},
      {false, false, {}},
  };
  for (const auto& c : cases) {
    // Both flags are set explicitly because Chinese is on by default and would otherwise appear in
    // the cases that expect it off.
    const auto settings = KbSettings{}.copyWith({.chineseEnabled = c.chinese, .japaneseEnabled = c.japanese});
    EXPECT_EQ(settings.enabledLanguages(), c.expected) << c.chinese << c.japanese;
    EXPECT_EQ(settings.isEnabled(ImeLanguage::chinese), c.chinese);
    EXPECT_EQ(settings.isEnabled(ImeLanguage::japanese), c.japanese);
  }
}

}  // namespace
}  // namespace vessa

/*
 * Runs a ConfigStore over a real JSON preference file in a temporary directory and checks both
 * what its loads return and what lands on disk. Values go in through the store's own saves, or
 * straight through the shared preference store when a test has to plant raw text, and a load then
 * shows how they decode. The file is also parsed separately, so a save and a load that share a
 * mistake cannot hide it. Damaged text has two outcomes: boot snapshots fall back to their
 * defaults, while session defaults and keyboard settings throw an AppError whose kind tells bad
 * JSON from bad content.
 */
#include "data/preferences/config_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/base/errors.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using test::LoopTest;

class ConfigStoreTest : public LoopTest {
 protected:
  fs::path file() const { return dir_ / "preferences.json"; }

  // The preference file as written, read back independently of the stores.
  Json storedValues() const {
    // Each call parses the file afresh, so the result is what has reached the disk by then. Call
    // it only after the run() of a save has returned.
    std::ifstream in(file(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return parseJson(text.str());
  }

  // Members are built in this order: file() needs dir_, and store_ needs preferences_. They go in
  // reverse, so the directory outlives the stores that use it.
  test::TempDir dir_;
  // Held by the fixture as well as by store_, so a raw value planted through it is seen by the
  // next load. Editing the file instead would not do, since a store that has read its file keeps
  // serving from memory.
  std::shared_ptr<PreferenceStore> preferences_ = std::make_shared<JsonFilePreferenceStore>(file());
  ConfigStore store_{preferences_};
};

TEST_F(ConfigStoreTest, absent_keys_load_their_defaults) {
  auto nav = run(store_.loadNavBoot());
  // Pinned by hand, because the comparison with a fresh snapshot below would still pass if the
  // member's default changed.
  EXPECT_EQ(nav.profileSection, "devices");
  EXPECT_FALSE(nav.hadHosts);
  EXPECT_EQ(nav, NavBootSnapshot{});
  EXPECT_EQ(run(store_.loadAppearanceBoot()), AppearanceBootSnapshot{});
  // Loading gives a complete record even when nothing is stored, so only this call can tell that
  // no record exists.
  EXPECT_FALSE(run(store_.hasNewSessionDefaults()));
  // The default record, written out member by member.
  EXPECT_EQ(toJsonText(run(store_.loadNewSessionDefaults()).toJson()),
            R"({"kind":"claude","recentKinds":[],"claudeModel":"","claudeEffort":"","claudePermissionMode":"auto",)"
            R"("claudeProfileId":"","codexModel":"","codexEffort":"","codexSandbox":"","codexApprovalPolicy":"",)"
            R"("codexSearch":false,"codexProfileId":"","grokModel":"grok-4.5","grokEffort":"",)"
            R"("grokPermissionMode":"auto","antigravityModel":"gemini-3.8-flash-high",)"
            R"("antigravityPermissionMode":"accept-edits","piFlavor":"pi","piModel":"","piEffort":"",)"
            R"("ompApprovalMode":"always-ask","piProfileId":"","zaiModel":"glm-5.2","zaiEffort":"",)"
            R"("zaiPermissionMode":"auto","deepseekModel":"deepseek-v4-flash","deepseekEffort":"high",)"
            R"("deepseekSandbox":"","deepseekApprovalPolicy":"","deepseekSearch":false,"terminalName":"",)"
            R"("customName":"","customCommand":""})");
  // The keyboard defaults are a mix of true and false, so a record filled with zeros is not the
  // same as an absent one.
  auto keyboard = run(store_.loadKbSettings());
  EXPECT_TRUE(keyboard.haptics);
  EXPECT_FALSE(keyboard.keySound);
  EXPECT_TRUE(keyboard.longPressAccents);
  EXPECT_TRUE(keyboard.chineseEnabled);
  EXPECT_FALSE(keyboard.japaneseEnabled);
  EXPECT_EQ(run(store_.loadDevicePublicKey()), std::nullopt);
  EXPECT_FALSE(run(store_.loadVoiceKeepEndingPunctuation()));
  EXPECT_TRUE(run(store_.loadEnhancedInputDetectionHosts()).empty());
  EXPECT_EQ(run(store_.loadEnhancedInputDetectionHookVersion()), 0);
  // None of the loads above may write the defaults it returns; the file appears with the first
  // save.
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ConfigStoreTest, each_value_is_stored_under_its_key_in_its_form_and_read_back) {
  NavBootSnapshot nav;
  nav.profileId = "user-1";
  nav.activeProjectId = "project-9";
  nav.hadHosts = true;
  AppearanceBootSnapshot appearance;
  appearance.themeMode = "dark";
  // Above 2147483647, the largest signed 32-bit value, so a save or load that narrowed it to that
  // type would change it.
  appearance.systemAccentLight = 4282811060;
  NewSessionDefaults defaults;
  defaults.kind = NewSessionKind::codex;
  defaults.recentKinds = {NewSessionKind::codex, NewSessionKind::pi};
  defaults.codexModel = "gpt-5.5";
  defaults.codexSearch = true;
  defaults.piFlavor = PiFlavor::omp;
  // Positional, in the order haptics, keySound, longPressAccents, chineseEnabled, japaneseEnabled.
  // All but longPressAccents differ from their defaults, so a load that ignored the file would be
  // noticed.
  KbSettings keyboard{false, true, true, false, true};

  run(store_.saveNavBoot(nav));
  run(store_.saveAppearanceBoot(appearance));
  run(store_.saveNewSessionDefaults(defaults));
  run(store_.saveKbSettings(keyboard));
  // Padded on purpose: the table below expects the stored text without the outer spaces and the
  // newline.
  run(store_.saveDevicePublicKey("  ssh-ed25519 AAAAC3Nza vessalink-device\n"));
  run(store_.saveVoiceKeepEndingPunctuation(true));
  // Given out of order, while the file is expected to hold them sorted: host-a, host-b, local.
  run(store_.saveEnhancedInputDetectionHosts({"host-b", "local", "host-a"}));
  // Takes no argument: the store supplies the version itself. It must read back as 3, against 0
  // when the key is absent.
  run(store_.saveEnhancedInputDetectionHookVersion());

  auto stored = storedValues();
  struct Case {
    const char* key;
    // Records are expected as a JSON string that holds JSON text, not as a nested object. The
    // flag, the host list and the version keep their own JSON types, so the comparison checks the
    // form as well as the value.
    Json expected;
  };
  const Case cases[] = {
      {"nav_boot_v1",
       R"({"profileId":"user-1","activeNavItemKind":null,"activeProjectId":"project-9","profileSection":"devices",)"
       R"("selectedSessionKind":null,"selectedSessionId":null,"projectName":null,"projectHostId":null,)"
       R"("projectPath":null,"hadHosts":true})"},
      {"appearance_boot_v1",
       R"({"themeMode":"dark","uiScaleMode":null,"themeSeed":null,"systemAccentLight":4282811060,)"
       R"("systemAccentDark":null,"appLanguage":null})"},
      {"new_session_defaults_v1", toJsonText(defaults.toJson())},
      {"kb_settings_v1",
       R"({"haptics":false,"keySound":true,"longPressAccents":true,"chineseEnabled":false,"japaneseEnabled":true})"},
      {"device_public_key_v1", "ssh-ed25519 AAAAC3Nza vessalink-device"},
      {"voice_keep_ending_punctuation_v1", true},
      {"enhanced_input_detection_hosts_v1", Json::array({"host-a", "host-b", "local"})},
      {"enhanced_input_detection_hook_version_v1", 3},
  };
  for (const auto& test : cases) {
    ASSERT_TRUE(stored.contains(test.key)) << test.key;
    EXPECT_EQ(stored[test.key], test.expected) << test.key;
  }
  // The loop looks only at the listed keys. Equal sizes, eight saves against eight cases, rule out
  // a stray key.
  EXPECT_EQ(stored.size(), std::size(cases));
  // The table takes its expected record from the same toJson() as the tested type, so it would
  // follow a change there. This literal pins how the kinds are spelled and that their order is
  // kept.
  EXPECT_NE(stored["new_session_defaults_v1"].get<std::string>().find(R"("recentKinds":["codex","pi"])"),
            std::string::npos);

  // A second store with its own memory has to take every value from the file, not from what the
  // saves left in preferences_.
  ConfigStore reopened(std::make_shared<JsonFilePreferenceStore>(file()));
  EXPECT_EQ(run(reopened.loadNavBoot()), nav);
  EXPECT_EQ(run(reopened.loadAppearanceBoot()), appearance);
  EXPECT_EQ(run(reopened.loadNewSessionDefaults()), defaults);
  EXPECT_TRUE(run(reopened.hasNewSessionDefaults()));
  EXPECT_EQ(run(reopened.loadKbSettings()), keyboard);
  EXPECT_EQ(run(reopened.loadDevicePublicKey()), "ssh-ed25519 AAAAC3Nza vessalink-device");
  EXPECT_TRUE(run(reopened.loadVoiceKeepEndingPunctuation()));
  EXPECT_EQ(run(reopened.loadEnhancedInputDetectionHosts()), (std::set<std::string>{"host-a", "host-b", "local"}));
  EXPECT_EQ(run(reopened.loadEnhancedInputDetectionHookVersion()), 3);

  // Clearing must remove the key itself. Writing a default record instead would load the same, but
  // would still count as having defaults.
  run(reopened.clearNewSessionDefaults());
  EXPECT_FALSE(run(reopened.hasNewSessionDefaults()));
  EXPECT_EQ(run(reopened.loadNewSessionDefaults()), NewSessionDefaults{});
  EXPECT_FALSE(storedValues().contains("new_session_defaults_v1"));
}

TEST_F(ConfigStoreTest, blank_device_public_key_reads_as_none) {
  // Planted through preferences_ so that the trimming done by the save does not come first. Text
  // that is blank after trimming counts as no key at all.
  const std::string blanks[] = {"", "   ", " \t\n"};
  for (const auto& blank : blanks) {
    run(preferences_->setString("device_public_key_v1", blank));
    EXPECT_EQ(run(store_.loadDevicePublicKey()), std::nullopt) << '"' << blank << '"';
  }
  // The load trims too: the leading tab and the two trailing spaces go, the spaces between the
  // parts stay.
  run(preferences_->setString("device_public_key_v1", "\tssh-ed25519 KEY comment  "));
  EXPECT_EQ(run(store_.loadDevicePublicKey()), "ssh-ed25519 KEY comment");
}

TEST_F(ConfigStoreTest, damaged_boot_snapshots_decode_to_defaults) {
  // Each text is tried on both snapshots. A wrong type under hadHosts spoils only the navigation
  // record and one under themeMode only the appearance record; for the other snapshot the same
  // text holds just an unfamiliar member, which must also give plain defaults.
  const std::string texts[] = {"", "not json", "[]", R"({"hadHosts":"yes"})", R"({"themeMode":7})"};
  for (const auto& text : texts) {
    run(preferences_->setString("nav_boot_v1", text));
    run(preferences_->setString("appearance_boot_v1", text));
    EXPECT_EQ(run(store_.loadNavBoot()), NavBootSnapshot{}) << text;
    EXPECT_EQ(run(store_.loadAppearanceBoot()), AppearanceBootSnapshot{}) << text;
  }
}

TEST_F(ConfigStoreTest, damaged_defaults_and_keyboard_settings_fail_by_kind) {
  struct Case {
    const char* key;
    std::string text;
    std::string_view kind;
  };
  // The kind depends on how far decoding gets. Text that does not parse, such as {haptics, is
  // "format"; text that parses but has the wrong shape, such as true or a haptics of 1, is
  // "invalid-data". A stored empty string is "format" too, unlike an absent key, which loads the
  // defaults.
  const Case cases[] = {
      {"new_session_defaults_v1", "not json", "format"},
      {"new_session_defaults_v1", "", "format"},
      {"new_session_defaults_v1", "[]", "invalid-data"},
      {"new_session_defaults_v1", R"({"codexSearch":"yes"})", "invalid-data"},
      {"new_session_defaults_v1", R"({"recentKinds":"pi"})", "invalid-data"},
      {"kb_settings_v1", "{haptics", "format"},
      {"kb_settings_v1", "true", "invalid-data"},
      {"kb_settings_v1", R"({"haptics":1})", "invalid-data"},
  };
  for (const auto& test : cases) {
    run(preferences_->setString(test.key, test.text));
    try {
      if (std::string_view(test.key) == "kb_settings_v1") {
        run(store_.loadKbSettings());
      } else {
        run(store_.loadNewSessionDefaults());
      }
      // Reached only when the load returned normally, so a damaged value that is quietly accepted
      // fails the test.
      ADD_FAILURE() << test.key << " " << test.text;
    } catch (const AppError& error) {
      EXPECT_EQ(error.kind(), test.kind) << test.key << " " << test.text;
    }
    run(preferences_->remove(test.key));
  }
}

TEST_F(ConfigStoreTest, merge_legacy_seed_fills_only_empty_texts_and_recent_kinds) {
  // The stored record wins, and the seed fills only what is empty. Kinds, flavors and flags have
  // no empty state, so the seed's codex, omp and true are ignored, and "opus" stays although the
  // seed says "sonnet".
  NewSessionDefaults stored;
  stored.kind = NewSessionKind::claude;
  stored.claudeModel = "opus";
  stored.codexModel = "";
  stored.terminalName = "";
  NewSessionDefaults seed;
  seed.kind = NewSessionKind::codex;
  seed.recentKinds = {NewSessionKind::pi, NewSessionKind::codex};
  seed.claudeModel = "sonnet";
  seed.codexModel = "gpt-5.5";
  seed.codexSearch = true;
  seed.piFlavor = PiFlavor::omp;
  seed.terminalName = "build";
  // The reverse case: stored still has its default grokModel, and an empty seed text must not
  // blank it.
  seed.grokModel = "";

  auto merged = mergeLegacySeed(stored, seed);
  NewSessionDefaults expected = stored;
  expected.recentKinds = seed.recentKinds;
  expected.codexModel = "gpt-5.5";
  expected.terminalName = "build";
  EXPECT_EQ(merged, expected);

  // A list that is not empty is kept whole: zai stays alone and the seed's pi and codex are not
  // appended.
  stored.recentKinds = {NewSessionKind::zai};
  EXPECT_EQ(mergeLegacySeed(stored, seed).recentKinds, std::vector<NewSessionKind>{NewSessionKind::zai});
}

TEST_F(ConfigStoreTest, preference_store_failures_reach_the_caller) {
  // The preference file's directory is a regular file: no write can land.
  std::ofstream(dir_ / "blocked") << "file";
  // Building the store on an unusable path is expected to succeed; the error comes from the save,
  // through run().
  ConfigStore blocked(std::make_shared<JsonFilePreferenceStore>(dir_ / "blocked" / "preferences.json"));
  EXPECT_THROW(run(blocked.saveKbSettings(KbSettings{})), PlatformError);
  EXPECT_THROW(run(blocked.saveEnhancedInputDetectionHookVersion()), PlatformError);
}

}  // namespace
}  // namespace vessa

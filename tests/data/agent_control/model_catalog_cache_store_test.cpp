/*
 * Checks a cache that keeps model catalogs as members of one JSON object, stored as text under a
 * single preference key. Catalogs go in through save() and come back through load(), both driven
 * to completion by the fixture's run(). The tests also read or overwrite the preference text
 * directly, so the stored format is checked apart from the store's own reading of it. Bad text has
 * to load as nothing, and a failed write must not reach the caller.
 */
#include "data/agent_control/model_catalog_cache_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::LoopTest;

// One model has efforts and a default, the other has neither, so a round trip covers both filled
// and absent fields.
ModelCatalogSnapshot liveClaudeCatalog() {
  ModelCatalogSnapshot snapshot;
  snapshot.models = {{"opus", "Opus", {"high", "max"}, "high"}, {"sonnet", "Sonnet", {}, std::nullopt}};
  snapshot.source = ModelCatalogSource::live;
  snapshot.fetchedAt = Instant::parseIso8601("2026-03-01T10:20:30Z");
  return snapshot;
}

ModelCatalogSnapshot catalogOf(std::string model) {
  ModelCatalogSnapshot snapshot;
  snapshot.models = {{model, model, {}, std::nullopt}};
  snapshot.source = ModelCatalogSource::memory;
  return snapshot;
}

class ModelCatalogCacheStoreTest : public LoopTest {
 protected:
  // Reads beneath the store, so a test sees the exact text that a save left behind.
  std::optional<std::string> storedText() { return run(preferences_->getString("model_catalog_cache_v1")); }

  test::TempDir dir_;
  std::shared_ptr<PreferenceStore> preferences_ =
      std::make_shared<JsonFilePreferenceStore>(dir_ / "preferences.json");
  ModelCatalogCacheStore store_{preferences_};
};

TEST_F(ModelCatalogCacheStoreTest, a_saved_catalog_loads_from_disk_with_its_models_and_time) {
  EXPECT_EQ(run(store_.load("local", "claude")), std::nullopt);
  run(store_.save("local", "claude", liveClaudeCatalog()));

  // Comparing whole text fixes the member order, the null for an absent default effort and the
  // milliseconds in the time.
  EXPECT_EQ(storedText(),
            R"({"local|claude":{"models":[{"value":"opus","label":"Opus","efforts":["high","max"],)"
            R"("defaultEffort":"high"},{"value":"sonnet","label":"Sonnet","efforts":[],"defaultEffort":null}],)"
            R"("source":"live","fetchedAt":"2026-03-01T10:20:30.000Z"}})");
  auto loaded = run(store_.load("local", "claude"));
  ASSERT_TRUE(loaded);
  // The text says "live", yet a loaded catalog reports disk as its source, so the expected value
  // is a copy with that one field changed.
  EXPECT_EQ(*loaded, liveClaudeCatalog().copyWith(ModelCatalogSource::disk));
  EXPECT_EQ(run(store_.load("local", "codex")), std::nullopt);
  EXPECT_EQ(run(store_.load("other", "claude")), std::nullopt);
}

TEST_F(ModelCatalogCacheStoreTest, saves_for_other_hosts_and_brands_keep_each_entry) {
  run(store_.save("host-a", "codex", catalogOf("gpt-5.5")));
  run(store_.save("host-b", "codex", catalogOf("gpt-5.4")));
  run(store_.save("host-a", "grok", catalogOf("grok-4.5")));
  // A second save for the same pair replaces the value in place: host-a|codex stays first in the
  // member list although it was written last.
  run(store_.save("host-a", "codex", catalogOf("gpt-5.3-codex-spark")));

  auto cache = parseJson(*storedText());
  std::vector<std::string> members;
  for (const auto& item : cache.items()) members.push_back(item.key());
  EXPECT_EQ(members, (std::vector<std::string>{"host-a|codex", "host-b|codex", "host-a|grok"}));
  EXPECT_EQ(run(store_.load("host-a", "codex"))->models[0].value, "gpt-5.3-codex-spark");
  EXPECT_EQ(run(store_.load("host-b", "codex"))->models[0].value, "gpt-5.4");
  EXPECT_EQ(run(store_.load("host-a", "grok"))->models[0].value, "grok-4.5");
}

TEST_F(ModelCatalogCacheStoreTest, unreadable_entries_load_nothing) {
  struct Case {
    const char* name;
    std::string text;
    // True where the text as a whole is no JSON object, so the next save leaves one entry.
    // Otherwise the members are kept: the third case has two and still has two, because the save
    // replaces local|claude beside local|codex.
    bool nextSaveStartsOver;
  };
  const Case cases[] = {
      {"corrupt text", "{corrupt", true},
      {"not an object", "[1,2]", true},
      {"entry not an object", R"({"local|claude":[],"local|codex":{"models":[]}})", false},
      {"model without a text value", R"({"local|claude":{"models":[{"value":1,"label":"x"}]}})", false},
      {"models not a list", R"({"local|claude":{"models":"opus"}})", false},
  };
  test::LogCapture logs;
  for (const auto& test : cases) {
    run(preferences_->setString("model_catalog_cache_v1", test.text));
    EXPECT_EQ(run(store_.load("local", "claude")), std::nullopt) << test.name;

    run(store_.save("local", "claude", liveClaudeCatalog()));
    auto cache = parseJson(*storedText());
    EXPECT_EQ(cache.size(), test.nextSaveStartsOver ? 1u : parseJson(test.text).size()) << test.name;
    EXPECT_EQ(cache["local|claude"], liveClaudeCatalog().toJson()) << test.name;
  }
}

TEST_F(ModelCatalogCacheStoreTest, unknown_sources_and_times_read_leniently) {
  run(preferences_->setString("model_catalog_cache_v1",
                              R"({"h|pi":{"models":[{"value":"m","label":"M","efforts":["low",3,null]}],)"
                              R"("source":"satellite","fetchedAt":"yesterday"}})"));
  auto loaded = run(store_.load("h", "pi"));
  ASSERT_TRUE(loaded);
  // Of the efforts "low", 3 and null just the text survives, and the missing default effort reads
  // as absent. One odd element does not cost the whole entry.
  EXPECT_TRUE(sameModelOptionFields(loaded->models, {{"m", "M", {"low"}, std::nullopt}}));
  EXPECT_EQ(loaded->source, ModelCatalogSource::disk);
  EXPECT_EQ(loaded->fetchedAt, std::nullopt);
}

TEST_F(ModelCatalogCacheStoreTest, a_store_that_cannot_write_is_survived) {
  // A regular file stands where the preferences path needs a directory, so the write fails
  // whatever the user's permissions are.
  std::ofstream(dir_ / "blocked") << "file";
  ModelCatalogCacheStore blocked(std::make_shared<JsonFilePreferenceStore>(dir_ / "blocked" / "preferences.json"));
  test::LogCapture logs;
  EXPECT_NO_THROW(run(blocked.save("local", "claude", liveClaudeCatalog())));
  EXPECT_EQ(logs.linesContaining("modelCatalogCache: save failed").size(), 1u);
}

}  // namespace
}  // namespace vessa

/*
 * Tests the cache of other machines' semantic keys over a plain map, and the choice between that
 * cache and this machine's own key file. The cache gets its storage as two functions, read and
 * write, so a test can inspect the map directly or supply functions that fail.
 * semanticKeyForMachine joins the two sources by comparing the machine id with the machine's own
 * install id.
 */
#include "services/devices/semantic_key_cache.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "core/base/errors.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::LoopTest;
using Secrets = std::map<std::string, std::string>;

// The secret store as the cache sees it: named texts.
SemanticKeyCache cacheOver(std::shared_ptr<Secrets> secrets) {
  // The captured pointer lives in the lambda object and not in the coroutine frame, so the lambda
  // has to outlive any task it has started.
  auto read = [secrets](std::string name) -> Task<std::optional<std::string>> {
    auto found = secrets->find(name);
    if (found == secrets->end()) co_return std::nullopt;
    co_return found->second;
  };
  auto write = [secrets](std::string name, std::string value) -> Task<void> {
    (*secrets)[name] = std::move(value);
    co_return;
  };
  return SemanticKeyCache(read, write);
}

class SemanticKeyCacheTest : public LoopTest {
 protected:
  std::shared_ptr<Secrets> secrets_ = std::make_shared<Secrets>();
  // Built from secrets_, so it must stay declared after it.
  SemanticKeyCache cache_ = cacheOver(secrets_);
};

TEST_F(SemanticKeyCacheTest, a_machine_key_is_kept_serialised_under_its_store_id) {
  auto key = newSemanticKey(2);
  EXPECT_TRUE(run(cache_.adoptFetchedKey("machine-7", key)));
  // Comparing the whole map shows that exactly one entry was written, named "semantic-key-" plus
  // the machine id.
  EXPECT_EQ(*secrets_, (Secrets{{"semantic-key-machine-7", encodeSemanticKeyJson(key)}}));
  EXPECT_EQ(run(cache_.read("machine-7")), encodeSemanticKeyJson(key));
  EXPECT_EQ(run(cache_.readKey("machine-7")), key);
  EXPECT_EQ(run(cache_.readKey("machine-8")), std::nullopt);
}

TEST_F(SemanticKeyCacheTest, a_fetched_key_replaces_only_a_missing_unreadable_or_older_one) {
  struct Case {
    const char* name;
    std::optional<std::string> cached;
    std::int64_t fetchedVersion;
    // Serves as both the expected return value and the choice of which text must be stored
    // afterwards.
    bool replaced;
  };
  const Case cases[] = {
      {"nothing cached", std::nullopt, 1, true},
      {"unreadable entry", "garbage", 1, true},
      {"older version", encodeSemanticKeyJson(newSemanticKey(2)), 3, true},
      {"same version", encodeSemanticKeyJson(newSemanticKey(3)), 3, false},
      {"newer version", encodeSemanticKeyJson(newSemanticKey(4)), 3, false},
  };
  for (const auto& test : cases) {
    secrets_->clear();
    if (test.cached) (*secrets_)["semantic-key-host"] = *test.cached;
    // Made separately from the cached key. With version 3 on both sides the call returns false and
    // the cached text stays, so an equal version does not count as newer.
    auto fetched = newSemanticKey(test.fetchedVersion);
    EXPECT_EQ(run(cache_.adoptFetchedKey("host", fetched)), test.replaced) << test.name;
    auto stored = secrets_->at("semantic-key-host");
    EXPECT_EQ(stored, test.replaced ? encodeSemanticKeyJson(fetched) : *test.cached) << test.name;
  }
}

TEST_F(SemanticKeyCacheTest, own_machine_uses_the_key_file_and_others_the_cache) {
  test::TempDir home;
  SemanticKeyFile keyFile(home.path().string());
  auto other = newSemanticKey(5);
  (*secrets_)["semantic-key-other"] = encodeSemanticKeyJson(other);

  // The home is still empty, so this call has to create the key file; the read below finds the
  // same key there. The id "local" and the machine's own install id both lead to that file, even
  // though the cache holds no entry for either.
  auto local = run(semanticKeyForMachine("local", "install-self", keyFile, cache_));
  ASSERT_TRUE(local);
  EXPECT_EQ(run(keyFile.read()), local);
  EXPECT_EQ(run(semanticKeyForMachine("install-self", "install-self", keyFile, cache_)), local);
  EXPECT_EQ(run(semanticKeyForMachine("other", "install-self", keyFile, cache_)), other);
  EXPECT_EQ(run(semanticKeyForMachine("unknown", "install-self", keyFile, cache_)), std::nullopt);

  test::LogCapture logs;
  // Without a home the key file cannot give a key. The caller sees only nullopt, and the reason is
  // left in a single log line.
  EXPECT_EQ(run(semanticKeyForMachine("local", "install-self", SemanticKeyFile(std::nullopt), cache_)), std::nullopt);
  EXPECT_EQ(logs.linesContaining("semanticKey: own key unavailable").size(), 1u);
}

TEST_F(SemanticKeyCacheTest, secret_store_failures_reach_the_caller) {
  auto failingRead = [](std::string) -> Task<std::optional<std::string>> {
    throw PlatformError("KeyringLocked", "the keyring is locked");
    // Never reached, but it makes the lambda a coroutine, so the exception travels through the
    // task as it would from a real store.
    co_return std::nullopt;
  };
  auto unusedWrite = [](std::string, std::string) -> Task<void> { co_return; };
  SemanticKeyCache cache(failingRead, unusedWrite);
  EXPECT_THROW(run(cache.readKey("host")), PlatformError);
  // unusedWrite would succeed, so this exception comes from reading the cached entry. An
  // unreadable store must not be taken for an empty one.
  EXPECT_THROW(run(cache.adoptFetchedKey("host", newSemanticKey(1))), PlatformError);
}

}  // namespace
}  // namespace vessa

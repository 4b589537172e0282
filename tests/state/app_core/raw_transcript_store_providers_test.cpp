/*
 * Checks that the raw transcript store, its sweeper and the session retention work on one shared
 * store within a container. The first test plants an old temporary file and moves the clock to see
 * when the sweep removes it. The second opens and closes a session and looks for its pin in the
 * store.
 */
#include "state/app_core/raw_transcript_store_providers.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>

#include "domain/chat/parsing/raw_cache_manifest.h"
#include "state/app_core/core_providers.h"
#include "state/chat/chat_session_retention.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

class RawTranscriptStoreProvidersTest : public test::LoopTest {
 protected:
  std::vector<ProviderOverride> overrides() {
    PathRoots roots;
    roots.applicationSupport = dir_ / "support";
    roots.home = dir_.path();
    // Both roots lie in the temporary directory, so nothing is written to the real home.
    return {pathProviderProvider.overrideWithValue(std::make_shared<const PathProvider>(PathProvider::withRoots(roots)))};
  }

  test::TempDir dir_;
};

TEST_F(RawTranscriptStoreProvidersTest, one_store_in_agent_raw_swept_30_seconds_after_the_sweeper_is_first_read) {
  ProviderContainer container(overrides());
  auto store = container.read(rawTranscriptStoreProvider);
  EXPECT_EQ(container.read(rawTranscriptStoreProvider), store);
  run(store->writeCachedRawAtomic("sessions-v5|host-1", "{}"));
  ASSERT_EQ(store->rawFile("sessions-v5|host-1").parent_path(), dir_ / "support" / "agent_raw");
  // Goes through the provider's store after one write, which gives epoch 1.
  EXPECT_EQ(store->cachedRawEpoch("sessions-v5|host-1"), 1) << "the epoch lives in the shared store";

  // A stale temporary file shows the sweep.
  auto leftover = store->rawFile("sessions-v5|host-1").string() + ".next";
  std::ofstream(leftover) << "partial";
  // Wall time in whole seconds, minus 7200, makes the file two hours old by the test's clock.
  auto stale = clock().wallMicrosSinceEpoch() / 1000000 - 7200;
  // Sets the access time and the modification time to the same old moment.
  struct timeval times[2] = {{stale, 0}, {stale, 0}};
  ASSERT_EQ(::utimes(leftover.c_str(), times), 0);

  // This read starts the 30 seconds, so it has to come after the leftover is in place and before
  // the clock moves.
  auto sweeper = container.read(rawCacheSweeperProvider);
  EXPECT_EQ(container.read(rawCacheSweeperProvider), sweeper);
  advance(seconds(29));
  EXPECT_TRUE(std::filesystem::exists(leftover));
  advance(seconds(1));
  // The removal may need further turns of the loop after the timer fires, so it is waited for.
  EXPECT_TRUE(runUntil([&] { return !std::filesystem::exists(leftover); }, seconds(1)));
  // The finished file next to the leftover must survive the sweep.
  EXPECT_TRUE(std::filesystem::exists(store->rawFile("sessions-v5|host-1")));
}

TEST_F(RawTranscriptStoreProvidersTest, retained_sessions_are_pinned_in_the_store_the_sweeper_sweeps) {
  ProviderContainer container(overrides());
  const ChatSessionKey session{.agent = AgentKind::codex, .filePath = "/home/ada/.codex/r.jsonl", .hostId = "host-1"};
  // Built from the same three fields as the session, so the key must match the one the retention
  // pins.
  const std::string rawKey = chatCacheKey(session.agent, session.filePath, session.hostId);
  auto retention = container.read(chatSessionRetentionProvider);
  retention->open(session);
  EXPECT_TRUE(container.read(rawTranscriptStoreProvider)->pins().contains(rawKey));
  retention->close(session);
  EXPECT_TRUE(container.read(rawTranscriptStoreProvider)->pins().contains(rawKey)) << "closed sessions stay retained";
}

}  // namespace
}  // namespace vessa

/*
 * Runs the model catalog providers against a scripted probe and a fixture host, on a test clock
 * that makes retry times exact. A subscription starts the probe; its list or failure then settles
 * into a snapshot whose source says where the models came from: the live answer, memory, disk or
 * the built-in baseline. Which answer a probe gets depends on call order, so each test fills the
 * queue before it subscribes. The last test checks the retry rule alone, as a table with no host.
 */
#include "state/agent_control/model_catalog.h"

#include <gtest/gtest.h>

#include <deque>
#include <variant>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "domain/agent_control/model_catalog_baseline.h"
#include "state/device_keys/device_key_providers.h"
#include "../agent_cli/sshd_hosts_fixture.h"

namespace vessa {
namespace {

// The hosts' model-list commands are not built yet: the probe answers what
// each test scripts, one answer per call, and a transient failure after.
// Each answer comes `delay` of the test's clock after the call.
class ScriptedModelProbe final : public ModelProbeService {
 public:
  using Answer = std::variant<std::vector<ModelOption>, std::string>;

  Task<std::vector<ModelOption>> probe(AgentBrand, std::string) override {
    // Recorded before the delay, so the offsets measure when calls start, not when they are
    // answered.
    calls.push_back(EventLoop::current().clock().monotonicNow());
    if (delay > Duration::zero()) co_await sleep(delay);
    // Stands when the queue is empty. modelProbeRetryDelay counts this message as transient, so a
    // test that scripts nothing sees a probe that keeps failing.
    Answer answer = std::string("Probe timed out");
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
    if (auto failure = std::get_if<std::string>(&answer)) throw ModelProbeException(*failure);
    co_return std::get<std::vector<ModelOption>>(answer);
  }

  std::deque<Answer> answers;
  std::vector<MonoTime> calls;
  Duration delay{};
};

// What a model sheet shows of a catalog key.
const ProviderFamily<Provider<const ModelCatalogSnapshot>, ModelCatalogKey> shownCatalog(
    "shownCatalog", [](Ref ref, const ModelCatalogKey& key) {
      // The provider holds a pointer, so the tests dereference it to compare snapshots by value.
      return std::make_shared<const ModelCatalogSnapshot>(watchModelCatalog(ref, key));
    });

const std::vector<ModelOption> kLiveModels{{"opus-live", "Opus Live", {"high"}, "high"}};

class ModelCatalogTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    // Assigned ahead of the base SetUp, so the probe is already replaced when the fixture starts
    // up.
    runOverrides_ = {modelProbeServiceProvider.overrideWithValue(probe_)};
    SshdHostsFixture::SetUp();
    // A skip inside the base SetUp returns only from that function, so this one has to stop by
    // itself before it adds a host.
    if (IsSkipped()) return;
    addHost("box");
  }

  // Watches the catalog as a view does until the subscription goes.
  ProviderSubscription watch() {
    return real_->listen(availableModelsProvider(key_), [](const auto&, const auto&) {});
  }
  ModelCatalogSnapshot settled() {
    return await(real_->read(availableModelsProvider(key_).future()));
  }
  std::vector<Duration> callOffsets() const {
    std::vector<Duration> offsets;
    // front() is reached only inside the loop, so a probe never called gives an empty list.
    for (auto at : probe_->calls) offsets.push_back(std::chrono::duration_cast<Duration>(at - probe_->calls.front()));
    return offsets;
  }

  std::shared_ptr<ScriptedModelProbe> probe_ = std::make_shared<ScriptedModelProbe>();
  ModelCatalogKey key_{AgentBrand::claude, "box"};
};

TEST_F(ModelCatalogTest, a_transient_failure_on_a_connected_host_is_retried_three_times_then_rests) {
  // The link comes first because retries need the connected phase.
  handleOf("box");
  auto subscription = watch();
  EXPECT_EQ(settled().source, ModelCatalogSource::baseline);
  advance(minutes(10));
  // The waits of 5, 15 and 60 seconds add up to offsets 5, 20 and 80. Ten minutes leaves ample
  // room for a fifth call to show itself.
  EXPECT_EQ(callOffsets(), (std::vector<Duration>{seconds(0), seconds(5), seconds(20), seconds(80)}));
  // The retry count is removed once the retries are used up.
  EXPECT_FALSE(real_->read(modelProbeAttemptsProvider)->contains(key_));
}

TEST_F(ModelCatalogTest, an_unreachable_host_gives_the_baseline_and_is_probed_again_once_connected) {
  // The first answer serves the probe made without a link, the second the one that follows the
  // connection.
  probe_->answers = {std::string("Host not connected"), kLiveModels};
  auto subscription = watch();
  auto first = settled();
  EXPECT_EQ(first, (ModelCatalogSnapshot{modelCatalogBaseline(AgentBrand::claude), ModelCatalogSource::baseline,
                                          std::nullopt}));
  handleOf("box");
  // The call count is tested first, so settled() is awaited only after the second probe has begun.
  ASSERT_TRUE(runUntil([&] { return probe_->calls.size() == 2 && settled().source == ModelCatalogSource::live; }));
  EXPECT_EQ(settled().models, kLiveModels);
}

TEST_F(ModelCatalogTest, a_live_list_is_kept_in_memory_and_on_disk_for_later_failures) {
  handleOf("box");
  auto store = real_->read(modelCatalogCacheStoreProvider);
  // The second answer is a failure that is not retried, so the fallback below is not replaced by a
  // later probe.
  probe_->answers = {kLiveModels, std::string("No models found")};
  auto subscription = watch();
  auto live = settled();
  EXPECT_EQ(live.source, ModelCatalogSource::live);
  EXPECT_TRUE(live.fetchedAt.has_value());
  // The snapshot can settle before its row is written, so the store is polled until the row is
  // there.
  ASSERT_TRUE(runUntil([&] { return run(store->load("box", "claude")).has_value(); }));
  EXPECT_EQ(run(store->load("box", "claude")), live.copyWith(ModelCatalogSource::disk));

  // Forces a new probe, which takes the scripted failure. Memory and disk both hold the list now,
  // and memory wins.
  real_->invalidate(availableModelsProvider(key_));
  auto remembered = settled();
  EXPECT_EQ(remembered, live.copyWith(ModelCatalogSource::memory));
  EXPECT_EQ(*real_->read(shownCatalog(key_)), remembered);
}

TEST_F(ModelCatalogTest, a_list_stored_by_an_earlier_run_answers_when_the_probe_fails) {
  handleOf("box");
  const ModelCatalogKey codex{AgentBrand::codex, "box"};
  // Saved with source live but read back as disk: the source tells how the list was obtained this
  // time.
  const ModelCatalogSnapshot earlier{kLiveModels, ModelCatalogSource::live, Instant::fromSecondsSinceEpoch(1, true)};
  run(real_->read(modelCatalogCacheStoreProvider)->save("box", "codex", earlier));
  probe_->answers = {std::string("###ERR:not-installed")};
  auto subscription = real_->listen(availableModelsProvider(codex), [](const auto&, const auto&) {});
  EXPECT_EQ(await(real_->read(availableModelsProvider(codex).future())), earlier.copyWith(ModelCatalogSource::disk));
  // A list taken from disk is also put in memory, still marked as disk.
  EXPECT_EQ(real_->read(modelCatalogMemoryProvider)->at(codex).source, ModelCatalogSource::disk);
}

TEST_F(ModelCatalogTest, a_view_shows_memory_else_the_baseline_while_the_probe_runs) {
  handleOf("box");
  probe_->delay = seconds(20);
  probe_->answers = {kLiveModels};
  auto shown = real_->listen(shownCatalog(key_), [](const auto&, const auto&) {});
  // The probe starts once the stored list was looked for, off the loop.
  ASSERT_TRUE(runUntil([&] { return probe_->calls.size() == 1u; }));
  EXPECT_EQ(*real_->read(shownCatalog(key_)),
            (ModelCatalogSnapshot{modelCatalogBaseline(AgentBrand::claude), ModelCatalogSource::baseline, std::nullopt}));

  const ModelCatalogSnapshot seen{{{"opus-seen", "Opus Seen", {}, std::nullopt}}, ModelCatalogSource::live,
                                  Instant::fromSecondsSinceEpoch(1, true)};
  // Five seconds into a 20 second probe, so the entry put in memory is shown while the answer is
  // still pending.
  advance(seconds(5));
  real_->read(modelCatalogMemoryProvider.notifier())->put(key_, seen);
  EXPECT_EQ(*real_->read(shownCatalog(key_)), seen) << "the memory entry is shown as it was stored";

  // 5 + 15 reaches the probe's 20 seconds, and its list replaces the memory entry.
  advance(seconds(15));
  EXPECT_EQ(real_->read(shownCatalog(key_))->models, kLiveModels);
  EXPECT_EQ(real_->read(shownCatalog(key_))->source, ModelCatalogSource::live);
}

TEST(ModelProbeRetryDelay, follows_the_failure_the_phase_and_the_count) {
  struct Case {
    const char* message;
    ConnPhase phase;
    // Retries already made: 0, 1 and 2 select the waits of 5, 15 and 60 seconds, and 3 ends them.
    int retries;
    std::optional<Duration> delay;
  };
  const Case cases[] = {
      {"Probe timed out", ConnPhase::connected, 0, seconds(5)},
      {"Probe timed out", ConnPhase::connected, 1, seconds(15)},
      {"Probe timed out", ConnPhase::connected, 2, seconds(60)},
      {"Probe timed out", ConnPhase::connected, 3, std::nullopt},
      {"Probe timed out", ConnPhase::reconnecting, 0, std::nullopt},
      {"No models found", ConnPhase::connected, 0, std::nullopt},
      {"###ERR:no-token", ConnPhase::connected, 0, std::nullopt},
      {"FormatException: bad", ConnPhase::connected, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(modelProbeRetryDelay(ModelProbeException(c.message), c.phase, c.retries), c.delay)
        << c.message << " " << c.retries;
  }
}

}  // namespace
}  // namespace vessa

/*
 * Exercises the provider container: what it builds, when it rebuilds, who is told and when state
 * is thrown away. Providers are descriptions, while the state they produce belongs to a container,
 * so file-level providers can serve several tests. Builds take dependencies through ref.watch, and
 * a change marks the watchers for a rebuild that shows once the loop has run. Hence the pattern of
 * changing something, calling runUntilIdle() or advance(), and then checking build counts or heard
 * values. Later tests cover futures, streams, retries and failures on the fixture's clock.
 */
#include "core/providers/providers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/async/async.h"
#include "support/log_capture.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

class ProviderTest : public test::LoopTest {};

struct Prefs {
  std::string theme;
  std::string language;
  // Comparison by value lets a newly made but equal state count as no change.
  bool operator==(const Prefs&) const = default;
};

class PrefsNotifier : public Notifier<Prefs> {
 public:
  Prefs build() override { return Prefs{"dark", "en"}; }
  // Each setter copies the current state, changes one field and publishes the copy. Editing the
  // state in place would leave nothing to compare it with.
  void setTheme(std::string theme) {
    auto next = state();
    next.theme = std::move(theme);
    setState(next);
  }
  void setLanguage(std::string language) {
    auto next = state();
    next.language = std::move(language);
    setState(next);
  }
};

const NotifierProvider<PrefsNotifier> prefsProvider("prefs");

TEST_F(ProviderTest, select_wakes_watchers_only_when_the_field_changes) {
  int builds = 0;
  Provider<const std::string> themeLabel("themeLabel", [&](Ref ref) {
    ++builds;
    // The watch is on the selected theme, not on the whole Prefs. A new Prefs with the same theme
    // therefore leaves this provider's value in place.
    return std::make_shared<const std::string>("theme:" + ref.watch(prefsProvider.select([](const auto& p) {
      return p->theme;
    })));
  });
  ProviderContainer container;
  std::vector<std::string> seen;
  // The final true asks for the current value at once, which is why theme:dark is the first entry
  // seen. The subscription must stay in a variable, as its lifetime keeps the listener registered.
  auto subscription = container.listen(themeLabel, [&](const auto&, const auto& next) { seen.push_back(*next); },
                                       true);
  auto notifier = container.read(prefsProvider.notifier());
  notifier->setLanguage("de");
  runUntilIdle();
  EXPECT_EQ(builds, 1) << "a language change must not rebuild a theme watcher";
  notifier->setTheme("light");
  runUntilIdle();
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"theme:dark", "theme:light"}));
}

TEST_F(ProviderTest, equal_state_keeps_identity_and_notifies_nobody) {
  ProviderContainer container;
  int calls = 0;
  auto subscription = container.listen(prefsProvider, [&](const auto&, const auto&) { ++calls; });
  auto before = container.read(prefsProvider);
  // build() already chose dark, so this produces an equal state. The container keeps the old
  // object, and the read below gives back the same one.
  container.read(prefsProvider.notifier())->setTheme("dark");
  EXPECT_EQ(container.read(prefsProvider), before);
  EXPECT_EQ(calls, 0);
}

TEST_F(ProviderTest, dependencies_are_collected_again_at_every_build) {
  // A plain flag the container knows nothing about. Changing it rebuilds nothing by itself, and
  // the effect shows at the next rebuild caused by a watched provider.
  auto useA = std::make_shared<bool>(true);
  NotifierProvider<PrefsNotifier> a("a");
  NotifierProvider<PrefsNotifier> b("b");
  int builds = 0;
  Provider<const std::string> chosen("chosen", [&](Ref ref) {
    ++builds;
    return std::make_shared<const std::string>(*useA ? ref.watch(a)->theme : ref.watch(b)->theme);
  });
  ProviderContainer container;
  auto subscription = container.listen(chosen, [](const auto&, const auto&) {});
  *useA = false;
  container.read(a.notifier())->setTheme("x");  // still watched: rebuild switches to b
  runUntilIdle();
  EXPECT_EQ(builds, 2);
  container.read(a.notifier())->setTheme("y");  // no longer watched
  runUntilIdle();
  EXPECT_EQ(builds, 2);
  container.read(b.notifier())->setTheme("z");
  runUntilIdle();
  EXPECT_EQ(builds, 3);
  EXPECT_EQ(*container.read(chosen), "z");
}

class LanguageLabel : public Notifier<std::string> {
 public:
  std::string build() override {
    ++builds;
    return "language:" + ref().watch(prefsProvider)->language;
  }
  // Counts builds of this one object. It reaches 2 after a dependency change because the rebuild
  // calls build() on the same notifier instead of making a new one.
  int builds = 0;
};

TEST_F(ProviderTest, one_notifier_serves_every_rebuild_and_is_refused_after_disposal) {
  int made = 0;
  NotifierProvider<LanguageLabel> label("label", [&made] {
    ++made;
    return std::make_shared<LanguageLabel>();
  });
  // Declared outside the block so that it outlives the container. Using it after that must fail
  // with StateError and not touch state that is gone.
  std::shared_ptr<LanguageLabel> notifier;
  {
    ProviderContainer container;
    auto subscription = container.listen(label, [](const auto&, const auto&) {});
    notifier = container.read(label.notifier());
    container.read(prefsProvider.notifier())->setLanguage("de");
    runUntilIdle();
    EXPECT_EQ(*container.read(label), "language:de");
    EXPECT_EQ(container.read(label.notifier()), notifier);
    EXPECT_EQ(notifier->builds, 2);
    // Bound to the rebuilt element, not the first one.
    notifier->setState("set by hand");
    EXPECT_EQ(*container.read(label), "set by hand");
  }
  EXPECT_EQ(made, 1);
  EXPECT_THROW(notifier->setState("late"), StateError);
}

TEST_F(ProviderTest, auto_dispose_runs_when_unwatched_and_keep_alive_holds_it) {
  std::vector<std::string> events;
  Provider<int> session(
      "session",
      [&](Ref ref) {
        events.push_back("build");
        ref.onDispose([&] { events.push_back("dispose"); });
        return std::make_shared<int>(1);
      },
      {.autoDispose = true});
  ProviderContainer container;
  {
    auto subscription = container.listen(session, [](const auto&, const auto&) {});
    // Disposal is decided when the loop runs, not at the moment a subscription ends. Here the live
    // subscription holds the provider, while the same call after the block lets it go.
    runUntilIdle();
    EXPECT_TRUE(container.exists(session));
  }
  runUntilIdle();
  EXPECT_FALSE(container.exists(session));
  EXPECT_EQ(events, (std::vector<std::string>{"build", "dispose"}));

  // The link is kept outside the build so that the test can close it later. Until then it holds
  // the provider in place of a subscription.
  KeepAliveLink link;
  Provider<int> held(
      "held",
      [&](Ref ref) {
        link = ref.keepAlive();
        return std::make_shared<int>(2);
      },
      {.autoDispose = true});
  // A plain read leaves no watcher behind. Without the link this provider would be gone after the
  // next idle run.
  container.read(held);
  runUntilIdle();
  EXPECT_TRUE(container.exists(held));
  link.close();
  runUntilIdle();
  EXPECT_FALSE(container.exists(held));
}

TEST_F(ProviderTest, auto_dispose_dependency_lives_while_its_watcher_lives) {
  Provider<int> inner("inner", [](Ref) { return std::make_shared<int>(3); }, {.autoDispose = true});
  Provider<int> outer("outer", [&](Ref ref) { return std::make_shared<int>(*ref.watch(inner) * 2); },
                      {.autoDispose = true});
  ProviderContainer container;
  {
    auto subscription = container.listen(outer, [](const auto&, const auto&) {});
    runUntilIdle();
    // Nobody listens to inner directly: outer's watch alone keeps it. Once the subscription ends,
    // both go within one idle run, the watcher first and then its dependency.
    EXPECT_TRUE(container.exists(inner));
  }
  runUntilIdle();
  EXPECT_FALSE(container.exists(outer));
  EXPECT_FALSE(container.exists(inner));
}

struct HostKey {
  std::string hostId;
  int port = 0;
  bool operator==(const HostKey&) const = default;
  // The hash covers the same fields as the comparison. Equal keys must hash alike, or two equal
  // keys could lead to two family members.
  std::size_t hash() const { return hashValues(hostId, port); }
};

TEST_F(ProviderTest, family_members_are_one_per_equal_key) {
  int builds = 0;
  ProviderFamily<Provider<const std::string>, HostKey> label("label", [&](Ref, const HostKey& key) {
    ++builds;
    return std::make_shared<const std::string>(key.hostId + ":" + std::to_string(key.port));
  });
  ProviderFamily<Provider<const std::string>, std::tuple<std::string, int>> tupleLabel(
      "tupleLabel", [](Ref, const std::tuple<std::string, int>& key) {
        return std::make_shared<const std::string>(std::get<0>(key));
      });
  ProviderContainer container;
  EXPECT_EQ(*container.read(label({"a", 22})), "a:22");
  EXPECT_EQ(*container.read(label({"a", 22})), "a:22");
  EXPECT_EQ(*container.read(label({"a", 23})), "a:23");
  // Three reads but two builds: the second read of port 22 passes a new key equal to the first and
  // finds the existing member.
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(*container.read(tupleLabel({"t", 1})), "t");
  EXPECT_TRUE(container.exists(label({"a", 22})));
  EXPECT_FALSE(container.exists(label({"b", 22})));
}

TEST_F(ProviderTest, overrides_replace_values_and_family_builds) {
  Provider<const std::string> boot("boot", [](Ref) { return std::make_shared<const std::string>("default"); });
  ProviderFamily<Provider<int>, std::string> lengthOf(
      "lengthOf", [](Ref, const std::string& s) { return std::make_shared<int>(static_cast<int>(s.size())); });
  // Overrides belong to this container. The value override replaces boot's build, and the family
  // override applies to whichever key is asked for, so abc gives -1 instead of its length 3. The
  // container made without overrides still sees the default.
  ProviderContainer container({boot.overrideWithValue(std::make_shared<const std::string>("loaded")),
                               lengthOf.overrideWith([](Ref, const std::string&) { return std::make_shared<int>(-1); })});
  EXPECT_EQ(*container.read(boot), "loaded");
  EXPECT_EQ(*container.read(lengthOf("abc")), -1);
  ProviderContainer plain;
  EXPECT_EQ(*plain.read(boot), "default");
}

TEST_F(ProviderTest, future_provider_keeps_previous_value_while_reloading_and_after_error) {
  int round = 0;
  FutureProvider<int> load("load", [&](Ref) -> Task<int> {
    // Copied before the sleep, because round may have moved on by the time the coroutine resumes.
    int mine = ++round;
    co_await sleep(seconds(1));
    if (mine == 3) throw StateError("host unreachable");
    co_return mine * 10;
  });
  ProviderContainer container;
  std::vector<std::string> states;
  // Loading is tested before error, and a value is appended whenever one is present. That makes
  // visible that a reload or a failure still carries the earlier result.
  auto describe = [](const AsyncValue<int>& v) {
    std::string s = v.isLoading() ? "loading" : (v.hasError() ? "error" : "data");
    if (v.hasValue()) s += ":" + std::to_string(v.requireValue());
    return s;
  };
  auto subscription =
      container.listen(load, [&](const auto&, const AsyncValue<int>& next) { states.push_back(describe(next)); },
                       true);
  advance(seconds(1));
  container.invalidate(load);
  // Lets the rebuild start and reach its sleep before the clock moves. Without it the following
  // second could pass before the timer exists.
  runUntilIdle();
  advance(seconds(1));
  container.invalidate(load);
  runUntilIdle();
  advance(seconds(1));
  auto last = container.read(load);
  EXPECT_TRUE(last.hasError());
  EXPECT_EQ(last.requireValue(), 20) << "the previous value survives the error";
  EXPECT_EQ(states, (std::vector<std::string>{"loading", "data:10", "loading:10", "data:20", "loading:20",
                                              "error:20"}));
}

TEST_F(ProviderTest, stale_future_build_does_not_overwrite_a_newer_one) {
  int round = 0;
  FutureProvider<int> load("load", [&](Ref ref) -> Task<int> {
    int mine = ++round;
    // The first build takes five seconds and the second one, so the older build finishes last. Its
    // result of 1 has to be dropped, and its ref must report itself unmounted by then.
    co_await sleep(mine == 1 ? seconds(5) : seconds(1));
    EXPECT_EQ(ref.mounted(), mine != 1);
    co_return mine;
  });
  ProviderContainer container;
  auto subscription = container.listen(load, [](const auto&, const auto&) {});
  container.invalidate(load);
  runUntilIdle();
  advance(seconds(10));
  EXPECT_EQ(container.read(load).requireValue(), 2);
  EXPECT_EQ(await(container.read(load.future())), 2);
}

TEST_F(ProviderTest, stream_provider_follows_events_and_errors_do_not_end_it) {
  StreamController<int> source;
  StreamProvider<int> latest("latest", [&](Ref) { return source.stream(); });
  ProviderContainer container;
  auto subscription = container.listen(latest, [](const auto&, const auto&) {});
  EXPECT_TRUE(container.read(latest).isLoading());
  source.add(1);
  runUntilIdle();
  source.addError(std::make_exception_ptr(FormatError("bad row")));
  runUntilIdle();
  // The error is shown next to the last good value, and the following event clears it. The stream
  // stays subscribed throughout, since an error event does not close it.
  auto afterError = container.read(latest);
  EXPECT_TRUE(afterError.hasError());
  EXPECT_EQ(afterError.requireValue(), 1);
  source.add(2);
  runUntilIdle();
  EXPECT_FALSE(container.read(latest).hasError());
  EXPECT_EQ(container.read(latest).requireValue(), 2);
}

TEST_F(ProviderTest, disposing_the_container_disposes_in_reverse_creation_order) {
  // Has to outlive the container, whose destructor runs the dispose callbacks that write here.
  std::vector<std::string> order;
  Provider<int> first("first", [&](Ref ref) {
    ref.onDispose([&] { order.push_back("first"); });
    return std::make_shared<int>(1);
  });
  Provider<int> second("second", [&](Ref ref) {
    ref.onDispose([&] { order.push_back("second"); });
    return std::make_shared<int>(*ref.watch(first) + 1);
  });
  {
    ProviderContainer container;
    container.read(first);
    container.read(second);
  }
  // second watches first and was created after it. Going backwards means a provider is cleaned up
  // while what it depends on is still there.
  EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
}

TEST_F(ProviderTest, ref_is_unmounted_after_rebuild_and_using_it_fails) {
  std::optional<Ref> kept;
  Provider<int> counter("counter", [&](Ref ref) {
    kept = ref;
    return std::make_shared<int>(1);
  });
  ProviderContainer container;
  container.read(counter);
  // A copy is needed because the next build overwrites kept with its own ref.
  auto firstRef = *kept;
  EXPECT_TRUE(firstRef.mounted());
  container.invalidate(counter);
  // Reading after invalidate() makes the rebuild happen now, and that is what unmounts the first
  // ref.
  container.read(counter);
  EXPECT_FALSE(firstRef.mounted());
  EXPECT_THROW(firstRef.read(counter), StateError);
}

TEST_F(ProviderTest, build_error_is_rethrown_to_readers_and_watchers) {
  test::LogCapture log;
  Provider<int> broken("broken", [](Ref) -> std::shared_ptr<int> { throw InvalidDataError("no row"); });
  Provider<int> dependent("dependent", [&](Ref ref) { return std::make_shared<int>(*ref.watch(broken)); });
  ProviderContainer container;
  EXPECT_THROW(container.read(broken), InvalidDataError);
  // The error passes through the dependent's watch with its type intact, so a reader can catch the
  // original kind even one level away.
  EXPECT_THROW(container.read(dependent), InvalidDataError);
  EXPECT_FALSE(log.linesContaining("provider broken: build failed: Invalid data: no row").empty());
}

// Declared ahead because each lambda names the other provider. The lambdas run at the first read,
// when both objects have been constructed.
extern const Provider<int> cycleB;
const Provider<int> cycleA("cycleA", [](Ref ref) { return std::make_shared<int>(*ref.watch(cycleB)); });
const Provider<int> cycleB("cycleB", [](Ref ref) { return std::make_shared<int>(*ref.watch(cycleA)); });

TEST_F(ProviderTest, circular_dependency_fails_instead_of_recursing) {
  test::LogCapture log;
  ProviderContainer container;
  // Building cycleA watches cycleB, whose build watches cycleA again while that is still being
  // built. The container has to notice this and throw, as following the loop would exhaust the
  // stack.
  EXPECT_THROW(container.read(cycleA), StateError);
}

}  // namespace

// Outside the anonymous namespace: a coroutine frame in a header may not hold
// a type without linkage.
namespace provider_test {
class Hosts : public AsyncNotifier<std::vector<std::string>> {
 public:
  Task<std::vector<std::string>> build() override {
    co_await sleep(milliseconds(50));
    co_return std::vector<std::string>{"local"};
  }
  // Extends the list that is already loaded, so it needs a value to be present. The test awaits
  // the provider's future before calling it.
  void add(std::string host) {
    auto next = state().requireValue();
    next.push_back(std::move(host));
    setData(next);
  }
};
}  // namespace provider_test

namespace {
using provider_test::Hosts;

TEST_F(ProviderTest, async_notifier_loads_then_accepts_new_states) {
  AsyncNotifierProvider<Hosts> hostsProvider("hosts");
  ProviderContainer container;
  auto subscription = container.listen(hostsProvider, [](const auto&, const auto&) {});
  EXPECT_TRUE(container.read(hostsProvider).isLoading());
  // Nothing here advances the clock by hand, so await() itself must move it past the 50 ms sleep
  // in build().
  auto loaded = await(container.read(hostsProvider.future()));
  EXPECT_EQ(loaded, (std::vector<std::string>{"local"}));
  runUntilIdle();
  container.read(hostsProvider.notifier())->add("nas");
  EXPECT_EQ(container.read(hostsProvider).requireValue(), (std::vector<std::string>{"local", "nas"}));
}

TEST_F(ProviderTest, failed_future_is_retried_with_growing_delays_until_it_succeeds) {
  std::vector<MonoTime> attempts;
  FutureProvider<int> flaky("flaky", [&](Ref) -> Task<int> {
    attempts.push_back(now());
    co_await Future<void>::fromValue();
    // The first three attempts fail and the fourth returns 7. The recorded start times then show
    // the wait doubling: 200, 400 and 800 ms.
    if (attempts.size() < 4) throw StateError("host unreachable");
    co_return 7;
  });
  ProviderContainer container;
  auto subscription = container.listen(flaky, [](const auto&, const auto&) {});
  runUntilIdle();
  EXPECT_TRUE(container.read(flaky).isRetrying());
  // The future stands for the eventual result. It stays open across the failed attempts instead of
  // completing with the first error.
  EXPECT_EQ(await(container.read(flaky.future())), 7);
  ASSERT_EQ(attempts.size(), 4u);
  EXPECT_EQ(attempts[1] - attempts[0], milliseconds(200));
  EXPECT_EQ(attempts[2] - attempts[1], milliseconds(400));
  EXPECT_EQ(attempts[3] - attempts[2], milliseconds(800));
  EXPECT_FALSE(container.read(flaky).isRetrying());
}

TEST_F(ProviderTest, an_unwatched_provider_is_retried_for_whoever_awaits_its_future) {
  int attempts = 0;
  FutureProvider<int> flaky("flaky", [&](Ref) -> Task<int> {
    co_await Future<void>::fromValue();
    if (++attempts < 3) throw StateError("not yet");
    co_return attempts;
  });
  ProviderContainer container;
  // There is no listener here. Waiting on the future must be enough to keep the retries going
  // through two failures to the third attempt.
  EXPECT_EQ(await(container.read(flaky.future())), 3);
}

TEST_F(ProviderTest, retry_policy_can_refuse_and_the_error_stands) {
  int attempts = 0;
  FutureProvider<int> listing(
      "listing",
      [&](Ref) -> Task<int> {
        ++attempts;
        co_await Future<void>::fromValue();
        if (attempts == 1) throw InvalidDataError("transient");
        throw FormatError("malformed listing");
      },
      {.retry = [](int, const std::exception_ptr& error) -> std::optional<Duration> {
        if (errorAs<FormatError>(error)) return std::nullopt;
        return milliseconds(300);
      }});
  ProviderContainer container;
  auto subscription = container.listen(listing, [](const auto&, const auto&) {});
  advance(seconds(10));
  EXPECT_EQ(attempts, 2);
  auto state = container.read(listing);
  EXPECT_TRUE(state.hasError());
  EXPECT_FALSE(state.isRetrying());
  // No attempt produced a value, so requireValue() throws the stored error. In the reloading test
  // above an earlier value existed and was returned instead.
  EXPECT_THROW(state.requireValue(), FormatError);
}

TEST_F(ProviderTest, stream_that_ends_on_an_error_is_listened_to_again) {
  int builds = 0;
  StreamProvider<int> feed("feed", [&](Ref) {
    ++builds;
    StreamController<int> controller;
    // Events are queued before the container has had a chance to listen, and the controller is
    // local to this build. The stream must hold them until it is read.
    controller.add(builds);
    // In the first build the error is the last thing before the close, which counts as a failed
    // stream and is retried after 200 ms. The second build closes after a plain value, so a
    // further minute brings no third build.
    if (builds == 1) controller.addError(std::make_exception_ptr(StateError("socket closed")));
    controller.close();
    return controller.stream();
  });
  ProviderContainer container;
  auto subscription = container.listen(feed, [](const auto&, const auto&) {});
  runUntilIdle();
  EXPECT_TRUE(container.read(feed).isRetrying());
  advance(milliseconds(200));
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(container.read(feed).requireValue(), 2);
  advance(seconds(60));
  EXPECT_EQ(builds, 2) << "a stream that ended cleanly is not retried";
}

}  // namespace
}  // namespace vessa

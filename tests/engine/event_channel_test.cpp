/*
 * Exercises a stream of events from a producer on the platform end to a listener on the app end,
 * with both ends on the channel name "events". A listen call posts a request, the producer's
 * handler receives a sink, and what it puts into that sink comes back to the listener's callbacks
 * once the loop runs. The fixture logs both sides separately, so a test can compare what the
 * producer was told with what the listener heard.
 */
#include "engine/event_channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_loop.h"

namespace vessa::engine {
namespace {

// The producer lives on the platform end, the listener on the app end.
class EventChannelTest : public test::EngineLoopTest {
 protected:
  EventChannel producer_{platform(), "events"};
  EventChannel consumer_{app(), "events"};

  // What the producer's handlers saw.
  std::vector<std::string> producerLog_;
  std::shared_ptr<EventSink> sink_;

  // What the listener heard.
  std::vector<Value> events_;
  std::vector<MethodError> errors_;
  int done_ = 0;

  // Installs a producer that accepts each listen and keeps its sink past the handler, so a test
  // can emit at a chosen moment. A later listen overwrites sink_, so a test that needs the old
  // sink copies it first.
  void keepSinks() {
    producer_.setStreamHandler(
        [this](const Value& arguments, std::shared_ptr<EventSink> sink) -> std::optional<MethodError> {
          producerLog_.push_back("listen " + describe(arguments));
          sink_ = std::move(sink);
          return std::nullopt;
        },
        [this](const Value& arguments) -> std::optional<MethodError> {
          producerLog_.push_back("cancel " + describe(arguments));
          return std::nullopt;
        });
  }

  EventSubscription listen(Value arguments = {}) {
    return consumer_.listen(
        std::move(arguments), [this](const Value& event) { events_.push_back(event); },
        [this](const MethodError& error) { errors_.push_back(error); }, [this] { ++done_; });
  }

  static std::string describe(const Value& value) {
    if (const auto* text = value.getIf<std::string>()) return *text;
    return value.isNull() ? "null" : "?";
  }
};

TEST_F(EventChannelTest, events_errors_and_the_end_reach_the_listener_in_order) {
  producer_.setStreamHandler([this](const Value& arguments, std::shared_ptr<EventSink> sink) -> std::optional<MethodError> {
    producerLog_.push_back("listen " + describe(arguments));
    sink->success(1);
    sink->error("hiccup", "transient", ValueMap{{"retry", true}});
    sink->success(2);
    sink->endOfStream();
    // Nothing passes after the end: the listener holds 1 and 2, and this 3 is discarded.
    sink->success(3);
    return std::nullopt;
  });
  EventSubscription subscription = listen("feed");
  runUntilIdle();
  EXPECT_EQ(producerLog_, (std::vector<std::string>{"listen feed"}));
  EXPECT_EQ(events_, (std::vector<Value>{1, 2}));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], (MethodError{"hiccup", "transient", ValueMap{{"retry", true}}}));
  EXPECT_EQ(done_, 1);
  EXPECT_FALSE(subscription.active());
}

TEST_F(EventChannelTest, cancel_tells_the_producer_and_stops_delivery) {
  keepSinks();
  EventSubscription subscription = listen("feed");
  runUntilIdle();
  ASSERT_TRUE(sink_);
  sink_->success("before");
  runUntilIdle();
  // This event is already queued when the subscription is cancelled, yet it must not arrive, so
  // cancelling also has to stop deliveries under way.
  sink_->success("in flight");
  subscription.cancel();
  EXPECT_FALSE(subscription.active());
  runUntilIdle();
  sink_->success("after");
  runUntilIdle();
  EXPECT_EQ(producerLog_, (std::vector<std::string>{"listen feed", "cancel feed"}));
  EXPECT_EQ(events_, (std::vector<Value>{"before"}));
  EXPECT_FALSE(sink_->active());
  EXPECT_EQ(done_, 0);
}

TEST_F(EventChannelTest, dropping_the_subscription_cancels_it) {
  keepSinks();
  {
    EventSubscription subscription = listen("scoped");
    runUntilIdle();
    // Moving hands over the duty to cancel. If both objects cancelled on destruction, the log
    // would hold "cancel scoped" twice.
    EventSubscription moved = std::move(subscription);
    runUntilIdle();
    EXPECT_EQ(producerLog_, (std::vector<std::string>{"listen scoped"}));
  }
  runUntilIdle();
  EXPECT_EQ(producerLog_, (std::vector<std::string>{"listen scoped", "cancel scoped"}));
}

TEST_F(EventChannelTest, a_refused_or_unserved_listen_reaches_on_error) {
  EventSubscription unserved = listen();
  runUntilIdle();
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].code, "not_implemented");
  EXPECT_FALSE(unserved.active());

  producer_.setStreamHandler([](const Value&, std::shared_ptr<EventSink> sink) -> std::optional<MethodError> {
    // The sink exists before the handler decides, so an event can be sent ahead of a refusal; it
    // is dropped and just the error arrives.
    sink->success("must not arrive");
    return MethodError{"forbidden", "not for you", {}};
  });
  EventSubscription refused = listen();
  runUntilIdle();
  ASSERT_EQ(errors_.size(), 2u);
  EXPECT_EQ(errors_[1], (MethodError{"forbidden", "not for you", {}}));
  EXPECT_FALSE(refused.active());
  EXPECT_TRUE(events_.empty());
}

TEST_F(EventChannelTest, listening_again_cancels_the_old_stream_first) {
  keepSinks();
  EventSubscription first = listen("one");
  runUntilIdle();
  std::shared_ptr<EventSink> firstSink = sink_;
  // The first subscription is still held here. The producer hears its cancel before the new
  // listen, and with null arguments, unlike a cancel made through the subscription, which repeats
  // the listen arguments.
  EventSubscription second = listen("two");
  runUntilIdle();
  EXPECT_EQ(producerLog_, (std::vector<std::string>{"listen one", "cancel null", "listen two"}));
  EXPECT_FALSE(firstSink->active());
  ASSERT_TRUE(sink_->active());
  sink_->success("fresh");
  runUntilIdle();
  EXPECT_EQ(events_, (std::vector<Value>{"fresh"}));
}

TEST_F(EventChannelTest, cancel_without_a_stream_and_unknown_methods_are_answered) {
  keepSinks();
  // A plain method channel on the same name reaches the stream's handler: "cancel" with no stream
  // gives an error, "pause" is not implemented, and neither runs the producer's callbacks.
  MethodChannel raw(app(), "events");
  std::vector<MethodResponse> responses;
  raw.invokeMethod("cancel", {}, [&](MethodResponse response) { responses.push_back(std::move(response)); });
  raw.invokeMethod("pause", {}, [&](MethodResponse response) { responses.push_back(std::move(response)); });
  runUntilIdle();
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_TRUE(responses[0].isError());
  EXPECT_TRUE(responses[1].isNotImplemented());
  EXPECT_TRUE(producerLog_.empty());
}

TEST_F(EventChannelTest, a_sink_outliving_the_engine_does_nothing) {
  keepSinks();
  EventSubscription subscription = listen();
  runUntilIdle();
  ASSERT_TRUE(sink_);
  // The fixture shares ownership of the sink, so the sink survives the engine and its calls have
  // nowhere to go.
  engine_.reset();
  sink_->success("nowhere");
  sink_->endOfStream();
  runUntilIdle();
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(done_, 0);
}

}  // namespace
}  // namespace vessa::engine

/*
 * Tests streams from the controller that feeds them to the listener, iterator or transform that
 * takes events out. Unless a controller is synchronous, an event is queued and reaches its
 * listener when the loop runs, so tests add events, run the loop and then compare what arrived.
 * Single-listener streams keep early events, while broadcast streams drop them. Generators and
 * iterators tie the same events to coroutines, where cancelling has to end the producer as well.
 */
#include "core/async/stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/async/async.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

class StreamTest : public test::LoopTest {};

// Turns values, errors and the end of a stream into one list of strings, so a single comparison
// covers both content and order. The callbacks hold this, so a recorder must stay in place while
// its subscription is active; the tests declare it first, which destroys it last.
struct Recorder {
  std::vector<std::string> events;
  StreamSubscription attach(const Stream<int>& stream) {
    return stream.listen([this](const int& v) { events.push_back(std::to_string(v)); },
                         [this](std::exception_ptr e) { events.push_back("error:" + describeError(e)); },
                         [this] { events.push_back("done"); });
  }
};

TEST_F(StreamTest, single_listener_buffers_until_listened_and_errors_do_not_close) {
  StreamController<int> controller;
  // Nobody listens yet, so all four events, the close included, have to wait in order for the
  // listener.
  controller.add(1);
  controller.addError(std::make_exception_ptr(StateError("x")));
  controller.add(2);
  controller.close();
  Recorder recorder;
  auto subscription = recorder.attach(controller.stream());
  EXPECT_TRUE(recorder.events.empty()) << "delivery must not be inline";
  runUntilIdle();
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"1", "error:Bad state: x", "2", "done"}));
}

TEST_F(StreamTest, single_listener_rejects_a_second_listener) {
  StreamController<int> controller;
  auto first = controller.stream().listen([](const int&) {});
  EXPECT_THROW((void)controller.stream().listen([](const int&) {}), StateError);
}

TEST_F(StreamTest, broadcast_drops_events_without_listeners_and_fans_out) {
  auto controller = StreamController<int>::broadcast();
  controller.add(1);
  Recorder a;
  Recorder b;
  auto subA = a.attach(controller.stream());
  auto subB = b.attach(controller.stream());
  controller.add(2);
  // Delivers 2 before b cancels. Without this run the event would still be queued, and cancelling
  // would discard it for b.
  runUntilIdle();
  subB.cancel();
  controller.add(3);
  controller.close();
  runUntilIdle();
  EXPECT_EQ(a.events, (std::vector<std::string>{"2", "3", "done"}));
  EXPECT_EQ(b.events, (std::vector<std::string>{"2"}));
}

TEST_F(StreamTest, cancel_stops_events_already_queued) {
  StreamController<int> controller;
  Recorder recorder;
  auto subscription = recorder.attach(controller.stream());
  controller.add(1);
  subscription.cancel();
  runUntilIdle();
  EXPECT_TRUE(recorder.events.empty());
}

TEST_F(StreamTest, synchronous_controller_delivers_inline) {
  StreamController<int> controller(false, true);
  Recorder recorder;
  auto subscription = recorder.attach(controller.stream());
  controller.add(5);
  // There is no loop run between add and this check, so the callback must have run inside add.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"5"}));
}

TEST_F(StreamTest, on_cancel_runs_when_the_last_listener_leaves) {
  auto controller = StreamController<int>::broadcast();
  int listens = 0;
  int cancels = 0;
  controller.setOnListen([&] { ++listens; });
  controller.setOnCancel([&] { ++cancels; });
  auto a = controller.stream().listen([](const int&) {});
  auto b = controller.stream().listen([](const int&) {});
  a.cancel();
  EXPECT_EQ(cancels, 0);
  b.cancel();
  // Two listeners came but the hook ran once, for the first of them; the cancel hook likewise
  // waited until b, the last, had left.
  EXPECT_EQ(listens, 1);
  EXPECT_EQ(cancels, 1);
}

TEST_F(StreamTest, first_takes_the_first_value_or_fails) {
  StreamController<int> values;
  values.add(4);
  values.add(5);
  EXPECT_EQ(run(values.stream().first()), 4);
  EXPECT_FALSE(values.hasListener()) << "first() cancels after its value";

  StreamController<int> empty;
  empty.close();
  // With no value to give, a closed stream fails the call rather than leaving it waiting.
  EXPECT_THROW(run(empty.stream().first()), StateError);

  StreamController<int> failing;
  failing.addError(std::make_exception_ptr(FormatError("bad")));
  // An error that arrives before any value ends first() with that same error type.
  EXPECT_THROW(run(failing.stream().first()), FormatError);
}

TEST_F(StreamTest, map_and_where_transform_and_report_throwing_transforms) {
  StreamController<int> controller;
  std::vector<std::string> seen;
  auto subscription = controller.stream()
                          .where([](int v) { return v != 2; })
                          .map([](int v) {
                            // A throw inside the transform becomes an error event in place of the
                            // value, and the subscription lives on. So 1 gives "10", 2 is filtered
                            // out before it gets here, 3 gives the error text and 4 still gives
                            // "40".
                            if (v == 3) throw InvalidDataError("three");
                            return std::to_string(v * 10);
                          })
                          .listen([&](const std::string& v) { seen.push_back(v); },
                                  [&](std::exception_ptr e) { seen.push_back(describeError(e)); });
  for (int v : {1, 2, 3, 4}) controller.add(v);
  runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"10", "Invalid data: three", "40"}));
}

TEST_F(StreamTest, generator_runs_on_listen_and_stops_when_cancelled) {
  int produced = 0;
  auto ticks = Stream<int>::generate([&](StreamEmitter<int> out) -> Task<void> {
    while (!out.isStopped()) {
      out.emit(produced++);
      // Passing the stop token lets a cancel end the wait at once. Otherwise the timer would stay
      // pending after the listener had gone, and the check at the end would find it.
      co_await sleep(seconds(1), out.stop());
    }
  });
  runUntilIdle();
  EXPECT_EQ(produced, 0) << "nothing runs before a listener";
  std::vector<int> seen;
  auto subscription = ticks.listen([&](const int& v) { seen.push_back(v); });
  advance(milliseconds(2500));
  // Values come at 0, 1 and 2 s; the fourth would be due at 3 s, after the cancel.
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
  subscription.cancel();
  advance(seconds(10));
  EXPECT_EQ(produced, 3);
  EXPECT_EQ(clock().pendingTimers(), 0u);
}

TEST_F(StreamTest, generator_error_becomes_an_error_event_then_done) {
  auto failing = Stream<int>::generate([](StreamEmitter<int> out) -> Task<void> {
    out.emit(1);
    throw FormatError("broken line");
    // Not reached, but its presence makes the lambda a coroutine, so the throw happens inside the
    // task rather than in the call that creates it.
    co_return;
  });
  Recorder recorder;
  auto subscription = recorder.attach(failing);
  runUntilIdle();
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"1", "error:Format error: broken line", "done"}));
}

TEST_F(StreamTest, iterator_pulls_events_in_order_and_survives_errors) {
  StreamController<int> controller;
  auto consume = [&]() -> Task<std::vector<std::string>> {
    StreamIterator<int> it(controller.stream());
    std::vector<std::string> out;
    while (true) {
      // The try sits inside the loop so that an error event costs one round: moveNext throws
      // "oops", the next call still yields 2, and the close then makes it return false.
      try {
        if (!co_await it.moveNext()) break;
        out.push_back(std::to_string(it.current()));
      } catch (const AppError& error) {
        out.push_back(error.message());
      }
    }
    co_return out;
  };
  auto result = consume().start();
  controller.add(1);
  runUntilIdle();
  controller.addError(std::make_exception_ptr(StateError("oops")));
  controller.add(2);
  advance(seconds(1));
  controller.close();
  EXPECT_EQ(await(result), (std::vector<std::string>{"1", "oops", "2"}));
}

}  // namespace
}  // namespace vessa

/*
 * Tests both directions of a method channel that is driven by tasks. In the first group the
 * application end calls invokeMethod and the platform end answers, so a success, an error or no
 * implementation has to come out of the task as a value or an exception. In the second group the
 * platform end calls and a handler task on the application end produces the answer, with
 * exceptions turned back into error replies. Answers arrive through the loop, so each test runs
 * the loop until its condition holds.
 */
#include "platform/method_channel_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

using engine::MethodCall;
using engine::MethodResponse;
using engine::MethodResult;
using engine::Value;
using engine::ValueList;
using engine::ValueMap;

constexpr const char* channelName = "test.channel";

// Both ends of one channel over a real engine: the application's end is the
// one under test, the platform's end answers or calls it.
class MethodChannelTaskTest : public test::LoopTest {
 protected:
  // Sends from the platform end and waits for the answer.
  MethodResponse callFromPlatform(const std::string& method, Value arguments = {}) {
    // Shared with the callback rather than captured by reference, so an answer that comes after
    // the wait has given up still writes to live memory.
    auto response = std::make_shared<std::optional<MethodResponse>>();
    platform_.invokeMethod(method, std::move(arguments), [response](MethodResponse answer) { *response = answer; });
    EXPECT_TRUE(runUntil([&] { return response->has_value(); }));
    // With no answer in time the caller gets an error response with the code no_answer, so its own
    // checks fail instead of reading an empty optional.
    return response->value_or(MethodResponse::error({"no_answer", "", {}}));
  }

  // Declared before the two channels, so it is destroyed after them; both are built on its
  // messengers.
  engine::Engine engine_;
  engine::MethodChannel app_{engine_.appMessenger(), channelName};
  engine::MethodChannel platform_{engine_.platformMessenger(), channelName};
};

TEST_F(MethodChannelTaskTest, a_success_gives_the_answered_value_and_the_call_carries_its_arguments) {
  std::vector<std::string> calls;
  platform_.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
    calls.push_back(call.method);
    result.success(call.arguments);
  });
  // Mixes text, an integer, a fraction and a null inside nested containers, so a value that loses
  // its type on the way there or back makes the comparison fail.
  const Value arguments(ValueMap{{"name", "vessa"}, {"sizes", ValueList{1, 2.5, Value()}}});
  EXPECT_EQ(run(invokeMethod(app_, "echo", arguments)), arguments);
  EXPECT_EQ(calls, std::vector<std::string>{"echo"});
}

TEST_F(MethodChannelTaskTest, error_and_missing_answers_become_the_matching_exceptions) {
  platform_.setMethodCallHandler([](const MethodCall& call, MethodResult result) {
    if (call.method == "failWithDetails") {
      result.error("busy", "try later", ValueMap{{"retryIn", 5}});
    } else if (call.method == "failWithText") {
      result.error("busy", "try later", "in a minute");
    } else if (call.method == "fail") {
      result.error("busy", "try later");
    } else {
      result.notImplemented();
    }
  });
  // The details reach PlatformError as text: the map {"retryIn": 5} becomes the JSON
  // {"retryIn":5}, a plain string stays without quotes, and absent details become an empty string.
  struct Case {
    const char* method;
    std::string details;
  };
  for (const auto& c : std::vector<Case>{{"failWithDetails", R"({"retryIn":5})"},
                                         {"failWithText", "in a minute"},
                                         {"fail", ""}}) {
    SCOPED_TRACE(c.method);
    try {
      run(invokeMethod(app_, c.method));
      ADD_FAILURE() << "no error";
    } catch (const PlatformError& error) {
      EXPECT_EQ(error.code(), "busy");
      EXPECT_EQ(error.message(), "try later");
      EXPECT_EQ(error.details(), c.details);
    }
  }
  try {
    run(invokeMethod(app_, "missing"));
    ADD_FAILURE() << "no error";
  } catch (const NotImplementedError& error) {
    EXPECT_EQ(error.message(), "No implementation found for method missing on channel test.channel");
  }
  // Nobody listening at all reads the same as a method nobody implements.
  platform_.setMethodCallHandler({});
  EXPECT_THROW(run(invokeMethod(app_, "anything")), NotImplementedError);
}

TEST_F(MethodChannelTaskTest, a_reply_after_the_awaiting_task_was_destroyed_is_dropped) {
  std::vector<MethodResult> held;
  // Keeps the result objects instead of answering, which lets the test choose when each reply is
  // sent.
  platform_.setMethodCallHandler([&](const MethodCall&, MethodResult result) { held.push_back(std::move(result)); });
  {
    // Run the call up to its wait for the reply, then destroy the frame.
    auto task = invokeMethod(app_, "slow");
    // Takes the awaiter by hand in place of a co_await. The no-op coroutine stands as the one to
    // continue afterwards, and resuming the returned handle starts the task's body. The awaiter
    // and the task both end with this block, while the reply is still outstanding.
    auto awaiter = std::move(task).operator co_await();
    awaiter.await_suspend(std::noop_coroutine()).resume();
    runUntil([&] { return held.size() == 1; });
  }
  // The coroutine that waited for this reply is gone, so delivering it must not resume or write to
  // its frame.
  held.front().success("late");
  runUntilIdle();
  // The channel still answers the next call.
  auto next = invokeMethod(app_, "next").start();
  // The first result still sits in the vector, so the second call is the one that brings the size
  // to 2.
  runUntil([&] { return held.size() == 2; });
  held.back().success("on time");
  EXPECT_EQ(await(next), Value("on time"));
}

class MethodCallHandlerTest : public MethodChannelTaskTest {
 protected:
  // Picks an outcome by method name, and a name it does not know ends in the runtime_error. The
  // call is taken by value so that it lives in the coroutine frame, which keeps the reference to
  // its method valid. An exception ends up in the task, not in the code that called respond.
  Task<Value> respond(MethodCall call) {
    const auto& method = call.method;
    if (method == "value") co_return Value(ValueList{call.arguments, "done"});
    if (method == "waits") co_return co_await release_.future();
    if (method == "platform") throw PlatformError("denied", "no access", "needs a seat");
    if (method == "platformBare") throw PlatformError("denied", "no access");
    if (method == "missing") throw NotImplementedError("not here");
    if (method == "state") throw StateError("broken");
    throw std::runtime_error("plain failure");
  }

  // Holds the "waits" call open until a test completes it.
  Completer<Value> release_;
};

TEST_F(MethodCallHandlerTest, the_outcome_of_the_handler_task_is_the_answer) {
  setMethodCallHandler(app_, [this](MethodCall call) { return respond(std::move(call)); });

  auto success = callFromPlatform("value", 7);
  ASSERT_TRUE(success.isSuccess());
  EXPECT_EQ(success.value(), Value(ValueList{7, "done"}));

  struct Case {
    const char* method;
    engine::MethodError expected;
  };
  // A PlatformError keeps its own code, message and details. Other exceptions are sent under the
  // code "error" with their message: "other" matches no branch in respond and so arrives as "plain
  // failure".
  const std::vector<Case> errors = {
      {"platform", {"denied", "no access", "needs a seat"}},
      {"platformBare", {"denied", "no access", {}}},
      {"state", {"error", "broken", {}}},
      {"other", {"error", "plain failure", {}}},
  };
  for (const auto& c : errors) {
    SCOPED_TRACE(c.method);
    auto response = callFromPlatform(c.method);
    ASSERT_TRUE(response.isError());
    EXPECT_EQ(response.error(), c.expected);
  }
  // NotImplementedError is the exception that does not become an error answer.
  EXPECT_TRUE(callFromPlatform("missing").isNotImplemented());
}

TEST_F(MethodCallHandlerTest, an_answer_waits_for_the_task_and_removing_the_handler_stops_answers) {
  setMethodCallHandler(app_, [this](MethodCall call) { return respond(std::move(call)); });
  std::optional<MethodResponse> response;
  platform_.invokeMethod("waits", {}, [&](MethodResponse answer) { response = answer; });
  runUntilIdle();
  // The task is suspended on release_ here, so an answer at this point would have been sent before
  // the outcome was known.
  EXPECT_FALSE(response.has_value());
  release_.complete(Value("released"));
  ASSERT_TRUE(runUntil([&] { return response.has_value(); }));
  EXPECT_EQ(response->value(), Value("released"));

  // An empty handler unregisters the old one, and "value", which respond would answer, is then
  // reported as not implemented.
  setMethodCallHandler(app_, {});
  EXPECT_TRUE(callFromPlatform("value").isNotImplemented());
}

}  // namespace
}  // namespace vessa

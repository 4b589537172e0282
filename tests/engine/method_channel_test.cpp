/*
 * Checks named method calls layered on the raw messenger: a caller invokes a method with a Value,
 * the handler on the other end answers through a MethodResult, and the caller gets a
 * MethodResponse that is a success, an error or not implemented. Several tests put the handler on
 * the app end and let call() invoke from the platform end and run the loop. Others hold the pieces
 * themselves to control when an answer, a channel or the engine goes away.
 */
#include "engine/method_channel.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_loop.h"

namespace vessa::engine {
namespace {

using test::bytesOf;

class MethodChannelTest : public test::EngineLoopTest {
 protected:
  // Invokes on the platform end and runs the loop until the answer is in.
  MethodResponse call(const std::string& channel, const std::string& method, Value arguments = {}) {
    MethodChannel caller(platform(), channel);
    std::optional<MethodResponse> response;
    caller.invokeMethod(method, std::move(arguments), [&](MethodResponse answer) { response = std::move(answer); });
    runUntilIdle();
    EXPECT_TRUE(response.has_value());
    // The expectation above does not end the test, so a missing answer falls back to a
    // recognisable error instead of reading an empty optional.
    return response.value_or(MethodResponse::error({"no_response", "", {}}));
  }
};

TEST_F(MethodChannelTest, each_kind_of_answer_reaches_the_caller) {
  enum class Kind { success, error, notImplemented };
  struct Case {
    const char* name;
    std::function<void(MethodResult&)> answer;
    Kind kind;
    Value value;
    MethodError error;
  };
  const Case cases[] = {
      {"success", [](MethodResult& result) { result.success(ValueList{1, "two"}); }, Kind::success,
       ValueList{1, "two"}, {}},
      {"success without a value", [](MethodResult& result) { result.success(); }, Kind::success, Value(), {}},
      {"error with details",
       [](MethodResult& result) { result.error("denied", "not allowed", ValueMap{{"who", "x"}}); }, Kind::error,
       {}, {"denied", "not allowed", ValueMap{{"who", "x"}}}},
      {"error with only a code", [](MethodResult& result) { result.error("denied"); }, Kind::error, {},
       {"denied", "", {}}},
      {"not implemented", [](MethodResult& result) { result.notImplemented(); }, Kind::notImplemented, {}, {}},
      {"dropped unanswered", [](MethodResult&) {}, Kind::notImplemented, {}, {}},
  };
  MethodChannel handler(app(), "answers");
  for (const auto& c : cases) {
    // Each round replaces the previous handler. Capturing the case by reference works because
    // call() drains the loop before the next round begins.
    handler.setMethodCallHandler([&](const MethodCall&, MethodResult result) { c.answer(result); });
    const MethodResponse response = call("answers", "ask");
    switch (c.kind) {
      case Kind::success:
        ASSERT_TRUE(response.isSuccess()) << c.name;
        EXPECT_EQ(response.value(), c.value) << c.name;
        break;
      case Kind::error:
        ASSERT_TRUE(response.isError()) << c.name;
        EXPECT_EQ(response.error(), c.error) << c.name;
        break;
      case Kind::notImplemented:
        EXPECT_TRUE(response.isNotImplemented()) << c.name;
        break;
    }
  }
}

TEST_F(MethodChannelTest, the_handler_sees_the_call_and_a_copy_of_the_arguments) {
  MethodChannel handler(app(), "files");
  std::vector<std::string> methods;
  std::vector<Value> arguments;
  handler.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
    methods.push_back(call.method);
    arguments.push_back(call.arguments);
    result.success();
  });
  MethodChannel caller(platform(), "files");
  Value sent = ValueMap{{"path", "/tmp/a"}, {"sizes", ValueList{1, 2}}};
  caller.invokeMethod("open", sent);
  // Changes the original after the call is queued, once at the top level and once in the nested
  // list. The handler must still see "/tmp/a" and the sizes 1 and 2, so the arguments cannot share
  // storage with the caller's value.
  sent.get<ValueMap>().insert("path", "/etc/changed");
  sent.get<ValueMap>().find("sizes")->get<ValueList>().push_back(3);
  caller.invokeMethod("close");
  runUntilIdle();
  EXPECT_EQ(methods, (std::vector<std::string>{"open", "close"}));
  ASSERT_EQ(arguments.size(), 2u);
  EXPECT_EQ(arguments[0], Value(ValueMap{{"path", "/tmp/a"}, {"sizes", ValueList{1, 2}}}));
  EXPECT_TRUE(arguments[1].isNull());
}

TEST_F(MethodChannelTest, the_answer_is_posted_not_delivered_inside_the_answer_call) {
  MethodChannel handler(app(), "posted");
  bool answered = false;
  bool answeredInsideSuccess = false;
  handler.setMethodCallHandler([&](const MethodCall&, MethodResult result) {
    result.success(1);
    // Takes a snapshot right after answering, while the handler is still running; it stays false
    // because the caller's callback waits for a later turn of the loop.
    answeredInsideSuccess = answered;
  });
  MethodChannel caller(platform(), "posted");
  caller.invokeMethod("go", {}, [&](MethodResponse) { answered = true; });
  EXPECT_FALSE(answered);
  runUntilIdle();
  EXPECT_TRUE(answered);
  EXPECT_FALSE(answeredInsideSuccess);
}

TEST_F(MethodChannelTest, a_channel_without_a_handler_is_not_implemented) {
  EXPECT_TRUE(call("nobody.listens", "anything").isNotImplemented());
  MethodChannel handler(app(), "removed");
  handler.setMethodCallHandler([](const MethodCall&, MethodResult result) { result.success(); });
  // An empty handler unregisters, after which the channel behaves like the name above that never
  // had one.
  handler.setMethodCallHandler({});
  EXPECT_TRUE(call("removed", "anything").isNotImplemented());
}

TEST_F(MethodChannelTest, only_the_first_answer_counts) {
  MethodChannel handler(app(), "twice");
  handler.setMethodCallHandler([](const MethodCall&, MethodResult result) {
    result.success("first");
    // Both later answers are ignored and each one logs a warning, hence the count of 2.
    result.error("late");
    result.success("later");
  });
  const MethodResponse response = call("twice", "go");
  ASSERT_TRUE(response.isSuccess());
  EXPECT_EQ(response.value(), Value("first"));
  EXPECT_EQ(warnings_.lines().size(), 2u);
}

TEST_F(MethodChannelTest, undecodable_calls_and_replies_become_decode_errors) {
  // A raw peer sending garbage as a call...
  MethodChannel handler(app(), "garbled");
  int handled = 0;
  handler.setMethodCallHandler([&](const MethodCall&, MethodResult result) {
    ++handled;
    result.success();
  });
  std::optional<MethodResponse> answer;
  platform().send("garbled", Bytes{0x07, 0x09}, [&](std::optional<Bytes> reply) {
    // The message bypassed the method layer on this end, so the reply is raw bytes and has to be
    // decoded by hand. It must be present: the receiving channel answers garbage with an error
    // envelope, not with silence.
    answer = StandardMethodCodec::instance().decodeEnvelope(reply.value());
  });
  runUntilIdle();
  EXPECT_EQ(handled, 0);
  ASSERT_TRUE(answer && answer->isError());
  EXPECT_EQ(answer->error().code, "decode_error");
  EXPECT_EQ(warnings_.lines().size(), 1u);

  // ...and a raw peer answering a call with garbage.
  app().setMessageHandler("garbage.reply", [](Bytes, ReplyHandle reply) { reply.send(Bytes{0x00, 0x03, 0x01}); });
  // This time the caller's side fails to decode, and the failure is reported to the callback as an
  // error response.
  const MethodResponse response = call("garbage.reply", "go");
  ASSERT_TRUE(response.isError());
  EXPECT_EQ(response.error().code, "decode_error");
}

TEST_F(MethodChannelTest, a_destroyed_caller_still_hears_its_answers) {
  MethodChannel handler(app(), "slow");
  std::optional<MethodResult> pending;
  // Moves the result out so that the call stays open after the handler returns; dropping it here
  // would answer as not implemented.
  handler.setMethodCallHandler([&](const MethodCall&, MethodResult result) { pending.emplace(std::move(result)); });
  std::optional<MethodResponse> response;
  {
    MethodChannel caller(platform(), "slow");
    caller.invokeMethod("wait", {}, [&](MethodResponse answer) { response = std::move(answer); });
    runUntilIdle();
  }
  ASSERT_TRUE(pending.has_value());
  // The calling channel is already destroyed, so the response callback must not depend on the
  // channel object being alive.
  pending->success("late but delivered");
  runUntilIdle();
  ASSERT_TRUE(response && response->isSuccess());
  EXPECT_EQ(response->value(), Value("late but delivered"));
}

TEST_F(MethodChannelTest, destroying_a_channel_removes_only_its_own_handler) {
  {
    MethodChannel gone(app(), "owner");
    gone.setMethodCallHandler([](const MethodCall&, MethodResult result) { result.success("gone"); });
  }
  EXPECT_TRUE(call("owner", "who").isNotImplemented());

  MethodChannel successor(app(), "owner");
  {
    MethodChannel predecessor(app(), "owner");
    predecessor.setMethodCallHandler([](const MethodCall&, MethodResult result) { result.success("predecessor"); });
    // Takes the name over while the predecessor still exists. When the predecessor is destroyed at
    // the end of this scope, its handler is no longer the registered one, so it must leave this
    // one alone.
    successor.setMethodCallHandler([](const MethodCall&, MethodResult result) { result.success("successor"); });
  }
  const MethodResponse response = call("owner", "who");
  ASSERT_TRUE(response.isSuccess());
  EXPECT_EQ(response.value(), Value("successor"));
}

TEST_F(MethodChannelTest, a_channel_outliving_its_engine_does_nothing) {
  MethodChannel handler(app(), "orphan");
  handler.setMethodCallHandler([](const MethodCall&, MethodResult result) { result.success(); });
  MethodChannel caller(platform(), "orphan");
  int responses = 0;
  caller.invokeMethod("queued", {}, [&](MethodResponse) { ++responses; });
  // One call is queued before the engine goes and one is made after; neither callback runs, and
  // clearing the handler on the surviving channel has no effect either.
  engine_.reset();
  caller.invokeMethod("after", {}, [&](MethodResponse) { ++responses; });
  handler.setMethodCallHandler({});
  runUntilIdle();
  EXPECT_EQ(responses, 0);
}

TEST_F(MethodChannelTest, both_ends_serve_and_call_on_one_name) {
  MethodChannel platformSide(platform(), "duplex");
  MethodChannel appSide(app(), "duplex");
  // Two handlers share the name without clashing because each end keeps its own: "down" from the
  // platform is answered by the app, "up" from the app by the platform.
  platformSide.setMethodCallHandler([](const MethodCall& call, MethodResult result) { result.success("platform " + call.method); });
  appSide.setMethodCallHandler([](const MethodCall& call, MethodResult result) { result.success("app " + call.method); });
  std::vector<Value> answers;
  platformSide.invokeMethod("down", {}, [&](MethodResponse response) { answers.push_back(response.value()); });
  appSide.invokeMethod("up", {}, [&](MethodResponse response) { answers.push_back(response.value()); });
  runUntilIdle();
  EXPECT_EQ(answers, (std::vector<Value>{"app down", "platform up"}));
}

}  // namespace
}  // namespace vessa::engine

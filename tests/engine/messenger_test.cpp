/*
 * Pins down how raw byte messages travel between the platform end and the app end of one engine. A
 * send queues a delivery, the loop runs the handler registered on the opposite end, and the
 * handler's ReplyHandle queues the answer back to the sender's callback. Tests can therefore act,
 * check that nothing has happened yet, run the loop and check again. Several tests destroy the
 * engine at awkward points to show that queued work and surviving handles stay quiet.
 */
#include "engine/messenger.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_loop.h"

namespace vessa::engine {
namespace {

using test::bytesOf;

class MessengerTest : public test::EngineLoopTest {};

std::string textOf(const std::optional<Bytes>& reply) {
  return reply ? std::string(reply->begin(), reply->end()) : std::string("<none>");
}

TEST_F(MessengerTest, delivery_and_reply_are_posted_never_run_inline) {
  std::vector<std::string> events;
  app().setMessageHandler("ping", [&](Bytes message, ReplyHandle reply) {
    events.push_back("handled " + textOf(message));
    reply.send(bytesOf("pong"));
    // Logged before "reply pong" because send() queues the answer and returns to the handler.
    events.push_back("answered");
  });
  platform().send("ping", bytesOf("hello"), [&](std::optional<Bytes> reply) { events.push_back("reply " + textOf(reply)); });
  EXPECT_TRUE(events.empty());
  runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"handled hello", "answered", "reply pong"}));
}

TEST_F(MessengerTest, messages_arrive_in_send_order_and_replies_in_reply_order) {
  std::vector<std::string> handled;
  std::vector<ReplyHandle> held;
  app().setMessageHandler("queue", [&](Bytes message, ReplyHandle reply) {
    handled.push_back(textOf(message));
    // Moving the handles out of the handler leaves all four requests open, so they can be answered
    // later in another order.
    held.push_back(std::move(reply));
  });
  std::vector<std::string> replies;
  for (const char* text : {"1", "2", "3", "4"}) {
    platform().send("queue", bytesOf(text), [&, text](std::optional<Bytes> reply) {
      replies.push_back(std::string(text) + ":" + textOf(reply));
    });
  }
  runUntilIdle();
  EXPECT_EQ(handled, (std::vector<std::string>{"1", "2", "3", "4"}));
  ASSERT_EQ(held.size(), 4u);
  // Answering in the order 3, 1, 4, 2 shows that replies follow the answers, not the requests, and
  // that each still finds its own callback.
  held[2].send(bytesOf("c"));
  held[0].send(bytesOf("a"));
  held[3].send(bytesOf("d"));
  held[1].send(bytesOf("b"));
  EXPECT_TRUE(replies.empty());
  runUntilIdle();
  EXPECT_EQ(replies, (std::vector<std::string>{"3:c", "1:a", "4:d", "2:b"}));
}

TEST_F(MessengerTest, nobody_answering_is_a_posted_empty_reply) {
  struct Case {
    const char* name;
    BinaryHandler handler;
  };
  const Case cases[] = {
      {"no handler on the channel", {}},
      {"handler drops its reply", [](Bytes, ReplyHandle) {}},
      {"handler moves its reply away and drops it", [](Bytes, ReplyHandle reply) { ReplyHandle moved = std::move(reply); }},
  };
  for (const auto& c : cases) {
    app().setMessageHandler("silent", c.handler);
    int calls = 0;
    // Starts with a value so that the nullopt expected below has to come from the callback.
    std::optional<Bytes> received = bytesOf("unset");
    platform().send("silent", bytesOf("x"), [&](std::optional<Bytes> reply) {
      ++calls;
      received = std::move(reply);
    });
    EXPECT_EQ(calls, 0) << c.name;
    runUntilIdle();
    EXPECT_EQ(calls, 1) << c.name;
    EXPECT_EQ(received, std::nullopt) << c.name;
  }
}

TEST_F(MessengerTest, a_second_answer_is_ignored_with_a_warning) {
  app().setMessageHandler("twice", [](Bytes, ReplyHandle reply) {
    reply.send(bytesOf("first"));
    reply.send(bytesOf("second"));
  });
  std::vector<std::string> replies;
  platform().send("twice", {}, [&](std::optional<Bytes> reply) { replies.push_back(textOf(reply)); });
  runUntilIdle();
  EXPECT_EQ(replies, (std::vector<std::string>{"first"}));
  EXPECT_EQ(warnings_.lines().size(), 1u);
}

TEST_F(MessengerTest, each_end_hears_only_what_the_other_end_sends) {
  std::vector<std::string> heard;
  platform().setMessageHandler("both", [&](Bytes message, ReplyHandle) { heard.push_back("platform got " + textOf(message)); });
  app().setMessageHandler("both", [&](Bytes message, ReplyHandle) { heard.push_back("app got " + textOf(message)); });
  // Both ends have a handler under this name, so a message looped back to its sender would show up
  // in the log.
  platform().send("both", bytesOf("down"));
  app().send("both", bytesOf("up"));
  runUntilIdle();
  EXPECT_EQ(heard, (std::vector<std::string>{"app got down", "platform got up"}));
}

TEST_F(MessengerTest, handlers_are_replaced_and_removed) {
  std::vector<std::string> heard;
  app().setMessageHandler("swap", [&](Bytes, ReplyHandle reply) { reply.send(bytesOf("old")); });
  app().setMessageHandler("swap", [&](Bytes, ReplyHandle reply) { reply.send(bytesOf("new")); });
  platform().send("swap", {}, [&](std::optional<Bytes> reply) { heard.push_back(textOf(reply)); });
  runUntilIdle();
  app().setMessageHandler("swap", {});
  platform().send("swap", {}, [&](std::optional<Bytes> reply) { heard.push_back(textOf(reply)); });
  runUntilIdle();
  EXPECT_EQ(heard, (std::vector<std::string>{"new", "<none>"}));
}

TEST_F(MessengerTest, removal_by_token_spares_a_successor) {
  const std::uint64_t first = app().setMessageHandler("owned", [](Bytes, ReplyHandle reply) { reply.send(bytesOf("1")); });
  const std::uint64_t second = app().setMessageHandler("owned", [](Bytes, ReplyHandle reply) { reply.send(bytesOf("2")); });
  EXPECT_NE(first, second);
  // The first token went stale when the second handler replaced it, so this removal must leave the
  // second in place, and "2" still answers.
  app().removeMessageHandler("owned", first);
  std::vector<std::string> heard;
  platform().send("owned", {}, [&](std::optional<Bytes> reply) { heard.push_back(textOf(reply)); });
  runUntilIdle();
  app().removeMessageHandler("owned", second);
  platform().send("owned", {}, [&](std::optional<Bytes> reply) { heard.push_back(textOf(reply)); });
  runUntilIdle();
  EXPECT_EQ(heard, (std::vector<std::string>{"2", "<none>"}));
}

TEST_F(MessengerTest, a_handler_may_remove_itself_while_it_runs) {
  int calls = 0;
  app().setMessageHandler("once", [&](Bytes, ReplyHandle reply) {
    ++calls;
    // Removes the handler in the middle of its own run, so the running callable has to outlive its
    // registration. The second message was queued earlier but finds no handler, which shows that
    // the lookup happens at delivery rather than at send.
    app().setMessageHandler("once", {});
    reply.send(bytesOf("done"));
  });
  std::vector<std::string> heard;
  platform().send("once", {}, [&](std::optional<Bytes> reply) { heard.push_back(textOf(reply)); });
  platform().send("once", {}, [&](std::optional<Bytes> reply) { heard.push_back(textOf(reply)); });
  runUntilIdle();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(heard, (std::vector<std::string>{"done", "<none>"}));
}

TEST_F(MessengerTest, destroying_the_engine_drops_queued_deliveries_and_replies) {
  int handled = 0;
  int replies = 0;
  std::optional<ReplyHandle> kept;
  app().setMessageHandler("late", [&](Bytes, ReplyHandle reply) {
    ++handled;
    kept.emplace(std::move(reply));
  });
  platform().send("late", {}, [&](std::optional<Bytes>) { ++replies; });
  runUntilIdle();
  ASSERT_EQ(handled, 1);
  kept->send(bytesOf("queued but never delivered"));
  platform().send("late", {}, [&](std::optional<Bytes>) { ++replies; });
  platform().send("nobody", {}, [&](std::optional<Bytes>) { ++replies; });
  // Three items are pending here: the held reply, a second delivery and a message to a channel
  // with no handler. Destroying the engine drops them all, without even the empty reply an
  // unanswered message normally gets.
  engine_.reset();
  runUntilIdle();
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(replies, 0);
}

TEST_F(MessengerTest, a_reply_handle_outliving_the_engine_is_harmless) {
  std::optional<ReplyHandle> kept;
  int replies = 0;
  app().setMessageHandler("keep", [&](Bytes, ReplyHandle reply) { kept.emplace(std::move(reply)); });
  platform().send("keep", {}, [&](std::optional<Bytes>) { ++replies; });
  runUntilIdle();
  engine_.reset();
  // The handle is used and then destroyed after its engine is gone; neither step reaches the
  // sender's callback.
  kept->send(bytesOf("too late"));
  kept.reset();
  runUntilIdle();
  EXPECT_EQ(replies, 0);
}

TEST_F(MessengerTest, a_handler_may_destroy_the_engine) {
  int handled = 0;
  app().setMessageHandler("quit", [&](Bytes, ReplyHandle) {
    ++handled;
    // Destroys the engine from inside one of its own deliveries. The second message is still
    // queued then and is dropped, so handled stays at 1.
    engine_.reset();
  });
  platform().send("quit", {});
  platform().send("quit", {});
  runUntilIdle();
  EXPECT_EQ(handled, 1);
}

TEST_F(MessengerTest, sending_from_another_thread_is_refused) {
  int handled = 0;
  app().setMessageHandler("threads", [&](Bytes, ReplyHandle) { ++handled; });
  // Joining first means the refusal and its warning are complete before the main thread runs the
  // loop and reads the collected lines.
  std::thread([this] { platform().send("threads", {}); }).join();
  runUntilIdle();
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(warnings_.lines().size(), 1u);
}

}  // namespace
}  // namespace vessa::engine

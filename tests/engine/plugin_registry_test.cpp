/*
 * Covers the per-plugin registrars an engine hands out: asking by name yields a registrar, whose
 * messenger sits on the platform end and whose destroy callbacks run while the engine shuts down.
 */
#include "engine/plugin_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_loop.h"

namespace vessa::engine {
namespace {

using test::bytesOf;

class PluginRegistryTest : public test::EngineLoopTest {};

TEST_F(PluginRegistryTest, registrars_are_unique_per_name_and_listed_in_order) {
  PluginRegistry& plugins = engine().plugins();
  PluginRegistrar& window = plugins.registrarFor("window");
  plugins.registrarFor("clipboard");
  // A repeated name returns the same registrar with one warning and adds no second entry to
  // names().
  PluginRegistrar& again = plugins.registrarFor("window");
  EXPECT_EQ(&again, &window);
  EXPECT_EQ(warnings_.lines().size(), 1u);
  EXPECT_EQ(plugins.names(), (std::vector<std::string>{"window", "clipboard"}));
  EXPECT_TRUE(plugins.has("clipboard"));
  EXPECT_FALSE(plugins.has("tray"));
  EXPECT_EQ(window.name(), "window");
}

TEST_F(PluginRegistryTest, a_plugin_talks_on_the_platform_end) {
  PluginRegistrar& registrar = engine().plugins().registrarFor("echo");
  registrar.messenger().setMessageHandler("echo", [](Bytes message, ReplyHandle reply) { reply.send(std::move(message)); });
  std::optional<Bytes> answer;
  // Sent from the app end, because a handler on the platform end hears only that side.
  app().send("echo", bytesOf("hi"), [&](std::optional<Bytes> reply) { answer = std::move(reply); });
  runUntilIdle();
  EXPECT_EQ(answer, bytesOf("hi"));
}

TEST_F(PluginRegistryTest, destroy_callbacks_run_last_added_first_with_the_channels_still_open) {
  std::vector<std::string> order;
  PluginRegistrar& first = engine().plugins().registrarFor("first");
  PluginRegistrar& second = engine().plugins().registrarFor("second");
  first.addDestroyCallback([&] { order.push_back("first a"); });
  second.addDestroyCallback([&] { order.push_back("second"); });
  // The order is reversed across the whole registry, not per plugin: added as first a, second,
  // first b, they run as first b, second, first a. The messenger reference is captured now and
  // used during shutdown.
  first.addDestroyCallback([&, &messenger = first.messenger()] {
    // Tearing down may still touch the messenger.
    messenger.setMessageHandler("first", {});
    order.push_back("first b");
  });
  engine_.reset();
  EXPECT_EQ(order, (std::vector<std::string>{"first b", "second", "first a"}));
}

}  // namespace
}  // namespace vessa::engine

/*
 * Gives engine tests a fixture that owns a private GLib main context and an engine built on it, so
 * queued work moves only when a test calls runUntilIdle(). A log handler for the "vessa-engine"
 * domain gathers warnings and criticals into a list that tests can count.
 */
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/messenger.h"

namespace vessa::engine::test {

// Collects what the engine warns about instead of printing it.
class EngineWarnings {
 public:
  EngineWarnings() {
    handlerId_ = g_log_set_handler("vessa-engine",
                                   static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
                                   &EngineWarnings::collect, this);
  }
  ~EngineWarnings() { g_log_remove_handler("vessa-engine", handlerId_); }
  // The log handler holds this object's address, and a copy would carry the same handler id and
  // remove it twice.
  EngineWarnings(const EngineWarnings&) = delete;
  EngineWarnings& operator=(const EngineWarnings&) = delete;

  const std::vector<std::string>& lines() const { return lines_; }

 private:
  static void collect(const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
    static_cast<EngineWarnings*>(self)->lines_.emplace_back(message);
  }

  guint handlerId_ = 0;
  std::vector<std::string> lines_;
};

// An engine on a private main context that the test iterates by hand, so
// "not yet delivered" is observable between iterations.
class EngineLoopTest : public ::testing::Test {
 protected:
  EngineLoopTest() : context_(g_main_context_new()), engine_(std::make_unique<Engine>(context_)) {}
  ~EngineLoopTest() override {
    // The engine goes first, while its context is still referenced. The loop then drains whatever
    // teardown left queued, before this fixture's reference is released.
    engine_.reset();
    runUntilIdle();
    g_main_context_unref(context_);
  }

  void runUntilIdle() {
    while (g_main_context_iteration(context_, FALSE)) {
    }
  }

  Engine& engine() { return *engine_; }
  BinaryMessenger& platform() { return engine_->platformMessenger(); }
  BinaryMessenger& app() { return engine_->appMessenger(); }

  GMainContext* context_;
  std::unique_ptr<Engine> engine_;
  EngineWarnings warnings_;
};

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace vessa::engine::test

/*
 * Keeps one process-wide engine pointer, which must be bound before appMessenger is called.
 */
#include "platform/engine_binding.h"

#include "core/errors.h"
#include "engine/messenger.h"

namespace vessa {
namespace {

engine::Engine*& bound() {
  static engine::Engine* current = nullptr;
  return current;
}

}  // namespace

// The pointer is borrowed, not owned; null unbinds it.
void bindEngine(engine::Engine* engine) { bound() = engine; }

bool engineBound() { return bound() != nullptr; }

engine::BinaryMessenger& appMessenger() {
  if (bound() == nullptr) throw StateError("the engine is not started");
  return bound()->appMessenger();
}

}  // namespace vessa

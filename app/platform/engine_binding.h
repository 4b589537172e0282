#pragma once

namespace vessa::engine {
class BinaryMessenger;
class Engine;
}  // namespace vessa::engine

namespace vessa {

// The engine the executable started this library with; channels of the
// application are made on its application end. Main thread only.
void bindEngine(engine::Engine* engine);
bool engineBound();
// StateError when no engine is bound.
engine::BinaryMessenger& appMessenger();

}  // namespace vessa

#pragma once

// The peer-to-peer QUIC route's transport. No native QUIC library ships in
// this build: starting the runtime fails with its own text, and no machine's
// QUIC candidate arises without a verified descriptor.

#include <memory>

#include "core/async/task.h"

namespace vessa {

class IrohTransport {
 public:
  virtual ~IrohTransport() = default;
};

// Starts the native runtime once; fails while there is none.
Task<void> ensureIrohRuntime();
// A transport over the started runtime; fails while there is none.
Task<std::shared_ptr<IrohTransport>> createIrohTransport();

inline constexpr char kIrohRuntimeMissing[] = "The peer-to-peer route is not available in this build";

}  // namespace vessa

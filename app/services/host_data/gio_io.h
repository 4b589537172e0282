#pragma once

#include <cstddef>
#include <string>

#include "core/async/future.h"
#include "core/memory/gobject_ptr.h"

typedef struct _GInputStream GInputStream;
typedef struct _GOutputStream GOutputStream;
typedef struct _GCancellable GCancellable;

namespace vessa {

// One read of at most `limit` bytes; empty at the end of the stream. When
// `countsAsWork`, the loop counts the read as work off the loop, so a
// virtual-clock driver waits for it; reads that wait on a peer's whim (an
// event stream) must not.
Future<std::string> readChunk(GInputStream* stream, std::size_t limit, GCancellable* cancellable, bool countsAsWork);
// Writes all of `bytes`.
Future<void> writeAll(GOutputStream* stream, std::string bytes, GCancellable* cancellable);

}  // namespace vessa

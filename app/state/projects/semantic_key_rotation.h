#pragma once

#include <functional>

#include "core/providers.h"
#include "core/task.h"

namespace vessa {

// Replaces this computer's semantic key with a new one, then queues again
// everything sealed under the old key: the local projects (with a new
// version, so their upload seals them afresh), the profile's composer
// drafts, the navigation and the ideas. The profile is the project scope's,
// "local" without one. The key file's errors propagate; nothing is queued
// when the key could not be replaced.
Task<void> rotateHostSemanticKey(Ref ref);

// The frame's rotation, over the container it was read from.
using RotateSemanticKey = std::function<Task<void>()>;
extern const Provider<const RotateSemanticKey> rotateSemanticKeyProvider;

}  // namespace vessa

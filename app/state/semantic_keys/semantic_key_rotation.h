#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/providers/providers.h"
#include "core/async/task.h"

namespace vessa {

// Replaces this computer's semantic key with a new one, then queues again
// everything sealed under the old key: the local projects (with a new
// version, so their upload seals them afresh), the profile's composer
// drafts, the navigation and the ideas. The profile is the project scope's,
// "local" without one. The key file's errors propagate; nothing is queued
// when the key could not be replaced.
Task<void> rotateHostSemanticKey(Ref ref);

class AppDatabase;

inline constexpr char kSemanticKeyRotatedAtMarker[] = ".vessalink/.semantic-key-rotated-at";

// Rotates once for every device revocation later than the one the marker
// in `home` answered last. The first check only records the latest
// revocation (the epoch without one); an unreadable marker counts as none
// answered. The marker moves only after a rotation that succeeded.
Task<void> checkSemanticKeyRotation(Ref ref, std::shared_ptr<AppDatabase> database,
                                    std::optional<std::filesystem::path> home);

// The frame's rotation, over the container it was read from.
using RotateSemanticKey = std::function<Task<void>()>;
extern const Provider<const RotateSemanticKey> rotateSemanticKeyProvider;

}  // namespace vessa

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/async/task.h"
#include "domain/devices/semantic_key.h"

namespace vessa {

class AppDatabase;

// Opens the machine's locked ideas sealed under `key`'s version and stores
// their content; answers how many opened. One that does not open stays
// locked and does not stop the others.
Task<std::int64_t> unlockIdeasWithKey(std::shared_ptr<AppDatabase> database, SemanticKey key, std::string machineId);

}  // namespace vessa

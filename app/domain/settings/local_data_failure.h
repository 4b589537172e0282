#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/instant.h"

namespace vessa {

// Where the last failure of the local database is kept for the next run.
inline constexpr std::string_view kLocalDataLastFailureKey = "local_data_last_failure_v1";

// The JSON text of the failure record: "at" (UTC, ending in Z), "build",
// "error" cut to 2000 UTF-16 code units and, only when there is one,
// "stack" cut to its first 20 lines; so that one huge error cannot bloat the
// preference file.
std::string localDataFailureRecord(Instant at, int build, std::string_view error,
                                   const std::optional<std::string>& stackTrace);

}  // namespace vessa

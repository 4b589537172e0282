#pragma once

#include <string>

#include "core/text/json.h"
#include "core/providers/providers.h"
#include "core/async/task.h"
#include "domain/devices/semantic_key.h"

namespace vessa {

struct Project;

// The upsert body of the account table `projects` for one of this
// computer's projects: name and path only sealed under `key`.
Json accountProjectRow(const Project& row, const std::string& userId, const std::string& installationId,
                       const SemanticKey& key);

// One upload of the signed-in user's pending local projects, sealed under
// this computer's key. A row stays pending when it failed, changed while it
// was sent, or the user changed meanwhile.
Task<void> pushPendingProjects(Ref ref);

}  // namespace vessa

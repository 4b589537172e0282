#pragma once

#include <optional>
#include <vector>

#include "core/async/async_value.h"
#include "core/providers/providers.h"
#include "domain/host_setup/release_notes.h"

namespace vessa {

// The shipped release notes, newest first. Read once per run: a failure to
// read or parse them stands until the app ends.
extern const FutureProvider<std::vector<ReleaseNoteEntry>> releaseNotesProvider;

// The running build's note while the notes load, fail or load (the entry, or
// nothing when the notes have none for this build).
extern const Provider<const AsyncValue<std::optional<ReleaseNoteEntry>>> currentReleaseNoteProvider;

}  // namespace vessa

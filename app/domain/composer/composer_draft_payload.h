#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vessa {

// The form a draft key is stored and sent under: a new-session key
// "new:<host>:<project>" whose project is a UUID becomes "new:<project>", so
// the draft follows the project to hosts under other names; every other key
// is its own storage key.
std::string composerDraftStorageKey(std::string_view draftKey);

// The composer text of an opened draft payload: its `text`, with the paths
// of its `attachments` list (string entries only) that the text does not
// name yet placed after it, each once. None when `text` is not text.
std::optional<std::string> decodeComposerDraftPayload(const Json& payload);

}  // namespace vessa

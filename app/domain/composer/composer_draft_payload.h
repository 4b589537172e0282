#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/text/json.h"
#include "domain/devices/semantic_key.h"

namespace vessa {

// The form a draft key is stored and sent under: a new-session key
// "new:<host>:<project>" whose project is a UUID becomes "new:<project>", so
// the draft follows the project to hosts under other names; every other key
// is its own storage key.
std::string composerDraftStorageKey(std::string_view draftKey);

// The plaintext that is sealed: {"schema": 2, "text": the whole composer
// text, "attachments": the pasted paths in it}.
Json encodeComposerDraftPayload(std::string_view text);

// The composer text of an opened draft payload, its attachment paths (those
// of `text` and the string entries of `attachments`) gathered once at its
// end. None when `text` is not text.
std::optional<std::string> decodeComposerDraftPayload(const Json& payload);

// The content a non-empty draft travels as: its payload sealed with the key of
// the draft's machine, with the key's version added as `v`.
Json sealComposerDraftText(std::string_view text, const SemanticKey& key);

// The text of sealed content, when it was sealed with this very key version
// and opens into a payload; none otherwise.
std::optional<std::string> openComposerDraftContent(const Json& sealed, std::optional<std::int64_t> sealedKeyVersion,
                                                    const SemanticKey& key);

}  // namespace vessa

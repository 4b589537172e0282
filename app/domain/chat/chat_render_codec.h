#pragma once

// Reading side of the chat projection the hosted backend publishes: an
// already parsed chat, session facts plus blocks in display order. Strict:
// anything off the format throws FormatError and nothing partial comes back.

#include "core/text/json.h"
#include "domain/chat/chat_models.h"

namespace vessa {

// `projection` is the whole decoded snapshot. A header other than version
// 1, "app_chat_render", "owner_private" fails with "Unsupported chat
// projection" before anything else is read.
ChatSessionData decodeChatSession(const Json& projection);

// One block object (the "variant" of a block entry); an unknown "type"
// fails with "Unknown chat block variant".
ChatBlockPtr decodeChatBlock(const Json& block);

}  // namespace vessa

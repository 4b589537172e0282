#pragma once

// Tests on the text of a captured agent pane, shared by every operation
// that types into, resumes or watches an agent, so all judge a pane alike.

#include <string>
#include <string_view>
#include <vector>

#include "domain/chat/chat_models.h"

namespace vessa {

// The text without any whitespace.
std::string compactWhitespace(std::string_view text);
// The last 16 characters of the compacted text (all of a shorter one): what
// shows of a pasted text in the agent's composer.
std::string pasteEchoNeedle(std::string_view text);
// Whether the composer at the bottom of the agent's interface (from the
// last prompt-glyph line on) holds the needle; false for an empty needle.
bool activeComposerContains(std::string_view pane, std::string_view needle);
// Whether the composer holds exactly `text`, whitespace and the box aside: a
// previous attempt typed it and only Enter is missing. Other text that only
// ends alike does not count; nor does an empty text.
bool activeComposerHoldsText(std::string_view pane, std::string_view text);
// Whether it holds exactly one of `texts`.
bool activeComposerHoldsAnyOf(std::string_view pane, const std::vector<std::string>& texts);
// Whether the last 5 non-empty lines show that resuming the agent failed.
bool paneShowsResumeFailure(std::string_view pane);
bool looksLikeAgentTui(std::string_view pane, AgentKind agent);
bool looksLikeGrokTui(std::string_view pane);

}  // namespace vessa

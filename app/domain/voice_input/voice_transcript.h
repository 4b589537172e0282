#pragma once

// Cleaning a dictated segment and joining it to the text already there. The
// speech service leaves hesitations, list commas and a closing full stop in
// its segments; prompts read better without them.

#include <string>
#include <string_view>

namespace vessa {

// The segment without trailing white space, empty when it holds only
// hesitation sounds ("嗯", "呃") and punctuation, with the comma before "and"
// and "or" dropped, and, unless `keepEndingPunctuation`, without the run of
// ".", ",", "，" and "。" that ends it. Leading white space stays; the join
// trims it.
std::string normalizeVoiceTranscript(std::string_view segment, bool keepEndingPunctuation);

// `existing` with the trimmed segment appended: directly after a space, a
// line feed or sentence punctuation, after "。" between two CJK characters,
// else after one space.
std::string joinVoiceTranscript(std::string_view existing, std::string_view segment);

// The text a live field shows: the segment normalised, then joined.
std::string voiceTranscriptPreview(std::string_view existing, std::string_view segment, bool keepEndingPunctuation);

}  // namespace vessa

#pragma once

#include <string>

namespace vessa {

// Grok transcripts carry pasted and generated images inline as base64; the
// chat shows only what the user sent, so every other image's data is
// replaced by "[Image data omitted]" before parsing. Text without images is
// handed back untouched.
std::string sanitizeGrokImagePayloads(std::string text);

}  // namespace vessa

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/async/future.h"

namespace vessa {

// The bundled diagram runtime, relative to the assets directory.
inline constexpr std::string_view mermaidRuntimeAsset = "webview/mermaid/mermaid.min.js";

// A code block's language, trimmed and lower-cased, is "mermaid" or "mmd".
bool isMermaidLanguage(std::optional<std::string_view> language);

// "&", "<", ">" and double quotes as entities; single quotes stay.
std::string escapeHtml(std::string_view text);

// One self-contained page: the runtime inline, then the escaped source in a
// pre element that the runtime turns into a diagram under its strict
// security level, or shows as source when it cannot.
std::string mermaidStandaloneDocument(std::string_view source, bool dark, std::string_view runtime);

// The height held for a diagram before it is drawn: 18 a line plus 32,
// within 120 to 320.
double estimateMermaidHeight(std::string_view source);

// The runtime's text, loaded once per process; every call answers the same
// pending result, which fails when the asset is missing.
Future<std::string> mermaidRuntime();

}  // namespace vessa

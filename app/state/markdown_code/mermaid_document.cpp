/*
 * Builds the web page that draws one diagram and supplies what a caller needs around it: a test
 * for the language name, a height to reserve, and the script text to embed. The page builder loads
 * nothing itself; it takes the runtime as an argument, which mermaidRuntime can provide from the
 * bundled assets. The source passes through escapeHtml on its way in, so the page's own script
 * finds it as plain text in one element.
 */
#include "state/markdown_code/mermaid_document.h"

#include <algorithm>

#include "platform/assets.h"

namespace vessa {

bool isMermaidLanguage(std::optional<std::string_view> language) {
  if (!language) return false;
  std::string_view text = *language;
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  // The whole trimmed text is compared: " MMD\n" becomes "mmd" and matches, while "mermaid dark"
  // keeps its second word and does not.
  std::string lower(text);
  for (auto& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return lower == "mermaid" || lower == "mmd";
}

std::string escapeHtml(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string mermaidStandaloneDocument(std::string_view source, bool dark, std::string_view runtime) {
  const std::string background = dark ? "#1c1b1f" : "#ffffff";
  const std::string color = dark ? "#e6e1e5" : "#1c1b1f";
  const std::string theme = dark ? "dark" : "default";
  std::string page;
  page.reserve(runtime.size() + source.size() * 2 + 2048);
  page += "<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  page += "<style>\n  html, body {\n    margin: 0;\n    padding: 12px;\n";
  page += "    background: " + background + ";\n";
  page += "    color: " + color + ";\n";
  page += "    font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif;\n  }\n";
  page += "  #diagram { margin: 0; max-width: 100%; overflow: auto; }\n";
  page += "  #diagram svg { max-width: 100%; height: auto; display: block; margin: 0 auto; }\n";
  page += "  #diagram.as-source {\n    white-space: pre-wrap;\n";
  page += "    font-family: ui-monospace, SFMono-Regular, Menlo, Monaco, monospace;\n";
  page += "    font-size: 12px;\n    opacity: 0.75;\n  }\n</style>\n";
  page += "<script>";
  page += runtime;
  page += "</script>\n</head>\n<body>\n<pre id=\"diagram\" class=\"mermaid\">";
  // The browser turns the entities back when it parses the page, so "A-->B" is written as
  // "A--&gt;B" and the runtime still reads "A-->B".
  page += escapeHtml(source);
  page += "</pre>\n<script>\n  (async function () {\n    var el = document.getElementById('diagram');\n    try {\n";
  page += "      if (typeof mermaid === 'undefined') throw new Error('runtime missing');\n";
  // startOnLoad is off so that the run call below does the drawing and its failure lands in the
  // catch.
  page += "      mermaid.initialize({ startOnLoad: false, securityLevel: 'strict', theme: '" + theme + "' });\n";
  page += "      await mermaid.run({ nodes: [el] });\n    } catch (e) {\n      el.className = 'as-source';\n    }\n";
  page += "  })();\n</script>\n</body>\n</html>\n";
  return page;
}

double estimateMermaidHeight(std::string_view source) {
  // Line feeds plus one, so an empty source counts as one line: 18 + 32 = 50, raised to 120. Ten
  // lines give 212, and 16 lines reach the ceiling of 320.
  const auto lines = static_cast<double>(std::count(source.begin(), source.end(), '\n') + 1);
  return std::clamp(lines * 18 + 32, 120.0, 320.0);
}

Future<std::string> mermaidRuntime() {
  // Started by the first call and then kept, so a load that failed is kept as well and is not
  // tried again.
  static const Future<std::string> runtime = loadAssetText(std::string(mermaidRuntimeAsset)).start();
  return runtime;
}

}  // namespace vessa

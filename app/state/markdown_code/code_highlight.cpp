/*
 * Turns code into styled runs: it resolves a fence's info string to a known language, tokenises
 * the code through a cache, and styles each token by its scope. One table leads from language
 * names to the tokeniser's own, another from style ids to the scopes that key the colour theme. An
 * unknown language or code over the size limits ends the path early with no result. Tokens are
 * cached without regard to the colour scheme, which is applied afresh on each call.
 */
#include "state/markdown_code/code_highlight.h"

#include <algorithm>
#include <array>
#include <utility>

#include "state/kit/kit_paint.h"

namespace vessa {

namespace {

// `name` is what a fence may say, in lower case; `engine` is what the tokeniser is asked for.
// Names can share an engine: "bash" and "zsh" both use "sh".
struct NamedLanguage {
  std::string_view name;
  std::string_view engine;
};

// The 26 registered languages and 7 aliases, with the tokeniser's language
// files that serve them.
constexpr std::array<NamedLanguage, 33> highlightLanguages{{
    {"bash", "sh"},         {"c", "c"},
    {"cpp", "cpp"},         {"csharp", "c-sharp"},
    {"css", "css"},         {"dart", "dart"},
    {"diff", "diff"},       {"dockerfile", "docker"},
    {"go", "go"},           {"ini", "ini"},
    {"java", "java"},       {"javascript", "js"},
    {"json", "json"},       {"kotlin", "kotlin"},
    {"makefile", "makefile"}, {"markdown", "markdown"},
    {"php", "php"},         {"python", "python3"},
    {"ruby", "ruby"},       {"rust", "rust"},
    {"shell", "sh"},        {"sql", "sql"},
    {"swift", "swift"},     {"typescript", "typescript"},
    {"xml", "xml"},         {"yaml", "yaml"},
    {"zsh", "sh"},          {"sh", "sh"},
    {"console", "sh"},      {"html", "xml"},
    {"toml", "ini"},        {"yml", "yaml"},
}};

// Each scope in the table below has an entry of its own in `codeHighlightTheme`; a new scope needs
// one too, or the lookup there finds no style.
struct StyleScope {
  std::string_view style;
  std::string_view scope;
};

// Language-specific styles first where the shared one would lose what the
// theme tells apart (tags, attributes, diff lines, selectors).
constexpr std::array<StyleScope, 59> styleScopes{{
    {"def:comment", "comment"},
    {"def:shebang", "meta"},
    {"def:doc-comment", "comment"},
    {"def:doc-comment-element", "doctag"},
    {"def:note", "doctag"},
    {"def:constant", "literal"},
    {"def:special-constant", "literal"},
    {"def:boolean", "literal"},
    {"def:character", "string"},
    {"def:string", "string"},
    {"def:special-char", "symbol"},
    {"def:number", "number"},
    {"def:floating-point", "number"},
    {"def:decimal", "number"},
    {"def:base-n-integer", "number"},
    {"def:complex", "number"},
    {"def:identifier", "variable"},
    {"def:function", "title function_"},
    {"def:builtin", "built_in"},
    {"def:statement", "keyword"},
    {"def:keyword", "keyword"},
    {"def:reserved", "keyword"},
    {"def:operator", "operator"},
    {"def:type", "type"},
    {"def:preprocessor", "meta"},
    {"def:emphasis", "emphasis"},
    {"def:strong-emphasis", "strong"},
    {"def:insertion", "addition"},
    {"def:deletion", "deletion"},
    {"def:link-text", "string"},
    {"def:link-destination", "link"},
    {"def:net-address", "link"},
    {"def:underlined", "link"},
    {"def:heading", "section"},
    {"def:list-marker", "bullet"},
    {"def:thematic-break", "meta"},
    {"xml:element-name", "tag"},
    {"xml:attribute-name", "attr"},
    {"xml:tag", "tag"},
    {"diff:added-line", "addition"},
    {"diff:removed-line", "deletion"},
    {"diff:location", "meta"},
    {"diff:diff-file", "section"},
    {"css:property-name", "attribute"},
    {"css:class-selector", "selector-class"},
    {"css:id-selector", "selector-id"},
    {"css:type-selector", "selector-tag"},
    {"css:pseudo-selector", "selector-pseudo"},
    {"css:attribute-selector", "selector-attr"},
    {"yaml:map-key", "attr"},
    {"json:keyname", "attr"},
    {"ini:variable", "attr"},
    // Declaration words ("public", "fun", "let") read as keywords, not types.
    {"java:declaration", "keyword"},
    {"java:storage-class", "keyword"},
    {"java:scope-declaration", "keyword"},
    {"kotlin:declaration", "keyword"},
    {"kotlin:modifier", "keyword"},
    {"swift:declaration", "keyword"},
    {"swift:modifier", "keyword"},
}};

// A character of UTF-8 counts one UTF-16 unit, two from U+10000 on.
std::size_t utf16Units(unsigned char lead) {
  // Continuation bytes add nothing, so a sum over all bytes counts each character once: "é" is 1 +
  // 0, a four-byte emoji 2 + 0 + 0 + 0.
  if ((lead & 0xC0) == 0x80) return 0;
  return lead >= 0xF0 ? 2 : 1;
}

constexpr std::size_t maxHighlightUnits = 30720;
constexpr std::size_t maxHighlightLines = 400;

// The NUL keeps the two parts apart: without it, "c" with "ppx" and "cpp" with "x" would both give
// "cppx".
std::string cacheKey(std::string_view language, std::string_view code) {
  std::string key;
  key.reserve(language.size() + 1 + code.size());
  key.append(language);
  key.push_back('\0');
  key.append(code);
  return key;
}

}  // namespace

// The match is exact and case-sensitive, so a name from a fence goes through
// `resolveHighlightLanguage` first. The view returned points into the constant table.
std::optional<std::string_view> highlightEngineLanguage(std::string_view name) {
  for (const auto& language : highlightLanguages) {
    if (language.name == name) return language.engine;
  }
  return std::nullopt;
}

std::optional<std::string_view> codeScopeForStyle(std::string_view styleId) {
  for (const auto& entry : styleScopes) {
    if (entry.style == styleId) return entry.scope;
  }
  return std::nullopt;
}

// Built on the first call and kept for the rest of the program, so the reference stays valid.
const std::vector<std::string_view>& mappedCodeStyleIds() {
  static const std::vector<std::string_view> ids = [] {
    std::vector<std::string_view> all;
    for (const auto& entry : styleScopes) all.push_back(entry.style);
    return all;
  }();
  return ids;
}

// Gives the fence's first word in lower case, not the engine's name: " Python{.x}" gives "python",
// "yml" stays "yml", and "c++" gives nothing because the table has no such name.
std::optional<std::string> resolveHighlightLanguage(std::optional<std::string_view> info) {
  if (!info) return std::nullopt;
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::string_view trimmed = *info;
  while (!trimmed.empty() && isSpace(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && isSpace(trimmed.back())) trimmed.remove_suffix(1);
  std::string piece;
  for (char c : trimmed) {
    if (isSpace(c) || c == ',' || c == ':' || c == '{') break;
    // Folds ASCII letters only, whatever the locale.
    piece.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (piece.empty() || !highlightEngineLanguage(piece)) return std::nullopt;
  return piece;
}

bool canHighlightCode(std::string_view code) {
  std::size_t total = 0;
  std::size_t line = 0;
  // There is one line more than there are line feeds: 399 of them pass, and the 400th fails even
  // as the last character.
  std::size_t lines = 1;
  for (char c : code) {
    const auto units = utf16Units(static_cast<unsigned char>(c));
    total += units;
    // Checked on every byte, so a huge text is given up as soon as it passes the limit.
    if (total > maxHighlightUnits) return false;
    if (c == '\n') {
      if (line > maxHighlightUnits) return false;
      if (++lines > maxHighlightLines) return false;
      line = 0;
    } else {
      line += units;
    }
  }
  return line <= maxHighlightUnits;
}

CodeHighlightTheme codeHighlightTheme(const ColorScheme& scheme) {
  const Argb variant = scheme.onSurfaceVariant != 0 ? scheme.onSurfaceVariant : scheme.onSurface;
  const Argb tertiary = scheme.tertiary != 0 ? scheme.tertiary : scheme.secondary;
  // Fields left unset here are filled from the base style when `highlightCodeSpan` merges the two.
  auto colored = [](Argb color, std::optional<int> weight = std::nullopt) {
    MarkdownTextStyle style;
    style.color = color;
    style.weight = weight;
    return style;
  };
  MarkdownTextStyle comment = colored(withOpacity(variant, 0.72));
  comment.italic = true;
  MarkdownTextStyle doctag = colored(withOpacity(variant, 0.72));
  // Set to false rather than left unset, so doc tags stay upright over an italic base.
  doctag.italic = false;
  MarkdownTextStyle link = colored(scheme.primary);
  link.decoration = MarkdownTextDecoration::underline;
  MarkdownTextStyle emphasis;
  emphasis.italic = true;
  MarkdownTextStyle strong;
  strong.weight = 700;

  CodeHighlightTheme theme;
  // A compound scope such as "title function_" is a key of its own: it is looked up whole and does
  // not fall back to "title".
  auto put = [&theme](std::initializer_list<std::string_view> scopes, const MarkdownTextStyle& style) {
    for (auto scope : scopes) theme.emplace(std::string(scope), style);
  };
  put({"comment", "quote", "comment doctag"}, comment);
  put({"doctag"}, doctag);
  put({"keyword", "name", "selector-tag", "tag"}, colored(scheme.primary, 600));
  put({"built_in", "title class_", "type", "class", "selector-class", "selector-attr", "selector-pseudo"},
      colored(scheme.secondary, 600));
  put({"title", "title function_", "function", "section", "selector-id"}, colored(tertiary, 600));
  put({"string", "regexp", "meta string", "attr", "attribute", "property", "addition"}, colored(tertiary));
  put({"literal", "number", "symbol", "template-variable", "bullet"}, colored(scheme.secondary));
  put({"subst", "variable", "params"}, colored(scheme.onSurface));
  put({"meta", "operator", "punctuation"}, colored(variant));
  put({"meta keyword"}, colored(variant, 600));
  put({"link"}, link);
  put({"emphasis"}, emphasis);
  put({"strong"}, strong);
  put({"deletion"}, colored(scheme.error));
  return theme;
}

CodeTokenCache::CodeTokenCache(CodeTokenizer tokenizer) : tokenizer_(std::move(tokenizer)) {}

// Entries are keyed by the language name, not the engine, so the same code under "sh" and "bash"
// is stored twice. The result is null when the language is unknown, no tokeniser is set, or
// tokenising fails.
std::shared_ptr<const CodeTokens> CodeTokenCache::tokenTree(std::string_view language, std::string_view code) {
  auto key = cacheKey(language, code);
  if (auto found = entries_.find(key); found != entries_.end()) {
    // Moves the entry to the most recently used end; splicing keeps the iterator stored in
    // `entries_` valid.
    order_.splice(order_.end(), order_, found->second.first);
    return found->second.second;
  }
  auto engine = highlightEngineLanguage(language);
  if (!engine || !tokenizer_) return nullptr;
  auto tokens = tokenizer_(*engine, code);
  // A failure is not stored, so the next call tries again.
  if (!tokens) return nullptr;
  auto tree = std::make_shared<const CodeTokens>(std::move(*tokens));
  order_.push_back(key);
  // The list took its copy of the key first: the map stores an iterator to that node, and the key
  // is moved from here.
  entries_.emplace(std::move(key), std::make_pair(std::prev(order_.end()), tree));
  if (order_.size() > capacity) {
    // The map entry goes before the list node, which holds the key being erased. Callers that
    // still share the evicted tree keep it alive.
    entries_.erase(order_.front());
    order_.pop_front();
  }
  return tree;
}

std::optional<MarkdownRichText> highlightCodeSpan(std::string_view code, const MarkdownTextStyle& base,
                                                  const ColorScheme& scheme, std::optional<std::string_view> info,
                                                  CodeTokenCache& cache) {
  auto language = resolveHighlightLanguage(info);
  // The checks on language and size come before the cache, so rejected code is neither copied into
  // a key nor tokenised.
  if (!language || code.empty() || !canHighlightCode(code)) return std::nullopt;
  auto tree = cache.tokenTree(*language, code);
  if (!tree) return std::nullopt;
  const auto theme = codeHighlightTheme(scheme);
  MarkdownRichText span;
  span.text = std::string(code);
  span.base = base;
  span.softWrap = false;
  for (const auto& token : tree->tokens) {
    if (token.end <= token.start || token.end > code.size()) continue;
    auto style = theme.find(token.scope);
    if (style == theme.end()) continue;
    // Drops a token that starts before the last kept run ends: after 0 to 5, a token from 3 to 8
    // goes and one from 5 to 8 stays. This keeps the runs sorted and free of overlap, as
    // `MarkdownRichText` requires.
    if (!span.runs.empty() && span.runs.back().end > token.start) continue;
    MarkdownTextRun run;
    run.start = token.start;
    run.end = token.end;
    run.style = base.merge(style->second);
    span.runs.push_back(std::move(run));
  }
  return span;
}

}  // namespace vessa

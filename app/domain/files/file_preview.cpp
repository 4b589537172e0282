/*
 * Turns the host's answer about a file into a preview with a kind that says how to show it.
 * parseFilePreview checks and decodes the raw output, throwing when the host refused or the answer
 * is damaged; buildFilePreview takes that result and settles the kind from the MIME type, the name
 * and the bytes. Its tests run in a fixed order with early returns, so a later test may rely on
 * the earlier ones having failed. The small predicates at the end look at the name alone and can
 * be asked before any content is there.
 */
#include "domain/files/file_preview.h"

#include "domain/files/nul_fields.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/text/ascii_text.h"
#include "core/text/base64.h"
#include "core/text/text_trim.h"
#include "core/text/utf8.h"
#include "domain/files/file_preview_text.h"

namespace vessa {
namespace {

using namespace std::string_view_literals;

// Bounds the work of both content checks, however large the file is.
constexpr std::size_t kSniffBytes = 8192;
// Neither an image nor a text type, so a file without a MIME type is judged by its name and bytes.
constexpr std::string_view kDefaultMime = "application/octet-stream";

// Valid bytes decode to themselves, so any difference means that the decoder had to repair
// something.
bool isValidUtf8(std::string_view bytes) { return decodeUtf8Lenient(bytes) == bytes; }

// Compares case as it stands, so callers pass a lower-cased name.
bool endsWithAny(std::string_view name, std::initializer_list<std::string_view> endings) {
  return std::any_of(endings.begin(), endings.end(), [&](std::string_view ending) { return name.ends_with(ending); });
}

bool equalsAny(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Apart from the "text/" prefix the match is exact: "application/json; charset=utf-8" would not
// count.
bool isTextMime(std::string_view mime) {
  return mime.starts_with("text/") ||
         equalsAny(mime, {"application/json", "application/xml", "application/javascript", "application/x-sh",
                          "image/svg+xml"});
}

// The names the host script also treats as text, and the formats whose
// text it only summarises elsewhere (diagrams) but which read fine as text.
bool isTextHint(std::string_view mime, std::string_view lower) {
  // A true result makes buildFilePreview skip looksBinary, so a name added to these lists is shown
  // as text even when its bytes hold NULs.
  if (isTextMime(mime)) return true;
  if (endsWithAny(lower, {".md", ".markdown", ".mdx", ".mdc", ".mmd", ".mermaid", ".gv", ".drawio", ".dio",
                          ".drawio.xml", ".excalidraw", ".qmd", ".rmd", ".rst", ".adoc", ".asciidoc", ".org", ".tex",
                          ".bib", ".txt", ".log", ".lock", ".ipynb", ".rtf"})) {
    return true;
  }
  // Whole names, unlike the endings above: "makefile" matches but "makefile.am" does not.
  if (equalsAny(lower, {"dockerfile", "makefile", "podfile", "gemfile", "justfile", "procfile", "rakefile", "brewfile",
                        "caddyfile", "known_hosts", "authorized_keys", "config", ".editorconfig", ".gitattributes",
                        ".gitmodules"})) {
    return true;
  }
  // Covers names such as ".env.local", ".gitignore" and ".bashrc". The leading dot is required for
  // "rc" because a plain "src" ends that way too.
  if (lower.starts_with(".env") || lower.ends_with("ignore") || (lower.starts_with(".") && lower.ends_with("rc"))) {
    return true;
  }
  return endsWithAny(
      lower,
      {".json",   ".jsonc",      ".json5",      ".jsonld",     ".geojson",   ".topojson",         ".jsonl",
       ".ndjson", ".har",        ".webmanifest", ".code-workspace", ".js.map", ".css.map",      ".tfstate",
       ".tf",     ".tfvars",     ".hcl",        ".patch",      ".diff",      ".graphql",          ".gql",
       ".proto",  ".properties", ".ics",        ".ical",       ".vcf",       ".vcard",            ".srt",
       ".vtt",    ".strings",    ".stringsdict", ".reg",       ".pem",       ".crt",              ".cer",
       ".csr",    ".pub",        ".js",         ".mjs",        ".cjs",       ".jsx",              ".ts",
       ".mts",    ".cts",        ".tsx",        ".dart",       ".py",        ".rb",               ".php",
       ".lua",    ".pl",         ".r",          ".jl",         ".scala",     ".groovy",           ".ex",
       ".exs",    ".erl",        ".hrl",        ".clj",        ".zig",       ".go",               ".rs",
       ".java",   ".kt",         ".kts",        ".swift",      ".c",         ".h",                ".cpp",
       ".hpp",    ".cs",         ".sh",         ".bash",       ".zsh",       ".fish",             ".ps1",
       ".bat",    ".cmd",        ".sql",        ".toml",       ".nix",       ".prisma",           ".ini",
       ".conf",   ".cfg",        ".plist",      ".mobileconfig", ".entitlements", ".mobileprovision", ".provisionprofile",
       ".yaml",   ".yml",        ".xml",        ".kml",        ".gpx",       ".osm",              ".html",
       ".htm",    ".css",        ".scss",       ".sass",       ".less",      ".styl",             ".pcss",
       ".postcss", ".vue",       ".svelte",     ".svx",        ".astro",     ".hbs",              ".handlebars",
       ".ejs",    ".njk",        ".liquid",     ".mustache",   ".twig",      ".pug",              ".erb",
       ".gradle", ".csv",        ".tsv"});
}

// An image-typed file the host could not send as a picture (TIFF, PSD)
// arrives as a text summary under a heading that says so.
bool isHostTextSummary(std::string_view bytes) {
  if (bytes.empty()) return false;
  const std::string_view sample = bytes.substr(0, kSniffBytes);
  if (!isValidUtf8(sample)) return false;
  // Without a line feed, find gives npos and the whole sample counts as the heading.
  return trimWhiteSpace(sample.substr(0, sample.find('\n'))).ends_with("(best effort)");
}

// A head may end inside a character: up to three bytes of it are forgiven.
bool looksBinary(std::string_view bytes, bool truncated) {
  const std::string_view sample = bytes.substr(0, kSniffBytes);
  if (sample.find('\0') != std::string_view::npos) return true;
  // Tab, line feed and carriage return are left out of the count, being normal in text.
  const auto controls = std::count_if(sample.begin(), sample.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 1 && byte <= 8) || byte == 11 || byte == 12 || (byte >= 14 && byte <= 31) || byte == 127;
  });
  // Both limits must be passed, so a few escape codes do not turn a short log binary: 3 controls
  // in 10 bytes are let through, 4 in 10 are not.
  if (controls > 3 && static_cast<double>(controls) > 0.3 * static_cast<double>(sample.size())) return true;
  if (isValidUtf8(sample)) return false;
  if (!truncated) return true;
  // A head ending in the first two bytes of a three-byte character fails with one byte dropped and
  // passes with two. At least one byte must remain for the test.
  for (std::size_t dropped = 1; dropped <= 3 && dropped < sample.size(); ++dropped) {
    if (isValidUtf8(sample.substr(0, sample.size() - dropped))) return false;
  }
  return true;
}

// The first match wins, and the table endings come before the HTML types: "data.csv" sent as
// text/html is a table.
FilePreviewKind textKind(std::string_view lower, std::string_view mime, bool isSvg, bool truncated, bool notebook) {
  // Part of an SVG is no picture, but still readable text.
  if (isSvg) return truncated ? FilePreviewKind::text : FilePreviewKind::svg;
  if (notebook || endsWithAny(lower, {".md", ".markdown", ".mdx", ".qmd", ".rmd"})) return FilePreviewKind::markdown;
  if (endsWithAny(lower, {".csv", ".tsv"})) return FilePreviewKind::table;
  if (endsWithAny(lower, {".html", ".htm"}) || mime == "text/html" || mime == "application/xhtml+xml") {
    return FilePreviewKind::html;
  }
  return FilePreviewKind::text;
}

// Gives the part after the last dot, lower-cased: "a.tar.GZ" gives "gz" and ".csv" gives "csv",
// while "notes." and a name without a dot give an empty string.
std::string extensionOf(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
  return lowerCaseText(name.substr(dot + 1));
}

}  // namespace

std::string_view filePreviewErrorKindName(FilePreviewErrorKind kind) {
  switch (kind) {
    case FilePreviewErrorKind::notFound: return "notFound";
    case FilePreviewErrorKind::notFile: return "notFile";
    case FilePreviewErrorKind::denied: return "denied";
    case FilePreviewErrorKind::malformed: return "malformed";
  }
  // Reached only by a value outside the enumeration; with no default label above, a compiler can
  // warn when a new kind lacks its case.
  return "malformed";
}

// The base class is initialised before the members, so the message still sees the path that
// `path_` then moves away.
FilePreviewException::FilePreviewException(FilePreviewErrorKind errorKind, std::string path)
    : AppError("FilePreviewException(" + std::string(filePreviewErrorKindName(errorKind)) + ", " + path + ")"),
      errorKind_(errorKind),
      path_(std::move(path)) {}

ParsedFilePreview parseFilePreview(std::string_view output, const std::string& path) {
  const auto fail = [&](FilePreviewErrorKind kind) { return FilePreviewException(kind, path); };
  // The first three fields; whatever follows them is the body, NULs and all.
  const auto head = leadingNulFields(output);
  // A refusal is looked for first, since such an answer has too few fields to pass the count check
  // below. An unknown reason word counts as malformed.
  if (const auto word = head.errorWord()) {
    if (*word == "notfound") throw fail(FilePreviewErrorKind::notFound);
    if (*word == "notfile") throw fail(FilePreviewErrorKind::notFile);
    if (*word == "denied") throw fail(FilePreviewErrorKind::denied);
    throw fail(FilePreviewErrorKind::malformed);
  }
  const auto& fields = head.fields;
  // Four fields: the body after the third separator may be empty, but the
  // separator itself must be there.
  if (head.count < 3) throw fail(FilePreviewErrorKind::malformed);
  const auto size = parseDecimalInt64(fields[0]);
  if (!size) throw fail(FilePreviewErrorKind::malformed);

  std::string encoded;
  encoded.reserve(head.rest.size());
  for (const char c : head.rest) {
    // A NUL in the body would join two fields again, and is no base64.
    if (c == '\0') throw fail(FilePreviewErrorKind::malformed);
    // base64 tools may wrap their output, so white space is dropped before decoding.
    if (!isAsciiSpace(c)) encoded += c;
  }
  // Only a third field of exactly "1" means truncated; any other value reads as a whole file.
  ParsedFilePreview parsed{.bytes = {},
                           .mime = fields[1].empty() ? std::string(kDefaultMime) : std::string(fields[1]),
                           .size = *size,
                           .truncated = fields[2] == "1"};
  // An empty body is no error: buildFilePreview makes it tooLarge when truncated and an empty text
  // or an image case otherwise.
  if (!encoded.empty()) {
    auto bytes = base64Decode(encoded);
    if (!bytes) throw fail(FilePreviewErrorKind::malformed);
    parsed.bytes = std::move(*bytes);
  }
  return parsed;
}

FilePreview buildFilePreview(std::string_view name, ParsedFilePreview parsed) {
  // tooLarge is the starting kind, so a return that sets no other kind reports it.
  FilePreview preview{.kind = FilePreviewKind::tooLarge,
                      .mime = parsed.mime.empty() ? std::string(kDefaultMime) : std::move(parsed.mime),
                      .size = parsed.size,
                      .truncated = parsed.truncated};
  // The host sent a size but no content, so there is nothing to sniff or show.
  if (parsed.truncated && parsed.bytes.empty()) return preview;
  const std::string lower = lowerCaseText(name);
  const bool isSvg = preview.mime == "image/svg+xml" || lower.ends_with(".svg");
  // A host summary falls through to the text cases below. A real picture is shown only when whole;
  // a truncated one keeps tooLarge, as part of it is of no use.
  if (preview.mime.starts_with("image/") && preview.mime != "image/svg+xml" && !isHostTextSummary(parsed.bytes)) {
    if (!parsed.truncated && !parsed.bytes.empty()) {
      preview.kind = FilePreviewKind::image;
      preview.imageBytes = std::move(parsed.bytes);
    }
    return preview;
  }
  // An empty file may still come with the host's summary of it ("empty");
  // its own bytes are none.
  if (parsed.size == 0 || parsed.bytes.empty()) {
    preview.kind = FilePreviewKind::text;
    preview.text = std::string();
    preview.textBytes = std::string();
    return preview;
  }
  if (!isTextHint(preview.mime, lower) && looksBinary(parsed.bytes, parsed.truncated)) {
    preview.kind = FilePreviewKind::binary;
    return preview;
  }
  std::string decoded = decodePreviewText(parsed.bytes);
  // Tried before textKind, which needs the outcome: when no notebook text results, a name like
  // "a.ipynb" gets the plain text kind instead of markdown.
  auto notebook = notebookMarkdownPreview(lower, decoded);
  preview.kind = textKind(lower, preview.mime, isSvg, parsed.truncated, notebook.has_value());
  if (notebook) {
    preview.text = std::move(*notebook);
  } else if (auto rtf = rtfTextPreview(lower, decoded)) {
    preview.text = std::move(*rtf);
  } else {
    // Comes last because it takes `decoded` over; the notebook and RTF attempts must still find it
    // intact.
    preview.text = formatJsonPreview(lower, std::move(decoded));
  }
  // The shown text may be a conversion, while these stay the bytes the host sent. They are moved
  // only now because decoding read them above.
  preview.textBytes = std::move(parsed.bytes);
  return preview;
}

std::optional<FileEditorKind> detectFileEditor(std::string_view name) {
  const std::string extension = extensionOf(name);
  if (extension == "xlsx" || extension == "csv" || extension == "tsv") return FileEditorKind::sheets;
  if (extension == "docx") return FileEditorKind::docs;
  if (extension == "pptx") return FileEditorKind::slides;
  return std::nullopt;
}

// Leaves out csv and tsv, which have an editor too but which buildFilePreview can show as a table
// itself.
bool editorHandlesPreview(std::string_view name) {
  const std::string extension = extensionOf(name);
  return extension == "xlsx" || extension == "docx" || extension == "pptx";
}

// Narrower than the markdown kind: ".mdx", ".qmd", ".rmd" and converted notebooks get that kind
// but give false here.
bool isMarkdownFile(std::string_view name) {
  const std::string extension = extensionOf(name);
  return extension == "md" || extension == "markdown";
}

// Says nothing of the preview's kind: an empty "a.csv" gives true here, yet its preview is plain
// text.
bool isDelimitedSheet(std::string_view name) {
  const std::string extension = extensionOf(name);
  return extension == "csv" || extension == "tsv";
}

}  // namespace vessa

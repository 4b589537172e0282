#include "domain/files/file_preview_text.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"

namespace vessa {
namespace {

using namespace std::string_view_literals;

constexpr std::size_t kUtf16SniffBytes = 200;

std::string decodeUtf16(std::string_view bytes, std::size_t offset, bool littleEndian) {
  std::u16string units;
  units.reserve((bytes.size() - offset) / 2);
  for (std::size_t at = offset; at + 1 < bytes.size(); at += 2) {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    units.push_back(static_cast<char16_t>(littleEndian ? first | (second << 8) : (first << 8) | second));
  }
  return fromUtf16(units);
}

// ASCII text saved as UTF-16 without a byte-order mark: most pairs have a
// zero high byte.
bool looksUtf16Ascii(std::string_view bytes, bool littleEndian) {
  if (bytes.size() < 8) return false;
  const std::string_view sample = bytes.substr(0, kUtf16SniffBytes);
  std::size_t pairs = 0;
  std::size_t zeros = 0;
  for (std::size_t at = 0; at + 1 < sample.size(); at += 2) {
    ++pairs;
    if (sample[littleEndian ? at + 1 : at] == '\0') ++zeros;
  }
  return zeros * 4 >= pairs * 3;
}

std::string indented(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

std::string formatJsonLines(std::string text) {
  std::string records;
  bool any = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = trimWhiteSpace(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    try {
      if (any) records += '\n';
      records += indented(parseJson(line));
      any = true;
    } catch (const FormatError&) {
      return text;
    }
  }
  return any ? records : text;
}

bool endsWithAny(std::string_view name, std::initializer_list<std::string_view> endings) {
  return std::any_of(endings.begin(), endings.end(), [&](std::string_view ending) { return name.ends_with(ending); });
}

// The text of a string, or of a list of strings joined, right-trimmed.
std::string joinedText(const Json* value) {
  std::string text;
  if (value == nullptr) return text;
  if (value->is_string()) {
    text = value->get<std::string>();
  } else if (value->is_array()) {
    for (const Json& item : *value) text += item.is_string() ? item.get<std::string>() : item.dump();
  }
  return std::string(trimTrailingWhiteSpace(text));
}

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::string notebookLanguage(const Json& notebook) {
  const Json* metadata = member(notebook, "metadata");
  if (metadata == nullptr) return {};
  for (const std::string_view section : {"language_info"sv, "kernelspec"sv}) {
    const Json* name = nullptr;
    if (const Json* info = member(*metadata, section)) name = member(*info, "name");
    if (name == nullptr || !name->is_string() || name->get<std::string>().empty()) continue;
    std::string kept;
    for (const char c : name->get<std::string>()) {
      const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '+' || c == '-';
      if (word) kept += c;
    }
    return kept;
  }
  return {};
}

std::string outputsText(const Json* outputs) {
  std::string text;
  if (outputs == nullptr || !outputs->is_array()) return text;
  bool any = false;
  for (const Json& output : *outputs) {
    if (!output.is_object()) continue;
    std::string piece = joinedText(member(output, "text"));
    if (piece.empty()) {
      if (const Json* data = member(output, "data")) piece = joinedText(member(*data, "text/plain"));
    }
    if (piece.empty()) continue;
    if (any) text += '\n';
    text += piece;
    any = true;
  }
  return text;
}

// One character of UTF-8 text from `at`, as its code point; the text was
// decoded leniently before, so every sequence is whole.
char32_t nextCodePoint(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length && at + i < text.size(); ++i) {
    code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  at += length;
  return code;
}

void appendUnit(std::u16string& out, char32_t code) {
  if (code < 0x10000) {
    out.push_back(static_cast<char16_t>(code));
    return;
  }
  code -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Groups are not tracked, so destinations such as the font table come out
// as text too; enough to read a note, not to render a document. Output is
// kept in UTF-16 units so that \u escapes of a surrogate pair join up.
std::string rtfPlainText(std::string_view text) {
  std::u16string out;
  int skip = 0;
  int fallback = 1;
  const auto write = [&](char32_t code) {
    if (skip > 0) {
      --skip;
    } else {
      appendUnit(out, code);
    }
  };
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '{' || c == '}') {
      ++at;
      continue;
    }
    if (c != '\\') {
      write(nextCodePoint(text, at));
      continue;
    }
    if (at + 1 >= text.size()) break;
    const char next = text[at + 1];
    if (next == '\\' || next == '{' || next == '}') {
      write(static_cast<char32_t>(next));
      at += 2;
    } else if (next == '\'' && at + 3 < text.size()) {
      const int high = hexValue(text[at + 2]);
      const int low = hexValue(text[at + 3]);
      if (skip > 0) {
        --skip;
      } else if (high >= 0 && low >= 0) {
        appendUnit(out, static_cast<char32_t>(high * 16 + low));
      }
      at += 4;
    } else if (isAsciiLetter(next)) {
      std::size_t end = at + 1;
      while (end < text.size() && isAsciiLetter(text[end])) ++end;
      const std::string_view word = text.substr(at + 1, end - at - 1);
      std::optional<long long> parameter;
      const bool negative = end + 1 < text.size() && text[end] == '-' && isDigit(text[end + 1]);
      if (negative) ++end;
      if (end < text.size() && isDigit(text[end])) {
        long long value = 0;
        while (end < text.size() && isDigit(text[end])) {
          value = std::min(value * 10 + (text[end] - '0'), 1LL << 40);
          ++end;
        }
        parameter = negative ? -value : value;
      }
      if (end < text.size() && text[end] == ' ') ++end;
      at = end;
      if (word == "par" || word == "line") {
        appendUnit(out, '\n');
      } else if (word == "tab") {
        appendUnit(out, '\t');
      } else if (word == "uc" && parameter) {
        fallback = static_cast<int>(std::clamp<long long>(*parameter, 0, 1 << 20));
      } else if (word == "u" && parameter) {
        const long long code = *parameter < 0 ? *parameter + 65536 : *parameter;
        if (code >= 0 && code <= 0xFFFF) out.push_back(static_cast<char16_t>(code));
        skip = fallback;
      }
    } else {
      at += 2;
    }
  }
  std::string plain = fromUtf16(out);
  std::string squeezed;
  squeezed.reserve(plain.size());
  std::size_t breaks = 0;
  for (const char c : plain) {
    breaks = c == '\n' ? breaks + 1 : 0;
    if (breaks <= 2) squeezed += c;
  }
  return std::string(trimWhiteSpace(squeezed));
}

}  // namespace

std::string decodePreviewText(std::string_view bytes) {
  if (bytes.size() >= 2 && bytes.starts_with("\xFF\xFE"sv)) return decodeUtf16(bytes, 2, true);
  if (bytes.size() >= 2 && bytes.starts_with("\xFE\xFF"sv)) return decodeUtf16(bytes, 2, false);
  if (looksUtf16Ascii(bytes, true)) return decodeUtf16(bytes, 0, true);
  if (looksUtf16Ascii(bytes, false)) return decodeUtf16(bytes, 0, false);
  return decodeUtf8Lenient(bytes);
}

std::string formatJsonPreview(std::string_view lowerName, std::string text) {
  if (endsWithAny(lowerName, {".jsonl", ".ndjson"})) return formatJsonLines(std::move(text));
  if (!endsWithAny(lowerName, {".json", ".jsonld", ".geojson", ".topojson", ".ipynb", ".har", ".webmanifest",
                               ".code-workspace", ".js.map", ".css.map", ".tfstate"})) {
    return text;
  }
  try {
    return indented(parseJson(text));
  } catch (const FormatError&) {
    return text;
  }
}

std::optional<std::string> rtfTextPreview(std::string_view lowerName, std::string_view text) {
  if (!lowerName.ends_with(".rtf") || !trimLeadingWhiteSpace(text).starts_with("{\\rtf")) return std::nullopt;
  std::string plain = rtfPlainText(text);
  if (plain.empty()) return std::nullopt;
  return plain;
}

std::optional<std::string> notebookMarkdownPreview(std::string_view lowerName, std::string_view text) {
  if (!lowerName.ends_with(".ipynb")) return std::nullopt;
  Json notebook;
  try {
    notebook = parseJson(text);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  const Json* cells = member(notebook, "cells");
  if (cells == nullptr || !cells->is_array()) return std::nullopt;
  const std::string language = notebookLanguage(notebook);
  std::string out;
  for (const Json& cell : *cells) {
    if (!cell.is_object()) continue;
    const std::string source = joinedText(member(cell, "source"));
    const Json* type = member(cell, "cell_type");
    const bool code = type != nullptr && type->is_string() && type->get<std::string>() == "code";
    if (source.empty() && !code) continue;
    if (!out.empty()) out += "\n---\n\n";
    if (!code) {
      out += source;
      continue;
    }
    out += "````" + language + "\n" + source + "\n````\n";
    const std::string outputs = outputsText(member(cell, "outputs"));
    if (!outputs.empty()) out += "\nOutput:\n\n````\n" + outputs + "\n````\n";
  }
  std::string markdown(trimTrailingWhiteSpace(out));
  if (markdown.empty()) return std::nullopt;
  return markdown;
}

}  // namespace vessa

#pragma once

// Whether one transcript line is a user prompt, a reply that ends a turn,
// or neither, and when it was written: enough to know a session's last
// exchanges without parsing the whole transcript.

#include <optional>
#include <string>
#include <string_view>

#include <simdjson.h>

#include "core/base/instant.h"
#include "domain/chat/chat_models.h"
#include "domain/discovery/session_activity.h"

namespace vessa {

enum class ExchangeLineKind { prompt, reply };

std::string_view enumName(ExchangeLineKind value);
// "ExchangeLineKind.prompt".
std::string enumText(ExchangeLineKind value);

struct ClassifiedExchangeLine {
  Instant at;
  ExchangeLineKind kind = ExchangeLineKind::prompt;
  bool operator==(const ClassifiedExchangeLine&) const = default;
};

// Reads lines the way parseJson does, into simdjson values: a line parseJson
// refuses gives none, and a key written twice keeps its last value. One
// parser serves every line; a value lives until the next decode.
class ExchangeLineReader {
 public:
  ExchangeLineReader();

  std::optional<simdjson::dom::element> decode(std::string_view line);
  // `fallbackAt` is used only for Grok chat-history rows without a time.
  std::optional<ClassifiedExchangeLine> classify(AgentKind agent, std::string_view line,
                                                 std::optional<Instant> fallbackAt = std::nullopt);
  // The latest prompt and reply among the lines of `text`; a tie keeps the first.
  ExchangeSignals classifyLines(AgentKind agent, std::string_view text,
                                std::optional<Instant> fallbackAt = std::nullopt);
  static std::optional<ClassifiedExchangeLine> classifyRow(AgentKind agent, const simdjson::dom::element& row,
                                                           std::optional<Instant> fallbackAt = std::nullopt);

 private:
  simdjson::dom::parser parser_;
  // The line with simdjson's padding after it, kept for the next line.
  std::string padded_;
  std::string rewritten_;
};

// A decoded value written out as the parsed Json value's dump() writes it,
// for readers that take a number or a list as its text.
std::string jsonTextOf(const simdjson::dom::element& value);

// `fallbackAt` is used only for Grok chat-history rows without a time.
std::optional<ClassifiedExchangeLine> classifyExchangeLine(AgentKind agent, std::string_view line,
                                                           std::optional<Instant> fallbackAt = std::nullopt);
// The latest prompt and reply among the lines of `text`; a tie keeps the first.
ExchangeSignals classifyExchangeLines(AgentKind agent, std::string_view text,
                                      std::optional<Instant> fallbackAt = std::nullopt);

}  // namespace vessa

/*
 * Runs a state machine over terminal output that lifts colour queries out and lets the rest
 * through in order. Bytes that may still belong to a query collect in held_ while state_ tells how
 * far the prefix has got, and both survive from one chunk to the next. A complete query ends in
 * finishQuery, which calls the owner; a mismatch goes through release, and the byte that caused it
 * is read again.
 */
#include "terminal/terminal_color_query_scanner.h"

#include <cstring>
#include <string_view>

#include "core/text/text_trim.h"

namespace vessa {
namespace {

constexpr char kEscape = '\x1b';
constexpr char kBell = '\x07';

bool isQueryByte(char c) { return c == '?' || c == ';' || c == ' ' || c == '\t'; }

// Whether some ESC of the chunk may begin an OSC (or ends the chunk).
bool mayHoldOsc(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto* found = static_cast<const char*>(std::memchr(text.data() + at, kEscape, text.size() - at));
    if (found == nullptr) return false;
    const auto escape = static_cast<std::size_t>(found - text.data());
    if (escape + 1 == text.size() || text[escape + 1] == ']') return true;
    at = escape + 1;
  }
  return false;
}

}  // namespace

void TerminalColorQueryScanner::release(std::string& out) {
  out.append(held_);
  held_.clear();
  state_ = State::text;
}

void TerminalColorQueryScanner::finishQuery(std::string& out, char terminator) {
  // held_ is ESC "]" code ";" parameters, plus the ESC of an ST.
  const std::string code = held_.substr(2, 2);
  // Offset 5 skips ESC, "]", two code digits and ";". With an ST, held_ also ends in its ESC: for
  // ESC "]11;?" ESC that is 7 - 5 - 1 = 1 byte, the "?".
  const std::string_view body = std::string_view(held_).substr(5, held_.size() - 5 - (terminator == '\\' ? 1 : 0));
  std::vector<std::string> parameters;
  bool allAsked = true;
  // An empty body still yields one empty parameter, which clears allAsked.
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(body.find(';', start), body.size());
    parameters.emplace_back(body.substr(start, end - start));
    allAsked = allAsked && trimWhiteSpace(parameters.back()) == "?";
    if (end == body.size()) break;
    start = end + 1;
  }
  if (!allAsked) {
    held_.push_back(terminator);
    release(out);
    return;
  }
  held_.clear();
  state_ = State::text;
  // The code and parameters are copies, so clearing held_ first does not touch them, and the
  // scanner is back in plain text when the owner runs. The call comes before process returns the
  // output that preceded the query.
  if (onQuery_) onQuery_(code, parameters);
}

std::string TerminalColorQueryScanner::process(std::string chunk) {
  // Most output has colour sequences but no OSC at all: it is not copied.
  if (state_ == State::text && !mayHoldOsc(chunk)) return chunk;
  std::string out;
  out.reserve(chunk.size() + held_.size());
  const std::string_view text(chunk);
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    switch (state_) {
      case State::text: {
        const auto* found = static_cast<const char*>(std::memchr(text.data() + i, kEscape, text.size() - i));
        const std::size_t escape = found == nullptr ? text.size() : static_cast<std::size_t>(found - text.data());
        out.append(text.substr(i, escape - i));
        if (escape == text.size()) return out;
        held_.push_back(kEscape);
        state_ = State::escape;
        i = escape + 1;
        continue;
      }
      case State::escape:
        if (c != ']') break;
        state_ = State::oscStart;
        held_.push_back(c);
        ++i;
        continue;
      case State::oscStart:
        if (c != '1' && c != '8') break;
        state_ = c == '1' ? State::codeOne : State::codeEight;
        held_.push_back(c);
        ++i;
        continue;
      case State::codeEight:
        // A hyperlink is only noted: the break releases the held prefix, and this ";" follows it
        // as plain output.
        if (c == ';') sawHyperlink_ = true;
        break;
      case State::codeOne:
        if (c != '0' && c != '1') break;
        state_ = State::colorCode;
        held_.push_back(c);
        ++i;
        continue;
      case State::colorCode:
        if (c != ';') break;
        state_ = State::query;
        held_.push_back(c);
        ++i;
        continue;
      case State::query:
        if (c == kBell) {
          finishQuery(out, c);
          ++i;
          continue;
        }
        if (c != kEscape && !isQueryByte(c)) break;
        held_.push_back(c);
        state_ = c == kEscape ? State::queryEscape : State::query;
        ++i;
        // Checked after the byte is added, so the 65th held byte sends everything out and the rest
        // is read as plain output.
        if (held_.size() > kMaxHeld) release(out);
        continue;
      case State::queryEscape:
        if (c == '\\') {
          finishQuery(out, c);
          ++i;
          continue;
        }
        // That ESC starts whatever comes next.
        held_.pop_back();
        // The old bytes go out before the ESC is held again, which keeps the order. The current
        // byte is not consumed: in ESC "]11;?" ESC "]10;?" BEL the first part passes through and
        // the second is still recognised as a query.
        release(out);
        held_.push_back(kEscape);
        state_ = State::escape;
        continue;
    }
    // Not a query: what was held goes out, and this byte is read again as
    // plain output (it may start the next sequence).
    release(out);
  }
  return out;
}

}  // namespace vessa

#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vessa {

// Takes the foreground and background colour queries (OSC 10 and OSC 11
// whose parameters are all "?") out of a terminal's output and hands their
// code and parameters to the owner, which answers them with the surface's
// real colours; the emulator never sees them. A query may be split anywhere
// across chunks and end with BEL or ST. Everything else, an OSC 10 or 11
// that sets a colour included, passes unchanged. At most kMaxHeld bytes of
// an unfinished query are held back; a longer one passes as it is. One per
// output stream. Main loop only.
class TerminalColorQueryScanner {
 public:
  using QueryCallback = std::function<void(const std::string& code, const std::vector<std::string>& parameters)>;
  static constexpr std::size_t kMaxHeld = 64;

  explicit TerminalColorQueryScanner(QueryCallback onQuery) : onQuery_(std::move(onQuery)) {}

  std::string process(std::string chunk);

  // Whether the output has carried any OSC 8 hyperlink so far.
  bool sawHyperlink() const { return sawHyperlink_; }

 private:
  enum class State { text, escape, oscStart, codeOne, codeEight, colorCode, query, queryEscape };

  // Ends a held prefix that did not become a query: its bytes go out as
  // they came.
  void release(std::string& out);
  void finishQuery(std::string& out, char terminator);

  QueryCallback onQuery_;
  State state_ = State::text;
  std::string held_;
  bool sawHyperlink_ = false;
};

}  // namespace vessa

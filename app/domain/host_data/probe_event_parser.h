#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

// What one event of the probe API's event stream asks for.
struct ProbeEvent {
  enum class Kind { hint, revoked };
  Kind kind = Kind::hint;
  // The journal sequence a hint announces.
  std::int64_t seq = 0;

  bool operator==(const ProbeEvent&) const = default;
};

// Reads the event stream line by line (lines without their terminator).
// Only "event:" and "data:" lines count; identifier, retry and comment lines
// are skipped. Throws FormatError for a hint whose data is not a JSON object
// with a decimal `seq`, and for event data past `maxDataBytes`.
class ProbeEventParser {
 public:
  explicit ProbeEventParser(std::size_t maxDataBytes) : maxDataBytes_(maxDataBytes) {}

  // The event an empty line completes, if any.
  std::optional<ProbeEvent> feed(std::string_view line);

 private:
  std::size_t maxDataBytes_;
  std::string name_ = "message";
  std::vector<std::string> data_;
  std::size_t dataBytes_ = 0;
};

}  // namespace vessa

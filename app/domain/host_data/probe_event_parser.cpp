/*
 * Collects the name and data lines of one stream event in member state and turns them into a
 * ProbeEvent when an empty line arrives. Any name other than access_revoked counts as a hint,
 * whose seq is read by the shared sequence function. Lines must be fed in stream order.
 */
#include "domain/host_data/probe_event_parser.h"

#include "core/base/errors.h"
#include "core/text/json.h"
#include "domain/host_data/account_tables.h"

namespace vessa {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string_view trimStart(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

std::string_view trimBoth(std::string_view text) {
  text = trimStart(text);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<ProbeEvent> ProbeEventParser::feed(std::string_view line) {
  if (startsWith(line, "event:")) {
    name_ = std::string(trimBoth(line.substr(6)));
    return std::nullopt;
  }
  if (startsWith(line, "data:")) {
    const auto data = trimStart(line.substr(5));
    // The extra 1 stands for the line feed that joins the pieces later, so many empty data lines
    // also use up the limit.
    dataBytes_ += data.size() + 1;
    if (dataBytes_ > maxDataBytes_) throw FormatError("event data too large");
    data_.emplace_back(data);
    return std::nullopt;
  }
  if (!line.empty()) return std::nullopt;
  // Checked before the data, since a revocation counts even without a data line.
  if (name_ == "access_revoked") return ProbeEvent{ProbeEvent::Kind::revoked, 0};
  if (data_.empty()) return std::nullopt;
  std::string joined;
  for (std::size_t i = 0; i < data_.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += data_[i];
  }
  const Json decoded = parseJson(joined);
  if (!decoded.is_object()) throw FormatError("event data is not a JSON object");
  const auto seq = sequence(decoded.contains("seq") ? decoded["seq"] : Json());
  data_.clear();
  dataBytes_ = 0;
  name_ = "message";
  return ProbeEvent{ProbeEvent::Kind::hint, seq};
}

}  // namespace vessa

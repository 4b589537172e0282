/*
 * Answers two separate questions about the route: whether a platform is in the built-in list, and
 * whether the account's metadata leaves it on. Neither function calls the other or keeps state, so
 * a caller that needs both answers must ask both.
 */
#include "domain/routes/iroh_p3_gate.h"

#include <set>
#include <string>

namespace vessa {
namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

bool irohP3EnabledFor(std::string_view platform) {
  std::set<std::string> platforms;
  std::string_view rest = kIrohP3Platforms;
  while (true) {
    const auto comma = rest.find(',');
    // On the last entry `comma` is npos and this takes the whole rest, so the entry is stored
    // before the loop ends.
    const auto entry = trimmed(rest.substr(0, comma));
    // Blank entries are skipped, so "linux,,web" yields two platforms and a list of commas alone
    // counts as empty.
    if (!entry.empty()) platforms.insert(lowered(entry));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (platforms.empty()) return true;
  return platforms.contains(lowered(platform));
}

bool irohP3AccountEnabledFrom(const Json* metadata) {
  if (metadata == nullptr) return false;
  if (!metadata->is_object()) return true;
  const auto found = metadata->find("iroh_p3");
  if (found == metadata->end()) return true;
  if (found->is_boolean()) return found->get<bool>();
  // The comparison is exact: "False" or "0" leaves the route on.
  if (found->is_string()) return found->get<std::string>() != "false";
  return true;
}

}  // namespace vessa

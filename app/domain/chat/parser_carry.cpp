/*
 * Trims the ids carried between segments to a limit and compares Codex carries without regard to
 * the order of their outputs.
 */
#include "domain/chat/parser_carry.h"

#include <algorithm>

namespace vessa {

std::vector<std::string> recentIdsForCarry(const std::vector<std::string>& fresh,
                                           const std::vector<std::string>& carried, std::size_t limit) {
  const std::size_t total = fresh.size() + carried.size();
  // With 3 fresh ids, 4 carried ones and a limit of 5, skip is 2: fresh[2] and all four carried
  // ids remain.
  const std::size_t skip = total > limit ? total - limit : 0;
  std::vector<std::string> recent;
  recent.reserve(total - skip);
  for (std::size_t i = skip; i < total; ++i) recent.push_back(i < fresh.size() ? fresh[i] : carried[i - fresh.size()]);
  return recent;
}

bool CodexParserCarry::operator==(const CodexParserCarry& other) const {
  if (recentRowIds != other.recentRowIds || pendingOutputs.size() != other.pendingOutputs.size()) return false;
  auto mine = pendingOutputs;
  auto theirs = other.pendingOutputs;
  std::sort(mine.begin(), mine.end());
  std::sort(theirs.begin(), theirs.end());
  return mine == theirs;
}

}  // namespace vessa

/*
 * Trims the ids that pass from segment to segment, and gives Codex carries an equality and a hash
 * that agree on which order counts.
 */
#include "domain/chat/parsing/parser_carry.h"

#include <algorithm>
#include <cstdint>

namespace vessa {

std::vector<std::string> recentIdsForCarry(const std::vector<std::string_view>& fresh,
                                           const std::vector<std::string>& carried, std::size_t limit) {
  // With 300 fresh ids, 400 carried ones and a limit of 512, skip is 188: the first 188 fresh ids
  // are dropped and all carried ones stay.
  const std::size_t total = fresh.size() + carried.size();
  const std::size_t skip = total > limit ? total - limit : 0;
  std::vector<std::string> recent;
  recent.reserve(total - skip);
  for (std::size_t i = skip; i < total; ++i) {
    recent.emplace_back(i < fresh.size() ? fresh[i] : std::string_view(carried[i - fresh.size()]));
  }
  return recent;
}

bool CodexParserCarry::operator==(const CodexParserCarry& other) const {
  if (recentRowIds != other.recentRowIds || pendingOutputs.size() != other.pendingOutputs.size()) return false;
  // Copies are sorted, so the carries themselves keep the order in which outputs were met.
  auto mine = pendingOutputs;
  auto theirs = other.pendingOutputs;
  std::sort(mine.begin(), mine.end());
  std::sort(theirs.begin(), theirs.end());
  return mine == theirs;
}

namespace {

// Spreads one hash over the word so that sums of several stay distinct.
std::size_t mixed(std::size_t value) {
  std::uint64_t x = value + 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<std::size_t>(x ^ (x >> 31));
}

}  // namespace

std::size_t CodexParserCarry::hash() const {
  const std::hash<std::string> hashText;
  std::size_t outputs = 0;
  // A sum does not depend on order, as == demands; the factor 31 gives the call id and the output
  // different weight.
  for (const auto& [callId, output] : pendingOutputs) outputs += mixed(hashText(callId) * 31 + hashText(output));
  std::size_t rowIds = 17;
  // Here each step multiplies what came before, so the order of the row ids changes the result.
  for (const auto& id : recentRowIds) rowIds = rowIds * 31 + hashText(id);
  return mixed(outputs) ^ (mixed(rowIds) * 3);
}

}  // namespace vessa

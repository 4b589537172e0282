#include "domain/chat/parser_carry.h"

#include <algorithm>

namespace vessa {

bool CodexParserCarry::operator==(const CodexParserCarry& other) const {
  if (recentRowIds != other.recentRowIds || pendingOutputs.size() != other.pendingOutputs.size()) return false;
  auto mine = pendingOutputs;
  auto theirs = other.pendingOutputs;
  std::sort(mine.begin(), mine.end());
  std::sort(theirs.begin(), theirs.end());
  return mine == theirs;
}

}  // namespace vessa

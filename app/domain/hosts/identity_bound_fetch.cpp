#include "domain/hosts/identity_bound_fetch.h"

#include <vector>

#include "core/text/text_trim.h"
#include "core/text/uuid.h"

namespace vessa {
namespace {

std::string_view hostFileOf(IdentityBoundPayload payload) {
  switch (payload) {
    case IdentityBoundPayload::semanticKey:
      return "~/.vessalink/host-semantic-key";
    case IdentityBoundPayload::catalog:
      return "~/.vessalink/catalog.json";
  }
  return {};
}

// Lines end at LF, CR LF or a lone CR.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::string joinLines(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
  std::string joined;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

}  // namespace

IdentityBoundFetchCommand buildIdentityBoundFetchCommand(IdentityBoundPayload payload,
                                                         std::optional<std::string_view> separatorOverride) {
  if (separatorOverride && !isUuid(*separatorOverride)) throw SeparatorArgumentError();
  std::string separator = separatorOverride ? std::string(*separatorOverride) : uuidV4();
  // The separator is a UUID, so it needs no quoting beyond the single quotes.
  std::string command = "set -e; SEP='";
  command += separator;
  command += "'; cat ~/.vessalink/host-identity 2>/dev/null; printf '\\n%s\\n' \"$SEP\"; cat ";
  command += hostFileOf(payload);
  command += "; printf '\\n%s\\n' \"$SEP\"; cat ~/.vessalink/host-identity 2>/dev/null";
  return {std::move(command), std::move(separator)};
}

std::optional<std::string> parseIdentityBoundPayload(std::string_view expectedIdentity, std::string_view output,
                                                     std::string_view separator) {
  const auto lines = splitLines(output);
  std::vector<std::size_t> separators;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == separator) separators.push_back(i);
  }
  if (separators.size() != 2) return std::nullopt;
  const std::string before = joinLines(lines, 0, separators[0]);
  const std::string after = joinLines(lines, separators[1] + 1, lines.size());
  if (trimWhiteSpace(before) != expectedIdentity || trimWhiteSpace(after) != expectedIdentity) return std::nullopt;
  return joinLines(lines, separators[0] + 1, separators[1]);
}

}  // namespace vessa

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/errors.h"

namespace vessa {

// A file read from a host is accepted only from the host we mean: the
// command prints the host identity, the file and the identity again, split
// by a random line no file can predict.
enum class IdentityBoundPayload { semanticKey, catalog };

struct IdentityBoundFetchCommand {
  std::string command;
  std::string separator;

  bool operator==(const IdentityBoundFetchCommand&) const = default;
};

// A separator override that is not a UUID; names the argument.
class SeparatorArgumentError : public ArgumentError {
 public:
  SeparatorArgumentError() : ArgumentError("Must be a UUID") {}
  std::string_view argumentName() const noexcept { return "separatorOverride"; }
};

// A separator override must be a UUID (SeparatorArgumentError); without one a new version 4 UUID is used.
IdentityBoundFetchCommand buildIdentityBoundFetchCommand(
    IdentityBoundPayload payload, std::optional<std::string_view> separatorOverride = std::nullopt);

// The file between exactly two separator lines, when the identity before the
// first and after the second both equal `expectedIdentity`; none otherwise.
std::optional<std::string> parseIdentityBoundPayload(std::string_view expectedIdentity, std::string_view output,
                                                     std::string_view separator);

}  // namespace vessa

/*
 * Converts transport error kinds to and from their names, and recovers a typed failure from the
 * text of a stream error. One name table serves both directions, so a kind written into a text can
 * be read back. Recovery finds the marker, splits the kind from the message and yields nothing as
 * soon as a part does not fit.
 */
#include "services/connection/iroh_transport.h"

#include <array>

#include "core/base/errors.h"

namespace vessa {
namespace {

// Indexed by the enum's numeric value, so the order must match the declaration; two swapped names
// would still compile and misreport both kinds.
constexpr std::array<std::string_view, 10> kKindNames = {
    "directReady", "relayedOnly", "cancelled", "invalidSignal", "authRejected", "pathTimeout", "udpBlocked",
    "transportClosed", "ffiPanic", "unknown",
};
constexpr std::string_view kStreamErrorMarker = "vessalink-iroh-stream-v1:";

std::string textFormOf(const IrohTransportFailure& failure) {
  return "IrohTransportException(" + std::string(irohTransportErrorKindName(failure.kind)) + ": " + failure.message +
         ")";
}

}  // namespace

std::string_view irohTransportErrorKindName(IrohTransportErrorKind kind) {
  return kKindNames.at(static_cast<std::size_t>(kind));
}

std::optional<IrohTransportErrorKind> irohTransportErrorKindNamed(std::string_view name) {
  for (std::size_t index = 0; index < kKindNames.size(); ++index) {
    if (kKindNames[index] == name) return static_cast<IrohTransportErrorKind>(index);
  }
  return std::nullopt;
}

// Both base arguments read `failure` before the move, because a base is initialized ahead of the
// members.
IrohTransportException::IrohTransportException(IrohTransportFailure failure)
    : IrohTransportError(std::string(irohTransportErrorKindName(failure.kind)), textFormOf(failure)),
      failure_(std::move(failure)) {}

std::optional<IrohTransportException> IrohTransportException::fromStreamError(std::string_view errorText) {
  const auto marker = errorText.find(kStreamErrorMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  auto rest = errorText.substr(marker + kStreamErrorMarker.size());
  // Only the first colon separates, so the message may hold more: "pathTimeout:step 2: no answer"
  // gives pathTimeout and "step 2: no answer".
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto kind = irohTransportErrorKindNamed(rest.substr(0, colon));
  // An unlisted name yields no failure; it is not mapped to the kind `unknown`.
  if (!kind) return std::nullopt;
  auto message = rest.substr(colon + 1);
  // A wrapping error's text form closes with its own parenthesis.
  while (!message.empty() && message.back() == ')') message.remove_suffix(1);
  return IrohTransportException(IrohTransportFailure{*kind, std::string(message)});
}

std::optional<IrohTransportException> IrohTransportException::fromStreamError(const std::exception_ptr& error) {
  if (!error) return std::nullopt;
  return fromStreamError(errorMessage(error));
}

}  // namespace vessa

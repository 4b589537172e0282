#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "core/base/errors.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {

// The English text of a host operation that found no SSH handle, as errors
// carry it for logs and callers; a view shows `sessionHostNotConnected` in
// the user's language.
inline std::string hostNotConnectedText() { return std::string(englishAppLocalizations().sessionHostNotConnected()); }

// No SSH handle came for the host in time.
class HostNotConnectedError : public StateError {
 public:
  HostNotConnectedError() : StateError(hostNotConnectedText()) {}
  std::string_view kind() const noexcept override { return "host-not-connected"; }
};

// The text a view shows for a failed host operation: `sessionHostNotConnected`
// in the words of `texts` when no handle came (whatever error kind carried
// it), else the error's own message.
inline std::string hostOperationErrorText(const AppLocalizations& texts, const std::exception_ptr& error) {
  const std::string message = errorMessage(error);
  if (errorAs<HostNotConnectedError>(error) != nullptr || message == hostNotConnectedText()) {
    return std::string(texts.sessionHostNotConnected());
  }
  return message;
}

}  // namespace vessa

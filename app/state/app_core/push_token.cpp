/*
 * Provides a non-null pointer to an empty optional, so readers test the optional.
 */
#include "state/app_core/push_token.h"

namespace vessa {

const Provider<const std::optional<std::string>> pushTokenProvider("pushToken", [](Ref) {
  return std::make_shared<const std::optional<std::string>>();
});

}  // namespace vessa

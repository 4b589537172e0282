#include "state/app_core/app_messenger.h"

#include <memory>

#include "core/base/errors.h"

namespace vessa {

const Provider<engine::BinaryMessenger> appMessengerProvider(
    "appMessenger",
    [](Ref) -> std::shared_ptr<engine::BinaryMessenger> { throw StateError("the engine is not started"); },
    {.retry = noRetryPolicy});

ProviderOverride appMessengerOverride(engine::BinaryMessenger& messenger) {
  // Borrowed: the engine owns the messenger.
  return appMessengerProvider.overrideWithValue(
      std::shared_ptr<engine::BinaryMessenger>(&messenger, [](engine::BinaryMessenger*) {}));
}

}  // namespace vessa

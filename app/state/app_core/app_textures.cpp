#include "state/app_core/app_textures.h"

#include <memory>

#include "core/base/errors.h"

namespace vessa {

const Provider<engine::TextureRegistry> appTexturesProvider(
    "appTextures",
    [](Ref) -> std::shared_ptr<engine::TextureRegistry> { throw StateError("the engine is not started"); },
    {.retry = noRetryPolicy});

ProviderOverride appTexturesOverride(engine::TextureRegistry& textures) {
  // Borrowed: the engine owns its textures.
  return appTexturesProvider.overrideWithValue(
      std::shared_ptr<engine::TextureRegistry>(&textures, [](engine::TextureRegistry*) {}));
}

}  // namespace vessa

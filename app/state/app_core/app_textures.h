#pragma once

#include "core/providers/providers.h"
#include "engine/texture_registry.h"

namespace vessa {

// The textures of the engine the executable started the library with
// (borrowed: the engine owns them); reading it fails in a container made
// without appTexturesOverride.
extern const Provider<engine::TextureRegistry> appTexturesProvider;

// Serves `textures` from appTexturesProvider; the engine must outlive the
// container.
ProviderOverride appTexturesOverride(engine::TextureRegistry& textures);

}  // namespace vessa

#pragma once

#include "core/providers/providers.h"
#include "engine/messenger.h"

namespace vessa {

// The application's end of the engine the executable started the library
// with (borrowed: the engine owns it); reading it fails in a container made
// without appMessengerOverride.
extern const Provider<engine::BinaryMessenger> appMessengerProvider;

// Serves `messenger` from appMessengerProvider; the engine must outlive the
// container.
ProviderOverride appMessengerOverride(engine::BinaryMessenger& messenger);

}  // namespace vessa

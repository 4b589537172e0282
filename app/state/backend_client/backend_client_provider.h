#pragma once

#include "config/backend_client/supabase_runtime.h"
#include "core/providers/providers.h"
#include "state/app_core/core_providers.h"

namespace vessa {

// The start-up of the hosted backend client: ready() completes with the
// client, authRestored() once its stored session was restored. Reading it
// starts nothing: the application starts its own at launch, before the boot
// snapshots are read, and hands it to the root container; tests hand in
// SupabaseRuntime::startedWith their own client.
extern const Provider<SupabaseRuntime> backendClientProvider;

}  // namespace vessa

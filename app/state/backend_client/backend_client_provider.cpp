/*
 * Builds the runtime from the environment and rebuilds it with the preference store.
 */
#include "state/backend_client/backend_client_provider.h"

namespace vessa {

const Provider<SupabaseRuntime> backendClientProvider("backendClient", [](Ref ref) {
  return environmentSupabaseRuntime(ref.watch(preferenceStoreProvider));
});

}  // namespace vessa

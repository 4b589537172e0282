#pragma once

#include <string>

#include "config/backend_client/relay_settings.h"
#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "core/providers.h"

namespace vessa {

// The relay's HTTP routes: its base URL (a setting) and the client that
// reaches it.
inline const Provider<const std::string> relayBaseUrlProvider("relayBaseUrl", [](Ref) {
  return std::make_shared<const std::string>(relayBaseUrlFromEnvironment());
});
inline const Provider<HttpClient> relayHttpClientProvider("relayHttpClient",
                                                          [](Ref) { return createSupabaseInnerClient(); });

}  // namespace vessa

#pragma once

#include <string>

#include "config/backend_client/relay_settings.h"
#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "core/providers/providers.h"

namespace vessa {

// The relay's HTTP routes: its base URL (a setting) and the client that
// reaches it.
extern const Provider<const std::string> relayBaseUrlProvider;
extern const Provider<HttpClient> relayHttpClientProvider;

}  // namespace vessa

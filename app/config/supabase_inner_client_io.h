#pragma once

#include <memory>

#include "config/supabase_http_client.h"

namespace vessa {

inline constexpr Duration kSupabaseConnectTimeout = seconds(8);

// The plain HTTP client under the routed one (libsoup on the main loop,
// persistent connections, the system's certificate checks). Plain http only
// to loopback addresses. Connecting (TLS included) is bounded by
// `connectTimeout`; a request's own `timeout` bounds the whole exchange.
std::shared_ptr<HttpClient> createSupabaseInnerClient(Duration connectTimeout = kSupabaseConnectTimeout);

}  // namespace vessa

#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "config/backend_client/supabase_http_client.h"

typedef struct _GError GError;

namespace vessa {

// localhost and loopback addresses: the only hosts reached without TLS.
bool isLoopbackHost(std::string_view host);
// A failure below HTTP (socket, name lookup, TLS) as the transport error the
// route state judges, for HTTP and WebSocket traffic alike. `host` names
// the target in a failed name lookup; empty when unknown.
HttpTransportError transportErrorOf(const GError* error, const std::string& host = {});

inline constexpr Duration kSupabaseConnectTimeout = seconds(8);

// The plain HTTP client under the routed one (libsoup on the main loop,
// persistent connections, the system's certificate checks). Plain http only
// to loopback addresses. Connecting (TLS included) is bounded by
// `connectTimeout`; a request's own `timeout` bounds the whole exchange.
std::shared_ptr<HttpClient> createSupabaseInnerClient(Duration connectTimeout = kSupabaseConnectTimeout);

}  // namespace vessa

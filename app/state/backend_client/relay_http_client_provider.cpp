/*
 * Supplies the relay's address and HTTP client. The environment is read when the address provider
 * is built, not at each use.
 */
#include "state/backend_client/relay_http_client_provider.h"

namespace vessa {

const Provider<const std::string> relayBaseUrlProvider("relayBaseUrl", [](Ref) {
  return std::make_shared<const std::string>(relayBaseUrlFromEnvironment());
});
const Provider<HttpClient> relayHttpClientProvider("relayHttpClient",
                                                          [](Ref) { return createSupabaseInnerClient(); });

}  // namespace vessa

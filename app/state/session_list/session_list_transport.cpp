#include "state/session_list/session_list_transport.h"

namespace vessa {

const ProviderFamily<Provider<const SessionListTransport>, ProjectKey> sessionListTransportProvider(
    "sessionListTransport", buildSessionListTransport, {.autoDispose = true});

}  // namespace vessa

#pragma once

// The speech function's WebSocket on the HTTP server. The upgrade waits for
// the caller check on the store thread and is refused (401) without the
// publishable key in "apikey" and a bearer token of a live session in
// "Authorization"; an accepted socket's frames go to the sessions.

#include <functional>
#include <memory>
#include <string>

#include "core/async/task.h"

typedef struct _SoupServer SoupServer;

namespace vessa::backend {

struct ApiRequest;
struct SpeechAdmission;
class SpeechSessions;

inline constexpr const char* kSpeechPath = "/functions/v1/vessa_link-asr";

// Checks the request's "apikey" and "authorization" headers.
using SpeechAdmit = std::function<Task<SpeechAdmission>(ApiRequest request)>;

// Serves the socket at kSpeechPath and below `proxyBasePath`.
void addSpeechSocket(SoupServer* server, const std::string& proxyBasePath, SpeechAdmit admit,
                     const std::shared_ptr<SpeechSessions>& sessions);

}  // namespace vessa::backend

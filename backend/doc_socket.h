#pragma once

// The live documents' WebSocket on the HTTP server, at /doc/<id>?token=<access
// token> and below the proxy path. The upgrade waits for the caller check on
// the store thread and is refused (401) without a token of a live session;
// an accepted socket's binary frames go to the sessions, text frames nowhere.

#include <functional>
#include <memory>
#include <string>

#include "core/async/task.h"

typedef struct _SoupServer SoupServer;

namespace vessa::backend {

struct DocAdmission;
class DocSessions;

inline constexpr const char* kDocPath = "/doc";

// Checks the token and loads the document.
using DocAdmit = std::function<Task<DocAdmission>(std::string token, std::string docId)>;

void addDocSocket(SoupServer* server, const std::string& proxyBasePath, DocAdmit admit,
                  const std::shared_ptr<DocSessions>& sessions);

}  // namespace vessa::backend

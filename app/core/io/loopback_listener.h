#pragma once

#include <string>

#include "core/memory/gobject_ptr.h"

typedef struct _GSocketService GSocketService;

namespace vessa {

// A socket service on 127.0.0.1, on a port the system picked. It accepts
// nothing until started, so its owner can connect "incoming" first.
struct LoopbackListener {
  // Null when nothing could listen.
  GObjectPtr<GSocketService> service;
  int port = 0;
  // Why nothing could listen.
  std::string failure;
};

LoopbackListener listenOnLoopback();

// Stops accepting and closes the listening sockets, with the owner's
// "incoming" handler disconnected first so no late connection reaches it.
void closeLoopbackListener(GSocketService* service, gulong& incomingHandler);

}  // namespace vessa

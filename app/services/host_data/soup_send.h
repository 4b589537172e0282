#pragma once

#include <exception>
#include <memory>

#include "core/async/future.h"

typedef struct _GError GError;
typedef struct _GInputStream GInputStream;
typedef struct _GCancellable GCancellable;
typedef struct _SoupSession SoupSession;
typedef struct _SoupMessage SoupMessage;

namespace vessa {

// Sends `message` and answers the stream of its body once the head is in;
// `failure` turns the send's error (never null) into what the caller raises.
Future<std::shared_ptr<GInputStream>> sendSoupMessage(SoupSession* session, SoupMessage* message,
                                                      GCancellable* cancellable,
                                                      std::exception_ptr (*failure)(const GError* error));

}  // namespace vessa

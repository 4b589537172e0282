#include "services/host_data/soup_send.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "core/async/event_loop.h"
#include "core/memory/gobject_ptr.h"

namespace vessa {
namespace {

// Counts as work off the loop while the request is out, so a virtual-clock
// driver waits for its answer.
struct PendingSend {
  PendingSend() { EventLoop::current().beginExternalWork(); }
  ~PendingSend() {
    if (EventLoop::exists()) EventLoop::current().endExternalWork();
  }
  PendingSend(const PendingSend&) = delete;
  PendingSend& operator=(const PendingSend&) = delete;
  Completer<std::shared_ptr<GInputStream>> outcome;
  std::exception_ptr (*failure)(const GError*) = nullptr;
};

}  // namespace

Future<std::shared_ptr<GInputStream>> sendSoupMessage(SoupSession* session, SoupMessage* message,
                                                      GCancellable* cancellable,
                                                      std::exception_ptr (*failure)(const GError* error)) {
  auto* pending = new PendingSend();
  pending->failure = failure;
  auto result = pending->outcome.future();
  soup_session_send_async(
      session, message, G_PRIORITY_DEFAULT, cancellable,
      [](GObject* source, GAsyncResult* done, gpointer data) {
        std::unique_ptr<PendingSend> owned(static_cast<PendingSend*>(data));
        GErrorPtr error;
        GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), done, outPtr(error));
        if (stream == nullptr) {
          GError fallback{G_IO_ERROR, G_IO_ERROR_FAILED, const_cast<char*>("request failed")};
          owned->outcome.tryCompleteError(owned->failure(error ? error.get() : &fallback));
          return;
        }
        owned->outcome.tryComplete(std::shared_ptr<GInputStream>(GObjectPtr<GInputStream>(stream)));
      },
      pending);
  return result;
}

}  // namespace vessa

/*
 * Turns GIO's callback launch into an awaitable result: openInSystemBrowser passes a
 * heap-allocated Launch through the call, and the callback completes its outcome and frees it.
 */
#include "services/browser/system_browser.h"

#include <gio/gio.h>

#include <memory>

#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/memory/gobject_ptr.h"

namespace vessa {
namespace {

struct Launch {
  Completer<bool> outcome;
  // A handler that takes long to answer is waited for, not skipped over.
  ExternalWorkScope work;
};

void launched(GObject*, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
  GErrorPtr error;
  const bool opened = g_app_info_launch_default_for_uri_finish(result, outPtr(error)) != FALSE;
  if (!opened) logFailure("web link", "open the address", error ? error->message : "no handler");
  launch->outcome.tryComplete(opened);
}

}  // namespace

Task<bool> openInSystemBrowser(std::string address) {
  auto* launch = new Launch();
  // Taken before the call starts, because the callback deletes the launch and the pointer must not
  // be used after that.
  auto opened = launch->outcome.future();
  g_app_info_launch_default_for_uri_async(address.c_str(), nullptr, nullptr, launched, launch);
  co_return co_await opened;
}

}  // namespace vessa

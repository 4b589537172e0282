/*
 * Starts a launch through GIO without waiting for it; the result arrives later in the callback,
 * which only logs a failure.
 */
#include "services/browser/web_link.h"

#include <gio/gio.h>

#include <memory>

#include "core/memory/gobject_ptr.h"
#include "core/base/log.h"

namespace vessa {
namespace {

void launched(GObject*, GAsyncResult* result, gpointer data) {
  // Takes back the copy made for the call, so it is freed on either outcome.
  const std::unique_ptr<std::string> address(static_cast<std::string*>(data));
  GErrorPtr error;
  if (!g_app_info_launch_default_for_uri_finish(result, outPtr(error))) {
    logFailure("web link", "open the address", error->message);
  }
}

}  // namespace

void launchWebAddress(const std::string& address) {
  g_app_info_launch_default_for_uri_async(address.c_str(), nullptr, nullptr, launched, new std::string(address));
}

}  // namespace vessa

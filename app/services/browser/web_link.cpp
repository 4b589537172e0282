#include "services/browser/web_link.h"

#include <gio/gio.h>

#include "core/log.h"

namespace vessa {
namespace {

void launched(GObject*, GAsyncResult* result, gpointer data) {
  auto* address = static_cast<std::string*>(data);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
    logFailure("web link", "open the address", error->message);
    g_error_free(error);
  }
  delete address;
}

}  // namespace

void showWebLink(const std::string& address) {
  // Loopback addresses belong in the in-app browser, which this build does
  // not have yet; they open externally like every other address.
  g_app_info_launch_default_for_uri_async(address.c_str(), nullptr, nullptr, launched, new std::string(address));
}

}  // namespace vessa

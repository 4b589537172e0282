#include "services/browser/web_link.h"

#include <gio/gio.h>

#include <memory>

#include "core/memory/gobject_ptr.h"
#include "core/base/log.h"
#include "domain/browser/host_local_address.h"

namespace vessa {
namespace {

void launched(GObject*, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<std::string> address(static_cast<std::string*>(data));
  GErrorPtr error;
  if (!g_app_info_launch_default_for_uri_finish(result, outPtr(error))) {
    logFailure("web link", "open the address", error->message);
  }
}

}  // namespace

void showWebLink(const std::string& address) {
  g_app_info_launch_default_for_uri_async(address.c_str(), nullptr, nullptr, launched, new std::string(address));
}

bool showWebLink(const std::string& link, const std::string& hostId) {
  GUriPtr uri(g_uri_parse(link.c_str(), G_URI_FLAGS_NONE, nullptr));
  const std::string scheme = uri ? g_uri_get_scheme(uri.get()) : "";
  if (scheme != "http" && scheme != "https") {
    logLine("web link: only http and https links open");
    return false;
  }
  if (isHostLocalWebAddress(link)) {
    logFields("web link", {{"skipped", "a host-local address"}, {"host", hostId}});
    return false;
  }
  showWebLink(link);
  return true;
}

}  // namespace vessa

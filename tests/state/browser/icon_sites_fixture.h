/*
 * Plays the web for favicon tests: a loopback soup server stands for every site, and a favicon
 * service is wired to send its traffic there. Requests for different host names arrive at one
 * handler, which records the host and then answers with the icon, a 404 or nothing. Tests take the
 * client from service() and afterwards read back which hosts were contacted. The sites object has
 * to outlive the requests, since the handler works on it through a raw pointer.
 */
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/memory/gobject_ptr.h"
#include "database/sql/sql_value.h"
#include "services/browser/favicon_service.h"
#include "support/loopback_soup_server.h"

namespace vessa::test {

inline Blob widePng() {
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 160, 160));
  gdk_pixbuf_fill(pixbuf.get(), 0x2040C0FF);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr));
  // The bytes are copied out because the buffer comes from GLib's allocator and has to go back
  // through g_free.
  Blob bytes(buffer, buffer + size);
  g_free(buffer);
  return bytes;
}

// Every site answers /apple-touch-icon.png with a picture wide enough to end
// the search, except "held.test", whose page never answers. The service
// reaches the server as its proxy, so no request leaves the machine.
class IconSites {
 public:
  IconSites() {
    const auto listening = listenOnLoopback(&IconSites::onRequest, this, "icon sites");
    soup_ = listening.soup;
    port_ = listening.port;
  }
  ~IconSites() {
    for (auto* message : held_) g_object_unref(message);
    closeLoopbackServer(soup_);
  }
  IconSites(const IconSites&) = delete;
  IconSites& operator=(const IconSites&) = delete;

  // With a proxy set, a plain http request carries the URL's host to the proxy instead of
  // resolving it, so invented names such as other.test work.
  std::shared_ptr<FaviconService> service() {
    auto session = newFaviconHttpSession();
    const std::string proxy = "http://127.0.0.1:" + std::to_string(port_);
    GObjectPtr<GProxyResolver> resolver(g_simple_proxy_resolver_new(proxy.c_str(), nullptr));
    g_object_set(session.get(), "proxy-resolver", resolver.get(), nullptr);
    return std::make_shared<FaviconService>(std::move(session), std::chrono::milliseconds(300));
  }
  bool asked(const std::string& host) const {
    return std::find(hosts_.begin(), hosts_.end(), host) != hosts_.end();
  }
  std::size_t requestCount() const { return hosts_.size(); }
  // Built before the constructor body starts listening, so the handler finds it complete.
  const Blob icon = widePng();

 private:
  static void onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<IconSites*>(data);
    const std::string host = g_uri_get_host(soup_server_message_get_uri(message));
    self->hosts_.push_back(host);
    if (host == "held.test") {
      // Pausing keeps libsoup from replying once the handler returns. The extra reference keeps
      // the message alive until the destructor gives it back.
      soup_server_message_pause(message);
      self->held_.push_back(static_cast<SoupServerMessage*>(g_object_ref(message)));
    } else if (std::string(path) == "/apple-touch-icon.png") {
      soup_server_message_set_status(message, 200, nullptr);
      soup_server_message_set_response(message, "image/png", SOUP_MEMORY_COPY,
                                       reinterpret_cast<const char*>(self->icon.data()), self->icon.size());
    } else {
      soup_server_message_set_status(message, 404, nullptr);
    }
  }

  SoupServer* soup_ = nullptr;
  int port_ = 0;
  std::vector<std::string> hosts_;
  std::vector<SoupServerMessage*> held_;
};

}  // namespace vessa::test

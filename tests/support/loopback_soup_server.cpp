/*
 * Starts a libsoup server on an IPv4 loopback port and takes it down again. The port is known only
 * once listening succeeds, so it is read back from the server's URI; the caller then owns the
 * server until closeLoopbackServer.
 */
#include "support/loopback_soup_server.h"

#include <libsoup/soup.h>

#include <stdexcept>
#include <string>

namespace vessa::test {

LoopbackSoupServer listenOnLoopback(LoopbackSoupHandler handler, gpointer data, const char* who,
                                    GTlsCertificate* tls) {
  LoopbackSoupServer server;
  server.soup =
      tls != nullptr ? soup_server_new("tls-certificate", tls, nullptr) : soup_server_new(nullptr, nullptr);
  // No destroy notify is given, so `data` stays the caller's and must outlive the server.
  soup_server_add_handler(server.soup, nullptr, handler, data, nullptr);
  GError* error = nullptr;
  const auto options = static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_IPV4_ONLY |
                                                            (tls != nullptr ? SOUP_SERVER_LISTEN_HTTPS : 0));
  // Port 0 lets the system pick a free one.
  if (!soup_server_listen_local(server.soup, 0, options, &error)) {
    const std::string message = error != nullptr ? error->message : "unknown";
    g_clear_error(&error);
    g_object_unref(server.soup);
    throw std::runtime_error(std::string(who) + " cannot listen: " + message);
  }
  GSList* uris = soup_server_get_uris(server.soup);
  server.port = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return server;
}

void closeLoopbackServer(SoupServer* soup) {
  soup_server_disconnect(soup);
  g_object_unref(soup);
}

}  // namespace vessa::test

/*
 * Binds a stopped GLib socket service to an IPv4 loopback port and returns it to the caller, who
 * later hands it back with its handler id to be closed.
 */
#include "core/io/loopback_listener.h"

#include <gio/gio.h>

#include <utility>

namespace vessa {

LoopbackListener listenOnLoopback() {
  LoopbackListener listener;
  GObjectPtr<GSocketService> service(g_socket_service_new());
  // A new service accepts at once.
  g_socket_service_stop(service.get());
  GObjectPtr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  GObjectPtr<GSocketAddress> address(g_inet_socket_address_new(loopback.get(), 0));
  GSocketAddress* bound = nullptr;
  GErrorPtr error;
  if (g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), address.get(), G_SOCKET_TYPE_STREAM,
                                    G_SOCKET_PROTOCOL_TCP, nullptr, &bound, outPtr(error)) == FALSE) {
    listener.failure = error ? error->message : "unknown";
    return listener;
  }
  // The address came back as a reference of our own, released on return. The port must be read
  // from it, since the one requested was 0.
  GObjectPtr<GSocketAddress> boundOwner(bound);
  listener.port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  listener.service = std::move(service);
  return listener;
}

void closeLoopbackListener(GSocketService* service, gulong& incomingHandler) {
  // The id is zeroed as it is used, so a second call skips the disconnect.
  if (incomingHandler != 0) g_signal_handler_disconnect(service, std::exchange(incomingHandler, 0));
  g_socket_service_stop(service);
  g_socket_listener_close(G_SOCKET_LISTENER(service));
}

}  // namespace vessa

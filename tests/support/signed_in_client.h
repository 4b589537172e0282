#pragma once

// The application's own backend client on the local backend's routes, signed
// in with a mailed code, for tests of what needs an account session. Only
// for suites that link the config layer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "config/backend_client/supabase_route.h"
#include "support/backend_process.h"
#include "support/loop_test.h"

namespace vessa::test {

inline void signInWithCode(LoopDriver& driver, const BackendProcess& backend, SupabaseClient& client,
                           const std::string& email) {
  driver.run(client.signInWithOtp(email, true));
  driver.run(client.verifyOtp(email, backend.lastCode(email)));
}

// Restored (with no stored session) and, unless `email` is empty, signed in
// as that address. The backend limits the codes mailed to one address, so
// tests that sign in often use an address each.
inline std::shared_ptr<SupabaseClient> backendClientOf(LoopDriver& driver, const BackendProcess& backend,
                                                       const std::string& email) {
  auto routes = std::make_shared<SupabaseRouteState>(backend.url(), backend.proxyUrl());
  auto client = std::make_shared<SupabaseClient>(
      SupabaseClientConfig{backend.url(), backend.publishableKey()},
      std::make_shared<SupabaseFallbackClient>(routes, createSupabaseInnerClient()), SupabaseAuthStorageOptions{});
  driver.run(client->initialize());
  if (!email.empty()) signInWithCode(driver, backend, *client, email);
  return client;
}

// An http address on 127.0.0.1 where nothing listens: a backend that is down.
inline std::string unreachableLoopbackUrl() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

}  // namespace vessa::test

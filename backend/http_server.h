#pragma once

// The HTTP side: libsoup on the loop thread takes requests apart, the store
// thread answers them in batches (reader threads answer table reads, one
// running read per caller while others wait), and the loop sends the answers.

#include <memory>
#include <string>
#include <vector>

#include "backend/backend_config.h"

namespace vessa::backend {

class HttpServer {
 public:
  // Opens the store on the store thread. Throws when it cannot listen.
  explicit HttpServer(BackendConfig config);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // The base URLs it answers on: the direct one, then the proxy one.
  const std::string& directUrl() const { return directUrl_; }
  const std::string& proxyUrl() const { return proxyUrl_; }

  // What the request callbacks share; defined in the source file.
  struct State;

 private:
  std::shared_ptr<State> state_;
  std::string directUrl_;
  std::string proxyUrl_;
};

}  // namespace vessa::backend

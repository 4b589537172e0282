#pragma once

// A relay socket for the server's tests: JSON text frames and binary frames
// kept apart, read with a bound on real time. Blocking, on the test thread's
// default main context.

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/text/json.h"

typedef struct _SoupSession SoupSession;
typedef struct _SoupWebsocketConnection SoupWebsocketConnection;
typedef struct _GBytes GBytes;

namespace vessa::backend_test {

using namespace std::chrono_literals;

class RelaySocket {
 public:
  // Opens `url` (http) with the bearer token and installation headers, each
  // left out when none.
  RelaySocket(const std::string& url, const std::optional<std::string>& accessToken,
              const std::optional<std::string>& installationId);
  ~RelaySocket();
  RelaySocket(const RelaySocket&) = delete;
  RelaySocket& operator=(const RelaySocket&) = delete;

  bool isOpen() const;
  // The HTTP status the upgrade was refused with; 0 when it was not.
  int refusedStatus() const { return refusedStatus_; }

  void sendText(const std::string& text);
  void sendBinary(const std::string& bytes);
  // The next text frame, as JSON, within `wait`.
  std::optional<Json> nextText(std::chrono::milliseconds wait = 3s);
  // The next `count` binary frames within `wait`; fewer when they do not come.
  std::vector<std::string> nextBinary(std::size_t count, std::chrono::milliseconds wait = 5s);
  // True once the socket closed within `wait`.
  bool waitClosed(std::chrono::milliseconds wait = 3s);
  // The close the server sent; waits for it first.
  std::pair<int, std::string> closeWith(std::chrono::milliseconds wait = 3s);
  void close(int code = 1000, const std::string& reason = {});

 private:
  static void onMessage(SoupWebsocketConnection*, int type, GBytes* message, void* data);

  SoupSession* session_ = nullptr;
  SoupWebsocketConnection* connection_ = nullptr;
  int refusedStatus_ = 0;
  std::deque<std::string> texts_;
  std::deque<std::string> binaries_;
};

}  // namespace vessa::backend_test

#pragma once

// A raw WebSocket of JSON text frames for the server's tests, read with a
// bound on real time. Blocking, on the test thread's default main context.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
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

// Runs the default context until `done` or `wait` has passed; false on time.
bool pumpDefaultContext(const std::function<bool()>& done, std::chrono::milliseconds wait);

// A WebSocket to `url` (http or ws) opened with the headers on `session`,
// waiting up to five seconds, taking frames up to `maxIncomingPayload`; none,
// with the status the upgrade was refused with in `refusedStatus`.
SoupWebsocketConnection* connectTestSocket(SoupSession* session, const std::string& url,
                                           const std::vector<std::pair<std::string, std::string>>& headers,
                                           std::uint64_t maxIncomingPayload, int& refusedStatus);

// Lets `connection` close (up to a second), without its handlers of `data`,
// and drops it.
void dropTestSocket(SoupWebsocketConnection* connection, void* data);

class JsonSocket {
 public:
  // Opens `url` (http or ws) with the headers, waiting up to five seconds.
  explicit JsonSocket(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers = {});
  ~JsonSocket();
  JsonSocket(const JsonSocket&) = delete;
  JsonSocket& operator=(const JsonSocket&) = delete;

  bool isOpen() const;
  // The HTTP status the upgrade was refused with; 0 when it was not.
  int refusedStatus() const { return refusedStatus_; }

  void sendText(const std::string& text);
  void sendBinary(const std::string& bytes);
  // The next frame within `wait`, or none.
  std::optional<Json> next(std::chrono::milliseconds wait = 3s);
  // The next frame `matches` takes within `wait`, skipping others.
  std::optional<Json> nextWhere(const std::function<bool(const Json&)>& matches, std::chrono::milliseconds wait = 3s);
  // True once the server closed the socket within `wait`.
  bool waitClosed(std::chrono::milliseconds wait = 3s);
  int closeCode() const;
  void close();

 protected:
  // Runs the default context until `done` or `wait` has passed.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds wait);

 private:
  static void onMessage(SoupWebsocketConnection*, int type, GBytes* message, void* data);

  SoupSession* session_ = nullptr;
  SoupWebsocketConnection* connection_ = nullptr;
  int refusedStatus_ = 0;
  std::deque<Json> inbox_;
};

}  // namespace vessa::backend_test

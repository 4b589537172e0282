#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/clock.h"
#include "core/async/task.h"

namespace vessa {

// A page of the journal is one batch; past this a host is not trusted.
inline constexpr std::size_t kMaxProbeBodyBytes = 32 * 1024 * 1024;
// One line of the event stream, and the data of one event.
inline constexpr std::size_t kMaxProbeEventBytes = 64 * 1024;

struct ProbeResponse {
  int status = 0;
  std::string body;
};

// The probe API's URL for `path` (absolute: the base URL's own path is not
// used) with the query parameters percent-encoded.
std::string probeUrl(const std::string& baseUrl, const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& query);

// An event stream whose head has arrived.
class ProbeEventStream {
 public:
  virtual ~ProbeEventStream() = default;
  virtual int status() const = 0;
  // The next line without its terminator; none at the end of the stream.
  // Fails with FormatError on malformed UTF-8 and ProbeIoError on a line
  // past kMaxProbeEventBytes or a broken connection.
  virtual Task<std::optional<std::string>> nextLine() = 0;
  // The rest of the body (for a refused stream), capped like any answer.
  virtual Task<std::string> readBody() = 0;
  virtual void close() = 0;
};

// HTTP to one probe API: plain GET requests that carry the bearer token in
// their Authorization header only. Used on the main loop.
class ProbeHttpClient {
 public:
  virtual ~ProbeHttpClient() = default;
  // The whole answer within `limit`; the body is capped at
  // kMaxProbeBodyBytes.
  virtual Task<ProbeResponse> get(std::string url, std::string token, Duration limit) = 0;
  // Waits at most `headLimit` for the answer's head.
  virtual Task<std::shared_ptr<ProbeEventStream>> openEvents(std::string url, std::string token,
                                                             Duration headLimit) = 0;
  // Ends every request in flight; later requests fail.
  virtual void close() = 0;
};

std::shared_ptr<ProbeHttpClient> createProbeHttpClient();

}  // namespace vessa

#pragma once

// A tiny blocking HTTP/1.1 client for load benchmarks: one connection per
// request to 127.0.0.1, so that hundreds of threads can each hold one
// without an event loop of their own.

#include <string>
#include <utility>
#include <vector>

namespace vessa::bench {

struct LoopbackRequest {
  std::string method;
  // Path and query, already escaped.
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  // Sent as JSON when not empty.
  std::string body;
};

struct LoopbackReply {
  // 0 when no answer came; `failure` then says why.
  int status = 0;
  std::string body;
  std::string failure;
};

LoopbackReply sendOverLoopback(int port, const LoopbackRequest& request);

// The port of "http://127.0.0.1:<port>"; 0 when the URL has none.
int portOfUrl(const std::string& url);

}  // namespace vessa::bench

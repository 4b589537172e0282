#pragma once

// The hosted reachability probe as a stand-in: the local backend refuses to
// probe documentation addresses, so verdicts for them are given here, per
// descriptor host, over the same HTTP exchange the real service has.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/backend_client/supabase_http_client.h"
#include "core/async/future.h"
#include "core/text/json.h"

namespace vessa::test {

class ProbeServiceStandIn final : public HttpClient {
 public:
  struct Answer {
    int status = 200;
    std::string body = R"({"result":"reachable"})";
  };

  Task<HttpResponse> send(HttpRequest request) override {
    Json body = parseJson(request.body.value_or("{}"));
    const std::string host = body["descriptor"].value("host", "");
    requests.push_back(Request{request.url, request.headers, body});
    if (hold) {
      auto released = hold->future();
      co_await released;
    }
    const auto found = answers.find(host);
    const Answer answer = found == answers.end() ? Answer{} : found->second;
    HttpResponse response;
    response.status = answer.status;
    response.body = answer.body;
    co_return response;
  }
  void close() override {}

  std::size_t requestsFor(const std::string& host) const {
    std::size_t count = 0;
    for (const auto& request : requests) count += request.body["descriptor"].value("host", "") == host ? 1 : 0;
    return count;
  }

  struct Request {
    std::string url;
    HttpHeaders headers;
    Json body;
  };
  std::vector<Request> requests;
  // By descriptor host; any other host is reachable.
  std::map<std::string, Answer> answers;
  // While set, every request waits for it after being noted.
  std::optional<Completer<void>> hold;
};

}  // namespace vessa::test

#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vessa::test {

// The vendors' model and usage endpoints on https://127.0.0.1, with a
// certificate of its own made for the test: `trustIn` writes a .curlrc into
// a host's home so that curl there trusts it. Answers from the test's main
// loop; while it holds each request it takes a snapshot of `ps`, so a test
// can see what the host's processes showed of the request.
class VendorApiStandIn {
 public:
  VendorApiStandIn();
  ~VendorApiStandIn();
  VendorApiStandIn(const VendorApiStandIn&) = delete;
  VendorApiStandIn& operator=(const VendorApiStandIn&) = delete;

  std::string baseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }
  void trustIn(const std::filesystem::path& home) const;

  // Requests to `path` get this status and body; other paths get 404.
  void answer(const std::string& path, int status, std::string body);

  struct Request {
    std::string pathAndQuery;
    std::map<std::string, std::string> headers;
  };
  const std::vector<Request>& requests() const { return requests_; }
  // Every `ps` snapshot taken while a request was held.
  const std::vector<std::string>& processListings() const { return processListings_; }

  struct Server;

 private:
  TempDir dir_;
  std::unique_ptr<Server> server_;
  int port_ = 0;
  std::map<std::string, std::pair<int, std::string>> answers_;
  std::vector<Request> requests_;
  std::vector<std::string> processListings_;
};

}  // namespace vessa::test

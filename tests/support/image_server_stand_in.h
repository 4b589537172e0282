#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vessa::test {

// A web server on 127.0.0.1 that serves images and ways of failing, on the
// test's own main loop, and records every request path:
//   /image.png    a 4 x 2 PNG        /drawing.svg  an SVG that refers to /leak.png
//   /missing      404                /loop         a redirect to itself
//   /redirect     a redirect to /image.png
//   /huge         100 MB, chunked, with no length given
//   /stall        a head and a few bytes, then nothing
class ImageServerStandIn {
 public:
  ImageServerStandIn();
  ~ImageServerStandIn();
  ImageServerStandIn(const ImageServerStandIn&) = delete;
  ImageServerStandIn& operator=(const ImageServerStandIn&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  const std::vector<std::string>& requests() const { return requests_; }
  int requestsTo(const std::string& path) const;
  // Bytes of /huge written so far.
  std::size_t hugeBytesSent() const { return hugeSent_; }
  // The PNG /image.png serves.
  static std::string pngBytes();

  struct Server;

 private:
  friend struct Server;
  std::unique_ptr<Server> server_;
  std::vector<std::string> requests_;
  std::size_t hugeSent_ = 0;
  int port_ = 0;
};

}  // namespace vessa::test

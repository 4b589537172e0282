#include "support/image_server_stand_in.h"

#include <libsoup/soup.h>

#include <algorithm>

#include "support/golden_image.h"
#include "support/loopback_soup_server.h"

namespace vessa::test {
namespace {

constexpr std::size_t kHugeTotal = 100u * 1024 * 1024;
constexpr std::size_t kHugeChunk = 1024 * 1024;

// SOUP_MEMORY_COPY makes libsoup take its own copy, so `body` may be a temporary.
void respond(SoupServerMessage* message, int status, const char* type, const std::string& body) {
  soup_server_message_set_status(message, static_cast<guint>(status), nullptr);
  soup_server_message_set_response(message, type, SOUP_MEMORY_COPY, body.data(), body.size());
}

}  // namespace

struct ImageServerStandIn::Server {
  SoupServer* soup = nullptr;
  std::vector<SoupServerMessage*> held;

  static void onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<ImageServerStandIn*>(data);
    const std::string at = path;
    // Recorded before the path is matched, so requests that end in 404 count too. That is how a
    // fetch of /leak.png shows.
    self->requests_.push_back(at);
    if (at == "/image.png") {
      respond(message, 200, "image/png", pngBytes());
    } else if (at == "/drawing.svg") {
      // Refers to /leak.png twice, by a full address in xlink:href and by a bare path in href, so
      // a client that follows either form leaves a trace.
      const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                              "width='40' height='20'><rect width='40' height='20' fill='red'/>"
                              "<image xlink:href='" + self->url("/leak.png") + "' width='10' height='10'/>"
                              "<image href='/leak.png' width='10' height='10'/></svg>";
      respond(message, 200, "image/svg+xml", svg);
    } else if (at == "/loop") {
      soup_server_message_set_redirect(message, 302, "/loop");
    } else if (at == "/redirect") {
      soup_server_message_set_redirect(message, 301, "/image.png");
    } else if (at == "/huge") {
      soup_server_message_set_status(message, 200, nullptr);
      auto* headers = soup_server_message_get_response_headers(message);
      soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
      soup_message_headers_set_content_type(headers, "image/png", nullptr);
      // Each written chunk asks for the next, so the body grows at the pace the client reads. The
      // direct call below supplies the first chunk, without which the signal would never fire.
      g_signal_connect(message, "wrote-chunk", G_CALLBACK(&Server::writeHugeChunk), self);
      writeHugeChunk(message, self);
    } else if (at == "/stall") {
      soup_server_message_set_status(message, 200, nullptr);
      auto* headers = soup_server_message_get_response_headers(message);
      soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
      // The first 16 bytes cannot be a whole PNG: its signature and IHDR chunk alone take 33. The
      // body is never completed, so the client goes on waiting.
      const std::string start = pngBytes().substr(0, 16);
      soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_COPY, start.data(),
                               start.size());
      self->server_->held.push_back(static_cast<SoupServerMessage*>(g_object_ref(message)));
    } else {
      respond(message, 404, "text/plain", "not here");
    }
  }

  static void writeHugeChunk(SoupServerMessage* message, gpointer data) {
    auto* self = static_cast<ImageServerStandIn*>(data);
    auto* body = soup_server_message_get_response_body(message);
    if (self->hugeSent_ >= kHugeTotal) {
      soup_message_body_complete(body);
      return;
    }
    const std::string chunk(kHugeChunk, 'x');
    soup_message_body_append(body, SOUP_MEMORY_COPY, chunk.data(), chunk.size());
    self->hugeSent_ += chunk.size();
  }
};

ImageServerStandIn::ImageServerStandIn() : server_(std::make_unique<Server>()) {
  const auto listening = listenOnLoopback(&Server::onRequest, this, "image server");
  server_->soup = listening.soup;
  port_ = listening.port;
}

ImageServerStandIn::~ImageServerStandIn() {
  // Drops the references /stall took, while the server still exists.
  for (auto* message : server_->held) g_object_unref(message);
  closeLoopbackServer(server_->soup);
}

int ImageServerStandIn::requestsTo(const std::string& path) const {
  // Compares whole paths, so "/loop" counts each round of the redirect.
  return static_cast<int>(std::count(requests_.begin(), requests_.end(), path));
}

std::string ImageServerStandIn::pngBytes() { return solidPng(4, 2, 0, 0.5, 1); }

}  // namespace vessa::test

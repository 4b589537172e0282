#include "support/image_server_stand_in.h"

#include <cairo.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <stdexcept>

namespace vessa::test {
namespace {

constexpr std::size_t kHugeTotal = 100u * 1024 * 1024;
constexpr std::size_t kHugeChunk = 1024 * 1024;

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
    self->requests_.push_back(at);
    if (at == "/image.png") {
      respond(message, 200, "image/png", pngBytes());
    } else if (at == "/drawing.svg") {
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
      g_signal_connect(message, "wrote-chunk", G_CALLBACK(&Server::writeHugeChunk), self);
      writeHugeChunk(message, self);
    } else if (at == "/stall") {
      soup_server_message_set_status(message, 200, nullptr);
      auto* headers = soup_server_message_get_response_headers(message);
      soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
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
  server_->soup = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(server_->soup, nullptr, &Server::onRequest, this, nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(server_->soup, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    const std::string message = error != nullptr ? error->message : "unknown";
    g_clear_error(&error);
    throw std::runtime_error("image server cannot listen: " + message);
  }
  GSList* uris = soup_server_get_uris(server_->soup);
  port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

ImageServerStandIn::~ImageServerStandIn() {
  for (auto* message : server_->held) g_object_unref(message);
  soup_server_disconnect(server_->soup);
  g_object_unref(server_->soup);
}

int ImageServerStandIn::requestsTo(const std::string& path) const {
  return static_cast<int>(std::count(requests_.begin(), requests_.end(), path));
}

std::string ImageServerStandIn::pngBytes() {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 2);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0.5, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string bytes;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  cairo_surface_destroy(surface);
  return bytes;
}

}  // namespace vessa::test

#include "support/vendor_api_stand_in.h"

#include <libsoup/soup.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "support/loopback_soup_server.h"

namespace vessa::test {
namespace {

std::string commandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t read = 0;
    while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, read);
    pclose(pipe);
  }
  return output;
}

}  // namespace

struct VendorApiStandIn::Server {
  VendorApiStandIn* owner = nullptr;
  SoupServer* soup = nullptr;
  GTlsCertificate* certificate = nullptr;

  static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<Server*>(data)->owner;
    Request request;
    GUri* uri = soup_server_message_get_uri(message);
    request.pathAndQuery = path;
    if (const char* query = g_uri_get_query(uri)) request.pathAndQuery += std::string("?") + query;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(message));
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      std::string lowered(name);
      for (char& c : lowered) c = g_ascii_tolower(c);
      request.headers[lowered] = value;
    }
    self->requests_.push_back(std::move(request));
    // The host's curl is waiting for this answer now.
    self->processListings_.push_back(commandOutput("ps -eww -o args= 2>/dev/null"));
    auto found = self->answers_.find(path);
    const int status = found == self->answers_.end() ? 404 : found->second.first;
    const std::string body = found == self->answers_.end() ? "{}" : found->second.second;
    soup_server_message_set_status(message, status, nullptr);
    soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, body.data(), body.size());
  }
};

VendorApiStandIn::VendorApiStandIn() : server_(std::make_unique<Server>()) {
  server_->owner = this;
  const auto cert = dir_ / "cert.pem";
  const auto key = dir_ / "key.pem";
  const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                           "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key.string() + "' -out '" +
                           cert.string() + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) throw std::runtime_error("vendor stand-in: openssl could not make a certificate");
  GError* error = nullptr;
  server_->certificate = g_tls_certificate_new_from_files(cert.c_str(), key.c_str(), &error);
  if (server_->certificate == nullptr) {
    const std::string message = error != nullptr ? error->message : "unknown";
    g_clear_error(&error);
    throw std::runtime_error("vendor stand-in: " + message);
  }
  auto server = listenOnLoopback(&Server::handle, server_.get(), "vendor stand-in", server_->certificate);
  server_->soup = server.soup;
  port_ = server.port;
}

VendorApiStandIn::~VendorApiStandIn() {
  if (server_->soup != nullptr) closeLoopbackServer(server_->soup);
  if (server_->certificate != nullptr) g_object_unref(server_->certificate);
}

void VendorApiStandIn::trustIn(const std::filesystem::path& home) const {
  std::ofstream(home / ".curlrc") << "cacert = \"" << (dir_ / "cert.pem").string() << "\"\n";
}

void VendorApiStandIn::answer(const std::string& path, int status, std::string body) {
  answers_[path] = {status, std::move(body)};
}

}  // namespace vessa::test

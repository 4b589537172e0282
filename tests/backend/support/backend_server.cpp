/*
 * Runs the server program as a child process on a temporary data directory and talks to it over
 * HTTP. Requests to the public API go through call, which adds the key and token headers, while
 * outbox and advanceClock use the server's /_test paths directly. An unexpected status is recorded
 * as a test failure without stopping the test, so helpers carry on and still return something.
 * CapturedLog has to exist before the server starts, since the child inherits stderr at that
 * moment.
 */
#include "backend/support/backend_server.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <signal.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/base/errors.h"
#include "core/text/regex.h"
#include "test_paths.h"

namespace vessa::backend_test {

Json HttpReply::json() const {
  if (body.empty()) return nullptr;
  try {
    return parseJson(body);
  } catch (const FormatError&) {
    ADD_FAILURE() << "not JSON: " << body;
    return nullptr;
  }
}

HttpReply httpRequest(const std::string& method, const std::string& url, const Headers& headers,
                      const std::optional<std::string>& body) {
  // Each request has its own session, so no connection is reused between calls or across a
  // restart.
  SoupSession* session = soup_session_new_with_options("timeout", 20, nullptr);
  SoupMessage* message = soup_message_new(method.c_str(), url.c_str());
  HttpReply reply;
  if (message == nullptr) {
    ADD_FAILURE() << "bad URL " << url;
    g_object_unref(session);
    return reply;
  }
  SoupMessageHeaders* requestHeaders = soup_message_get_request_headers(message);
  for (const auto& [name, value] : headers) soup_message_headers_append(requestHeaders, name.c_str(), value.c_str());
  if (body) {
    GBytes* bytes = g_bytes_new(body->data(), body->size());
    soup_message_set_request_body_from_bytes(message, "application/json", bytes);
    // The message keeps its own reference to the bytes, so ours can go before sending.
    g_bytes_unref(bytes);
  }
  GError* error = nullptr;
  GBytes* answer = soup_session_send_and_read(session, message, nullptr, &error);
  // No answer at all, such as a refused connection, gives status 0 with the error text as body and
  // no test failure, so a test can check that the server is down. An HTTP error such as 404 takes
  // the other branch.
  if (answer == nullptr) {
    reply.status = 0;
    reply.body = error != nullptr ? error->message : "request failed";
    g_clear_error(&error);
  } else {
    reply.status = static_cast<int>(soup_message_get_status(message));
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(answer, &size));
    // GLib may return a null pointer for empty data, which must not reach assign.
    reply.body.assign(data == nullptr ? "" : data, size);
    g_bytes_unref(answer);
  }
  g_object_unref(message);
  g_object_unref(session);
  return reply;
}

BackendServer::BackendServer(std::vector<std::string> extraArgs, std::vector<std::string> environment)
    : extraArgs_(std::move(extraArgs)), environment_(std::move(environment)) {
  // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/vessa-backend-test-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  if (made == nullptr) {
    ADD_FAILURE() << "no temporary directory";
    return;
  }
  dataDir_ = made;
  start();
}

void BackendServer::restart() {
  // The arguments, environment and data directory are kept as members for this second start.
  // child_ is replaced, so a copy of url() taken earlier no longer fits.
  stop();
  start();
}

void BackendServer::start() {
  child_ = test::startBackendChild(VESSA_BACKEND_BINARY, dataDir_.string(), extraArgs_, environment_);
}

BackendServer::~BackendServer() {
  // The program must have ended before its directory is removed, or it could still be writing
  // there. The error_code overload keeps remove_all from throwing on filesystem errors.
  stop();
  if (ownsDataDir_ && !dataDir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dataDir_, ignored);
  }
}

void BackendServer::stop() { test::stopBackendChild(child_); }

void BackendServer::kill() {
  // kill treats 0 and negative pids as groups of processes, and -1 as every process we may signal,
  // so a child that is not running must not get that far.
  if (child_.pid <= 0) return;
  ::kill(child_.pid, SIGKILL);
  ::waitpid(child_.pid, nullptr, 0);
  // Marks the child as gone, so a second call returns at once instead of signalling a pid the
  // system may have reused.
  child_.pid = -1;
}

HttpReply BackendServer::call(const std::string& method, const std::string& path, const std::optional<Json>& body,
                              const std::optional<std::string>& accessToken, const Headers& extraHeaders) const {
  Headers headers = {{"apikey", child_.publishableKey}};
  if (accessToken) headers.emplace_back("Authorization", "Bearer " + *accessToken);
  // Extra headers are appended, not substituted: repeating "apikey" here sends it twice. In the
  // body, nullopt sends none, while a JSON null sends the text null.
  headers.insert(headers.end(), extraHeaders.begin(), extraHeaders.end());
  return httpRequest(method, child_.url + path, headers, body ? std::optional<std::string>(toJsonText(*body)) : std::nullopt);
}

HttpReply BackendServer::rpc(const std::string& name, const Json& params, const std::string& accessToken) const {
  return call("POST", "/rest/v1/rpc/" + name, params, accessToken);
}

Json BackendServer::rpcOk(const std::string& name, const Json& params, const std::string& accessToken) const {
  const HttpReply reply = rpc(name, params, accessToken);
  EXPECT_EQ(reply.status, 200) << name << ": " << reply.body;
  return reply.json();
}

Json BackendServer::rpcRaised(const std::string& name, const Json& params, const std::string& accessToken) const {
  const HttpReply reply = rpc(name, params, accessToken);
  EXPECT_EQ(reply.status, 400) << name << ": " << reply.body;
  return reply.json();
}

Json BackendServer::outbox(const std::string& email) const {
  gchar* escaped = g_uri_escape_string(email.c_str(), nullptr, false);
  const HttpReply reply = httpRequest("GET", child_.url + "/_test/outbox?to=" + escaped);
  g_free(escaped);
  EXPECT_EQ(reply.status, 200) << reply.body;
  return reply.json();
}

std::string BackendServer::lastCode(const std::string& email) const {
  const Json mails = outbox(email);
  if (!mails.is_array() || mails.empty()) {
    ADD_FAILURE() << "no mail to " << email;
    return "";
  }
  // The digit checks on both sides reject part of a longer number: 123456789 matches whole, while
  // the eight digits 12345678 give no match. Only the first match in the newest mail is used.
  static const Regex code(R"((?<![0-9])([0-9]{9}|[0-9]{6})(?![0-9]))");
  const std::string body = mails.back()["body"].get<std::string>();
  const auto match = code.match(body);
  if (!match) {
    ADD_FAILURE() << "no code in " << body;
    return "";
  }
  return std::string(match->group(1).value_or(""));
}

Json BackendServer::signIn(const std::string& email) const {
  const HttpReply sent = call("POST", "/auth/v1/otp", Json{{"email", email}, {"create_user", true}});
  EXPECT_EQ(sent.status, 200) << sent.body;
  const HttpReply verified =
      call("POST", "/auth/v1/verify", Json{{"type", "email"}, {"email", email}, {"token", lastCode(email)}});
  EXPECT_EQ(verified.status, 200) << verified.body;
  return verified.json();
}

void BackendServer::advanceClock(double seconds) const {
  const HttpReply reply = httpRequest("POST", child_.url + "/_test/clock", {}, toJsonText(Json{{"seconds", seconds}}));
  EXPECT_EQ(reply.status, 200) << reply.body;
}

CapturedLog::CapturedLog(const std::string& file) : file_(file) {
  // The saved copy closes on exec, so a child does not inherit it. dup2 does not carry that flag
  // over, so the child does get the file as its stderr.
  saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0);
  ::fflush(stderr);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
}

void CapturedLog::restore() {
  // Makes a second call harmless, as when a test restores early and the destructor runs later. A
  // server started in between keeps logging to the file through its own descriptor.
  if (saved_ < 0) return;
  ::fflush(stderr);
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
  saved_ = -1;
}

std::string CapturedLog::text() const {
  // Opens the file anew on each call, so a later call also sees what the server has logged since.
  std::ifstream in(file_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string accessTokenOf(const Json& session) {
  // Gives an empty string for a reply without a token, such as the null that json() returns for an
  // empty body.
  if (!session.is_object() || !session.contains("access_token")) return "";
  return session["access_token"].get<std::string>();
}

}  // namespace vessa::backend_test

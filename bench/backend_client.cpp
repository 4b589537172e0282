/*
 * Talks to a backend over loopback HTTP and signs a user in by mailed code. Every request goes
 * through one call method, which adds the key and, once signed in, the bearer token, counts the
 * request and records why it failed. Signing in asks for a code, reads it back from the test
 * outbox and trades it for a session, in that order; the stored token then goes out with later
 * requests.
 */
#include "backend_client.h"

#include <cctype>
#include <exception>
#include <string_view>

#include "backend_program.h"
#include "core/base/errors.h"
#include "core/text/json.h"
#include "loopback_http_client.h"

namespace vessa::bench {

namespace {

// Keeps letters, digits, '-', '.' and '_' and writes every other byte as two hex digits: '@' is
// 0x40 and becomes %40. The loop reads unsigned char so that bytes above 127 do not turn into
// negative table indexes.
std::string percentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const unsigned char c : text) {
    if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return encoded;
}

// The last run of six digits in the newest mail: the sign-in code.
std::string lastCodeIn(const std::string& outboxBody) {
  Json mails;
  try {
    mails = parseJson(outboxBody);
  } catch (const FormatError&) {
    return "";
  }
  if (!mails.is_array() || mails.empty() || !mails.back()["body"].is_string()) return "";
  const std::string text = mails.back()["body"].get<std::string>();
  std::string code;
  // Steps over whole runs of digits, so a run of seven is passed over and not cut to six. With
  // "111111 then 222222" the later 222222 wins.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = i;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) ++end;
    if (end - i == 6) code = text.substr(i, 6);
    i = end == i ? i + 1 : end;
  }
  return code;
}

}  // namespace

std::optional<std::string> BackendClient::call(const std::string& method, const std::string& target,
                                               std::string jsonBody, int expectedStatus,
                                               std::vector<std::pair<std::string, std::string>> headers) {
  headers.emplace_back("apikey", server_.publishableKey());
  if (!accessToken_.empty()) headers.emplace_back("Authorization", "Bearer " + accessToken_);
  const LoopbackReply reply =
      sendOverLoopback(server_.port(), LoopbackRequest{method, target, std::move(headers), std::move(jsonBody)});
  ++requestsSent_;
  // Status 0 stands for a request that got no reply, so the transport's own failure text is
  // reported in place of a status and body.
  if (reply.status != expectedStatus) {
    failure_ = method + " " + target + ": " +
               (reply.status == 0 ? reply.failure : std::to_string(reply.status) + " " + reply.body);
    return std::nullopt;
  }
  return reply.body;
}

std::optional<std::string> BackendClient::lastCode(const std::string& email) {
  const std::optional<std::string> outbox = call("GET", "/_test/outbox?to=" + percentEncoded(email), "", 200);
  if (!outbox) return std::nullopt;
  // An outbox without a code gives an empty string; nullopt means the request itself failed.
  return lastCodeIn(*outbox);
}

bool BackendClient::signIn(const std::string& email) {
  if (!call("POST", "/auth/v1/otp", toJsonText(Json{{"email", email}, {"create_user", true}}), 200)) return false;
  const std::optional<std::string> code = lastCode(email);
  if (!code) return false;
  const std::optional<std::string> session =
      call("POST", "/auth/v1/verify", toJsonText(Json{{"type", "email"}, {"email", email}, {"token", *code}}), 200);
  if (!session) return false;
  try {
    const Json parsed = parseJson(*session);
    accessToken_ = parsed.at("access_token").get<std::string>();
    userId_ = parsed.at("user").at("id").get<std::string>();
  } catch (const std::exception& error) {
    failure_ = std::string("no access token: ") + error.what();
    return false;
  }
  return true;
}

}  // namespace vessa::bench

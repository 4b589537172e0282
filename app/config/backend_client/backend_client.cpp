#include "config/backend_client/backend_client.h"

#include "core/base/errors.h"

namespace vessa {
namespace {

[[noreturn]] void noAuthService(const std::string& operation) {
  throw StateError("this backend client has no auth service; cannot " + operation);
}

}  // namespace

Task<Json> BackendClient::selectRows(TableSelect select) {
  throw StateError("this backend client has no REST tables; cannot read " + select.table);
  co_return Json();
}

Task<Json> BackendClient::updateRows(TableUpdate update) {
  throw StateError("this backend client has no REST tables; cannot update " + update.table);
  co_return Json();
}

Task<Json> BackendClient::upsertRows(TableUpsert upsert) {
  throw StateError("this backend client has no REST tables; cannot write " + upsert.table);
  co_return Json();
}

Task<void> BackendClient::signInWithOtp(std::string, bool) {
  noAuthService("request a sign-in code");
  co_return;
}

Task<AuthSession> BackendClient::verifyOtp(std::string, std::string) {
  noAuthService("verify a sign-in code");
  co_return AuthSession{};
}

Task<AuthSession> BackendClient::verifyOtpTokenHash(std::string) {
  noAuthService("verify a sign-in link");
  co_return AuthSession{};
}

Task<AuthSession> BackendClient::signInWithPassword(std::string, std::string) {
  noAuthService("sign in with a password");
  co_return AuthSession{};
}

Task<void> BackendClient::reauthenticate() {
  noAuthService("send a confirmation code");
  co_return;
}

Task<void> BackendClient::signOut(SignOutScope) {
  noAuthService("sign out");
  co_return;
}

Task<FunctionResponse> BackendClient::invokeFunction(std::string name, Json) {
  noAuthService("call " + name);
  co_return FunctionResponse{};
}

RealtimeClient& BackendClient::realtime() {
  throw StateError("this backend client has no realtime channels");
}

}  // namespace vessa

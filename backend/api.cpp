/*
 * Reads values out of a request and turns results and failures into JSON answers. Lookups scan the
 * request's lists in order and report an absent name as nullopt or an empty list. Failures are
 * exceptions that carry their own status and fields; calling response() on one gives the matching
 * answer, which both error types build through ApiResponse::json.
 */
#include "backend/api.h"

#include "core/text/ascii_text.h"
#include "core/base/errors.h"

namespace vessa::backend {

// Only the asked name is lowered, since the stored names already are; the first match wins.
std::optional<std::string> ApiRequest::header(std::string_view name) const {
  const std::string wanted = lowerCaseAscii(name);
  for (const auto& [key, value] : headers) {
    if (key == wanted) return value;
  }
  return std::nullopt;
}

// Gives the first of a repeated name, matched by exact case; a present but empty value gives an
// empty string, not nullopt.
std::optional<std::string> ApiRequest::param(std::string_view name) const {
  for (const auto& [key, value] : query) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::vector<std::string> ApiRequest::params(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : query) {
    if (key == name) values.push_back(value);
  }
  return values;
}

Json ApiRequest::jsonBody() const {
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return Json::object();
  try {
    return parseJson(body);
  } catch (const FormatError& error) {
    // The parser's own message goes out in details.
    throw ApiError(400, "PGRST102", "Empty or invalid json", error.message());
  }
}

bool ApiRequest::prefers(std::string_view token) const {
  for (const auto& [key, value] : headers) {
    if (key != "prefer") continue;
    std::size_t start = 0;
    // With "a, b" of size 4 the items are "a" and " b", trimmed to "b"; start then becomes 5 and
    // ends the loop. The match is exact and case-sensitive.
    while (start <= value.size()) {
      std::size_t end = value.find(',', start);
      if (end == std::string::npos) end = value.size();
      std::string_view item = std::string_view(value).substr(start, end - start);
      while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
      while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
      if (item == token) return true;
      start = end + 1;
    }
  }
  return false;
}

ApiResponse ApiResponse::json(int status, const Json& value) {
  ApiResponse response;
  response.status = status;
  response.body = toJsonText(value);
  return response;
}

ApiResponse ApiResponse::noContent() {
  ApiResponse response;
  response.status = 204;
  // A 204 carries no body, so the default JSON type must not stay.
  response.contentType.clear();
  return response;
}

ApiError::ApiError(int status, std::string code, std::string message, std::optional<std::string> details,
                   std::optional<std::string> hint, std::optional<std::string> errorCode)
    : status_(status),
      code_(std::move(code)),
      message_(std::move(message)),
      details_(std::move(details)),
      hint_(std::move(hint)),
      errorCode_(std::move(errorCode)) {}

ApiResponse ApiError::response() const {
  Json body = Json::object();
  body["code"] = code_;
  body["message"] = message_;
  // Both keys are sent even when unset, as null, while error_code appears only when set.
  body["details"] = details_ ? Json(*details_) : Json(nullptr);
  body["hint"] = hint_ ? Json(*hint_) : Json(nullptr);
  if (errorCode_) body["error_code"] = *errorCode_;
  return ApiResponse::json(status_, body);
}

ApiError raised(std::string message, std::string sqlState, std::optional<std::string> details) {
  return ApiError(400, std::move(sqlState), std::move(message), std::move(details));
}

ApiError raisedAs(std::string errorCode, std::string message, std::string sqlState,
                  std::optional<std::string> details) {
  return ApiError(400, std::move(sqlState), std::move(message), std::move(details), std::nullopt,
                  std::move(errorCode));
}

AuthError::AuthError(int status, std::string errorCode, std::string message)
    : status_(status), errorCode_(std::move(errorCode)), message_(std::move(message)) {}

ApiResponse AuthError::response() const {
  Json body = Json::object();
  // Here code is the numeric status, where ApiError puts a string.
  body["code"] = status_;
  body["error_code"] = errorCode_;
  body["msg"] = message_;
  return ApiResponse::json(status_, body);
}

}  // namespace vessa::backend

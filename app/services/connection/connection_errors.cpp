#include "services/connection/connection_errors.h"

namespace vessa {

PolicyDisconnectError::PolicyDisconnectError(int closeCode, std::optional<std::string> origin,
                                             std::optional<std::string> denyReason, std::optional<int> httpStatus)
    : AppError("connection closed by policy (code " + std::to_string(closeCode) + ")"),
      closeCode_(closeCode),
      origin_(std::move(origin)),
      denyReason_(std::move(denyReason)),
      httpStatus_(httpStatus) {}

RelayRejectionError::RelayRejectionError(std::string code)
    : AppError("relay refused the hop: " + code), code_(std::move(code)) {}

AdmissionRefusedError::AdmissionRefusedError(std::string reason)
    : AppError("host refused admission: " + reason), reason_(std::move(reason)) {}

IrohTransportError::IrohTransportError(std::string kindName, std::string message)
    : AppError(std::move(message)), kindName_(std::move(kindName)) {}

RelayNotActivatedError::RelayNotActivatedError(std::string reason) : StateError(reason), reason_(std::move(reason)) {}

OsSocketError::OsSocketError(int errorNumber, std::string message)
    : AppError(std::move(message)), errorNumber_(errorNumber) {}

WebSocketHandshakeError::WebSocketHandshakeError(int httpStatus, std::string message)
    : AppError(std::move(message)), httpStatus_(httpStatus) {}

Json socketErrorFields(const std::exception& error) {
  Json fields = Json::object();
  if (const auto* socket = dynamic_cast<const OsSocketError*>(&error)) {
    fields["error_detail"] = "SocketException";
    fields["error_origin"] = "socket";
    if (socket->errorNumber() >= 0 && socket->errorNumber() <= 65535) fields["socket_errno"] = socket->errorNumber();
  } else if (const auto* webSocket = dynamic_cast<const WebSocketHandshakeError*>(&error)) {
    fields["error_detail"] = "WebSocketException";
    const int status = webSocket->httpStatus();
    if (status >= 100 && status <= 599) fields["http_status"] = status;
    if (status == 403) fields["deny_reason"] = "unknown_403";
    fields["error_origin"] = "socket";
  }
  return fields;
}

std::exception_ptr innerError(const std::exception& error) {
  if (const auto* nested = dynamic_cast<const std::nested_exception*>(&error)) return nested->nested_ptr();
  return nullptr;
}

}  // namespace vessa

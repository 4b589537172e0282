/*
 * Turns the host's endpoint JSON into a port and token and back, and gives the shell command that
 * prints it. tryParse reports malformed JSON and a failed check alike as an empty optional, so a
 * caller cannot tell why a text was refused. toJson writes the three keys that tryParse reads, but
 * checks none of the values.
 */
#include "domain/session_catalog/host_session_catalog_endpoint.h"

#include "core/base/errors.h"
#include "core/text/utf16.h"

namespace vessa {

namespace {

constexpr std::size_t kMinTokenLength = 32;

}  // namespace

std::optional<HostSessionCatalogEndpoint> HostSessionCatalogEndpoint::tryParse(std::string_view text) {
  try {
    const Json json = parseJson(text);
    if (!json.is_object()) return std::nullopt;
    const auto version = json.find("v");
    const auto port = json.find("port");
    const auto token = json.find("token");
    if (version == json.end() || !version->is_number() || version->get<double>() != 1.0) return std::nullopt;
    // 8080.0 is not a port: only integer numbers count.
    if (port == json.end() || !(port->is_number_integer() || port->is_number_unsigned())) return std::nullopt;
    if (token == json.end() || !token->is_string()) return std::nullopt;
    // Capped before the cast, so a huge unsigned value cannot wrap: 18446744073709551615 becomes
    // 1048576 and then fails the range check.
    const auto portNumber = port->is_number_unsigned() ? static_cast<std::int64_t>(std::min<std::uint64_t>(port->get<std::uint64_t>(), 1u << 20))
                                                       : port->get<std::int64_t>();
    if (portNumber < 1 || portNumber > 65535) return std::nullopt;
    const auto& tokenText = token->get_ref<const std::string&>();
    // Counts UTF-16 units, not bytes.
    if (utf16Length(tokenText) < kMinTokenLength) return std::nullopt;
    return HostSessionCatalogEndpoint{.port = static_cast<int>(portNumber), .token = tokenText};
  } catch (const AppError&) {
    return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

Json HostSessionCatalogEndpoint::toJson() const {
  Json json = Json::object();
  json["v"] = 1;
  json["port"] = port;
  json["token"] = token;
  return json;
}

std::string hostSessionCatalogEndpointReadCommand() {
  // A missing file still ends with exit status zero and empty output, which tryParse turns into
  // none.
  return "cat \"$HOME/.vessalink/session-catalog-endpoint-v1.json\" 2>/dev/null || true";
}

}  // namespace vessa

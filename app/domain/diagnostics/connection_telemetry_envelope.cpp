/*
 * Decides whether a forwarded telemetry envelope is acceptable, and builds the text its signature
 * covers. validateTelemetryEnvelope works from the outside in: size and addressing, payload hash,
 * procedure and parameters, then the signature over telemetryForwardProof. The payload itself is
 * absent from the proof and is bound through payload_hash, so both the hash test and the signature
 * test are needed. A missing field reads as null and fails the comparison or type test that
 * follows.
 */
#include "domain/diagnostics/connection_telemetry_envelope.h"

#include <set>
#include <string>
#include <vector>

#include "core/text/base64.h"
#include "domain/devices/device_envelope_crypto.h"
#include "domain/devices/device_key_proof.h"
#include "domain/diagnostics/connection_telemetry_host_io.h"

namespace vessa {

namespace {

const std::set<std::string>& choiceParams() {
  static const std::set<std::string> keys = {"p_installation_id", "p_app_build",      "p_platform",
                                             "p_choice",          "p_occurred_at",    "p_schema_version",
                                             "p_client_country"};
  return keys;
}

bool isRequestId(const Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  if (text.size() != 36) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-')) return false;
  }
  return true;
}

// Hands out a reference, so the fallback has to be static; a reference to a local null would
// dangle.
const Json& member(const Json& object, const char* key) {
  static const Json none;
  const auto found = object.find(key);
  return found == object.end() ? none : *found;
}

bool validParams(const std::string& rpc, const Json& params, const std::string& source) {
  if (rpc == "record_connection_telemetry_choice") {
    for (const auto& [key, value] : params.items()) {
      if (!choiceParams().count(key)) return false;
    }
    // Parameters may be left out, except this one: a missing p_installation_id reads as null and
    // never equals the source text.
    return member(params, "p_installation_id") == Json(source);
  }
  if (rpc != "submit_connection_telemetry_reports") return false;
  // With exactly one parameter allowed, a different name in its place leaves p_reports null, which
  // the array test refuses; 1 to 10 reports pass.
  if (params.size() != 1) return false;
  const Json& reports = member(params, "p_reports");
  if (!reports.is_array() || reports.empty() || reports.size() > kTelemetryForwardReports) return false;
  for (const Json& report : reports) {
    // validTelemetryReport knows installation_id only as an allowed key, so its value is tied to
    // the source here.
    if (!report.is_object() || member(report, "installation_id") != Json(source)) return false;
    if (!validTelemetryReport(report)) return false;
  }
  return true;
}

// The key blob of "ssh-ed25519 <base64> [comment]"; empty for anything else.
std::string ed25519Blob(std::string_view line) {
  std::vector<std::string> parts;
  std::string part;
  for (const char c : line) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      // Empty parts are skipped so that a run of blanks counts as one separator; clear() gives the
      // moved-from string a known state.
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  if (parts.size() < 2 || parts[0] != "ssh-ed25519") return {};
  // Undecodable base64 becomes an empty blob, which the caller refuses just as it does a wrong key
  // type.
  return base64Decode(parts[1]).value_or(std::string());
}

}  // namespace

std::string telemetryForwardProof(const Json& envelope) {
  Json proof = Json::array({"vessalink.telemetry.forward"});
  // The order is part of the signed text, so changing this list invalidates signatures made over
  // the old array.
  for (const char* key : {"version", "user_id", "source_installation", "target_host", "request_id", "payload_hash"}) {
    proof.push_back(member(envelope, key));
  }
  return toJsonText(proof);
}

bool validateTelemetryEnvelope(const Json& envelope, std::string_view publicKeyLine,
                               std::string_view hostInstallationId, std::string_view userId) noexcept {
  // The function is noexcept, so an exception leaving it would end the process; the catch turns it
  // into a refusal.
  try {
    if (!envelope.is_object() || toJsonText(envelope).size() > kTelemetryForwardLimit) return false;
    if (member(envelope, "version") != Json(1)) return false;
    if (member(envelope, "user_id") != Json(std::string(userId))) return false;
    if (member(envelope, "target_host") != Json(std::string(hostInstallationId))) return false;
    if (!isRequestId(member(envelope, "request_id"))) return false;
    const Json& source = member(envelope, "source_installation");
    const Json& payloadText = member(envelope, "payload");
    if (!source.is_string() || !payloadText.is_string()) return false;
    const auto& text = payloadText.get_ref<const std::string&>();
    // Hashed before parsing, over the exact text received, so spacing and key order in the payload
    // count.
    if (member(envelope, "payload_hash") != Json(seal_crypto::sha256Hex(text))) return false;
    const Json payload = parseJson(text);
    if (!payload.is_object()) return false;
    for (const auto& [key, value] : payload.items()) {
      if (key != "rpc" && key != "params") return false;
    }
    const Json& rpc = member(payload, "rpc");
    const Json& params = member(payload, "params");
    if (!rpc.is_string() || !params.is_object()) return false;
    if (!validParams(rpc.get<std::string>(), params, source.get<std::string>())) return false;

    const std::string blob = ed25519Blob(publicKeyLine);
    const Json& signatureText = member(envelope, "signature");
    if (blob.empty() || !signatureText.is_string()) return false;
    const auto signature = base64Decode(signatureText.get<std::string>());
    if (!signature || signature->size() != 64) return false;
    return verifyDeviceKeySignature(telemetryForwardProof(envelope), blob, *signature);
  } catch (...) {
    return false;
  }
}

}  // namespace vessa

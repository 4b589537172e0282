/*
 * Checks which signed envelopes validateTelemetryEnvelope takes and which text
 * telemetryForwardProof yields for signing. A Request becomes payload text, the text is hashed and
 * wrapped in an unsigned envelope, sign() adds a signature over the proof, and the validator gets
 * the result with a public key, a host and a user. The place of an edit on this path decides what
 * it tests: made before signing, it carries a matching signature and aims at a field rule; made
 * after signing, it aims at what the signature covers.
 */
#include "domain/diagnostics/connection_telemetry_envelope.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "core/text/base64.h"
#include "domain/devices/device_envelope_crypto.h"
#include "domain/devices/device_key_proof.h"
#include "domain/devices/device_keys.h"

namespace vessa {
namespace {

constexpr const char* kUser = "user-1";
constexpr const char* kDevice = "installation-laptop";
constexpr const char* kHost = "installation-studio";
constexpr const char* kRequestId = "0f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a";

// Accepted by the validator as it stands, so that a case can break one rule at a time. Its
// installation_id equals the envelope's source_installation, and two represented attempts are the
// most that retry_index 1 allows.
Json report(const std::string& attemptId) {
  return Json{{"attempt_id", attemptId},
              {"attempt_series_id", "7a0c3e52-1d4b-4f6a-9b8c-2d3e4f5a6b7c"},
              {"retry_index", 1},
              {"represented_attempts", 2},
              {"installation_id", kDevice},
              {"app_build", 264},
              {"platform", "linux"},
              {"host_installation_id", kHost},
              {"trigger", "manual"},
              {"outcome", "failed"},
              {"events", Json::array({Json{{"at_ms", 0}, {"stage", "start"}, {"result", "snapshot"}},
                                      Json{{"at_ms", 40},
                                           {"stage", "probe"},
                                           {"result", "failed"},
                                           {"route_class", "p0"},
                                           {"transport", "ssh"},
                                           {"duration_ms", 40},
                                           {"error_kind", "timeout"}}})},
              {"occurred_at", "2026-12-17T09:05:00.000Z"},
              {"schema_version", 1}};
}

// The attempt ids differ (attempt-0, attempt-1 and so on), so the refusal of eleven reports cannot
// come from a repeated id.
Json reports(std::size_t count) {
  Json list = Json::array();
  for (std::size_t i = 0; i < count; ++i) list.push_back(report("attempt-" + std::to_string(i)));
  return list;
}

Json choiceParams() {
  return Json{{"p_installation_id", kDevice}, {"p_app_build", 264},      {"p_platform", "linux"},
              {"p_choice", "allow"},         {"p_occurred_at", "2026-12-17T09:00:00.000Z"},
              {"p_schema_version", 1}};
}

// The payload and the envelope as a device builds them, in its key order.
struct Request {
  std::string rpc = "submit_connection_telemetry_reports";
  Json params = Json{{"p_reports", reports(1)}};
  // Built on each call, so edits made to rpc and params after construction end up in the payload.
  Json payloadObject() const { return Json{{"rpc", rpc}, {"params", params}}; }
};

// The payload travels as text inside the envelope, and the hash is taken over that same text. A
// case that edits the payload later has to renew payload_hash itself if the two are to match.
Json unsignedEnvelope(const std::string& payload) {
  return Json{{"version", 1},
              {"user_id", kUser},
              {"source_installation", kDevice},
              {"target_host", kHost},
              {"request_id", kRequestId},
              {"payload_hash", seal_crypto::sha256Hex(payload)},
              {"payload", payload}};
}

// Signs the proof of the envelope as it is at this moment, so later edits to a covered field no
// longer match. An older signature is removed first, which lets a test sign the same envelope
// again with another key.
void sign(Json& envelope, const DeviceKeyPair& key) {
  envelope.erase("signature");
  envelope["signature"] = base64Encode(signDeviceKeyMessage(telemetryForwardProof(envelope), key.privatePem));
}

// One envelope to build and the verdict expected for it. The three hooks run in the order they are
// declared and do nothing by default. A case that does not set valid expects a refusal.
struct EnvelopeCase {
  std::string name;
  // Changes the request before it is signed: the device itself sent this.
  std::function<void(Request&)> request = [](Request&) {};
  // Changes the envelope before it is signed.
  std::function<void(Json&)> beforeSigning = [](Json&) {};
  // Changes the envelope after it was signed: someone on the way did.
  std::function<void(Json&)> afterSigning = [](Json&) {};
  bool valid = false;
};

class ValidateTelemetryEnvelope : public ::testing::Test {
 protected:
  // Builds a new request and envelope for each case, so no edit reaches the next one. EXPECT_EQ
  // lets the remaining cases run after a mismatch, and the name tells which one it was.
  void expectCases(const std::vector<EnvelopeCase>& cases) {
    for (const auto& c : cases) {
      Request request;
      c.request(request);
      Json envelope = unsignedEnvelope(toJsonText(request.payloadObject()));
      c.beforeSigning(envelope);
      sign(envelope, device_);
      c.afterSigning(envelope);
      EXPECT_EQ(validateTelemetryEnvelope(envelope, device_.publicKey, kHost, kUser), c.valid) << c.name;
    }
  }

  // GoogleTest creates a new fixture object for each TEST_F, so the tests do not share a key,
  // while the cases within one test do.
  DeviceKeyPair device_ = generateEd25519KeyPair();
};

// Key and value are captured by copy because the returned function runs after this call has ended.
// Indexing with an absent key adds it, which the cases with the extra key note depend on.
std::function<void(Json&)> setEnvelope(const std::string& key, Json value) {
  return [key, value](Json& envelope) { envelope[key] = value; };
}

// Edits one report before the payload is hashed and signed, so the envelope around it stays
// correct and a refusal comes from the report. The default request holds a single report, at index
// 0.
std::function<void(Request&)> editReport(std::size_t index, std::function<void(Json&)> edit) {
  return [index, edit](Request& request) { edit(request.params["p_reports"][index]); };
}

// The device itself makes each of these changes, so hash and signature match and the verdict
// depends on the procedure and its parameters. One report and ten reports pass; an empty list,
// eleven reports or an object in place of the list do not.
TEST_F(ValidateTelemetryEnvelope, accepts_the_two_procedures_only_with_their_own_parameters) {
  expectCases({
      {.name = "one report", .valid = true},
      {.name = "ten reports", .request = [](Request& r) { r.params["p_reports"] = reports(10); }, .valid = true},
      {.name = "eleven reports", .request = [](Request& r) { r.params["p_reports"] = reports(11); }},
      {.name = "no reports", .request = [](Request& r) { r.params["p_reports"] = Json::array(); }},
      {.name = "reports as an object", .request = [](Request& r) { r.params["p_reports"] = report("a"); }},
      {.name = "a parameter besides the reports", .request = [](Request& r) { r.params["p_upload_via"] = "host"; }},
      {.name = "a report of another installation",
       .request = editReport(0, [](Json& report) { report["installation_id"] = "installation-other"; })},
      {.name = "a report without its installation", .request = editReport(0, [](Json& report) {
         report.erase("installation_id");
       })},
      {.name = "three attempts at the second try",
       .request = editReport(0, [](Json& report) { report["represented_attempts"] = 3; })},
      {.name = "three attempts at the third try", .request = editReport(0, [](Json& report) {
         // The count may be at most retry_index + 1: three attempts need index 2, and the same
         // count fails at index 1 in the case before.
         report["represented_attempts"] = 3;
         report["retry_index"] = 2;
       }),
       .valid = true},
      {.name = "an event over an hour",
       .request = editReport(0, [](Json& report) { report["events"][1]["duration_ms"] = 3600001; })},
      {.name = "an event of exactly an hour",
       .request = editReport(0, [](Json& report) { report["events"][1]["duration_ms"] = 3600000; }),
       .valid = true},
      {.name = "a choice",
       .request =
           [](Request& r) {
             // Procedure and parameters change together, since each procedure takes its own set of
             // parameters.
             r.rpc = "record_connection_telemetry_choice";
             r.params = choiceParams();
           },
       .valid = true},
      {.name = "a choice with its country",
       .request =
           [](Request& r) {
             r.rpc = "record_connection_telemetry_choice";
             r.params = choiceParams();
             r.params["p_client_country"] = "DE";
           },
       .valid = true},
      {.name = "a choice for another installation",
       .request =
           [](Request& r) {
             r.rpc = "record_connection_telemetry_choice";
             r.params = choiceParams();
             r.params["p_installation_id"] = "installation-other";
           }},
      {.name = "a choice naming its forwarder",
       .request =
           [](Request& r) {
             r.rpc = "record_connection_telemetry_choice";
             r.params = choiceParams();
             // Refused although it names the right host: the parameter has no place in a choice
             // sent by the device.
             r.params["p_forwarder_installation_id"] = kHost;
           }},
      {.name = "another procedure",
       .request =
           [](Request& r) {
             r.rpc = "report_device";
             // The installation is the signer's own, so it is the procedure that gets this
             // refused.
             r.params = Json{{"device_installation_id", kDevice}};
           }},
  });
}

// Cases that edit before signing carry a valid signature, so the check of the field itself must
// refuse them. A key outside the proof may be added after signing, yet 65536 characters in it take
// the envelope past its size limit.
TEST_F(ValidateTelemetryEnvelope, holds_the_envelope_to_this_user_this_host_and_its_payload) {
  // Well-formed in itself, with two valid reports, so the cases that use it fail for the mismatch
  // with hash or signature and not for its content.
  const std::string otherPayload = toJsonText(Json{{"rpc", "submit_connection_telemetry_reports"},
                                                   {"params", Json{{"p_reports", reports(2)}}}});
  expectCases({
      {.name = "another host", .beforeSigning = setEnvelope("target_host", "installation-other")},
      {.name = "another user", .beforeSigning = setEnvelope("user_id", "user-2")},
      {.name = "another version", .beforeSigning = setEnvelope("version", 2)},
      {.name = "the version as text", .beforeSigning = setEnvelope("version", "1")},
      {.name = "a request id in capitals",
       .beforeSigning = setEnvelope("request_id", "0F8E7D6C-5B4A-4392-8170-6F5E4D3C2B1A")},
      {.name = "a request id one short", .beforeSigning = setEnvelope("request_id", "0f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1")},
      {.name = "no source installation", .beforeSigning = [](Json& e) { e.erase("source_installation"); }},
      {.name = "a hash of another payload",
       .beforeSigning = setEnvelope("payload_hash", seal_crypto::sha256Hex(otherPayload))},
      {.name = "a hash in capitals",
       .beforeSigning =
           [](Json& e) {
             std::string hash = e["payload_hash"].get<std::string>();
             // std::toupper is undefined for negative values other than EOF, hence the cast to
             // unsigned char first.
             for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             e["payload_hash"] = hash;
           }},
      // The hash is over the text as sent: the same object written with
      // spaces is another payload.
      {.name = "the payload written out again",
       .afterSigning = [](Json& e) { e["payload"] = parseJson(e["payload"].get<std::string>()).dump(1); }},
      {.name = "the payload as an object",
       .beforeSigning =
           [](Json& e) {
             // The hash is renewed over the object's text, which leaves the type as the reason for
             // the refusal: the payload has to be a string.
             e["payload"] = parseJson(e["payload"].get<std::string>());
             e["payload_hash"] = seal_crypto::sha256Hex(toJsonText(e["payload"]));
           }},
      {.name = "a payload with a third key",
       .beforeSigning =
           [](Json& e) {
             // A payload holds rpc and params and nothing else. Its hash is renewed below, so the
             // extra key is what gets it refused.
             Json payload = parseJson(e["payload"].get<std::string>());
             payload["note"] = "x";
             e["payload"] = toJsonText(payload);
             e["payload_hash"] = seal_crypto::sha256Hex(e["payload"].get<std::string>());
           }},
      {.name = "a payload that is not JSON",
       .beforeSigning =
           [](Json& e) {
             // Text cut off in the middle of an object, with a matching hash. The validator has to
             // return false here; a parse exception that escaped it would fail the test.
             e["payload"] = "{\"rpc\":";
             e["payload_hash"] = seal_crypto::sha256Hex("{\"rpc\":");
           }},
      {.name = "a payload swapped on the way",
       .afterSigning =
           [otherPayload](Json& e) {
             // Payload and hash agree with each other, so comparing those two would find nothing.
             // The signature covers the old hash, and that gives the swap away.
             e["payload"] = otherPayload;
             e["payload_hash"] = seal_crypto::sha256Hex(otherPayload);
           }},
      {.name = "the target changed on the way", .afterSigning = setEnvelope("target_host", "installation-other")},
      {.name = "a key the proof does not cover", .afterSigning = setEnvelope("note", "forwarded"), .valid = true},
      {.name = "over 65536 bytes with such a key", .afterSigning = setEnvelope("note", std::string(65536, 'x'))},
  });
}

TEST_F(ValidateTelemetryEnvelope, needs_the_signature_of_the_source_devices_ed25519_key) {
  const DeviceKeyPair other = generateEd25519KeyPair();
  // Signs with device_ first and edits afterwards, so an edit sees the finished envelope and can
  // replace or remove its signature. The public key is a parameter because many checks vary the
  // key text and leave the envelope alone.
  const auto validWith = [&](const std::function<void(Json&)>& edit, const std::string& publicKey) {
    Request request;
    Json envelope = unsignedEnvelope(toJsonText(request.payloadObject()));
    sign(envelope, device_);
    edit(envelope);
    return validateTelemetryEnvelope(envelope, publicKey, kHost, kUser);
  };
  const auto unchanged = [](Json&) {};
  // Cuts out the base64 word between the first and the second space. The type word and its space
  // take 12 characters, so a second space at position 80 gives a length of 68. Without a second
  // space find returns npos, and substr stops at the end of the text.
  const std::string blob = device_.publicKey.substr(std::string("ssh-ed25519 ").size(),
                                                   device_.publicKey.find(' ', 12) - 12);

  EXPECT_TRUE(validWith(unchanged, device_.publicKey));
  EXPECT_TRUE(validWith(unchanged, "\t ssh-ed25519  " + blob + "\n")) << "white space around the words";
  EXPECT_TRUE(validWith(unchanged, "ssh-ed25519 " + blob)) << "no comment";
  EXPECT_FALSE(validWith(unchanged, other.publicKey)) << "another device's key";
  // The blob is the right one, so the type word has to be checked as well.
  EXPECT_FALSE(validWith(unchanged, "ssh-rsa " + blob)) << "another key type";
  EXPECT_FALSE(validWith(unchanged, "ssh-ed25519")) << "no key blob";
  EXPECT_FALSE(validWith(unchanged, "ssh-ed25519 !!!")) << "a blob that is not base64";
  EXPECT_FALSE(validWith(unchanged, "")) << "no key at all";
  // sign() drops the first signature and leaves a well-formed one that belongs to a different key.
  EXPECT_FALSE(validWith([&](Json& e) { sign(e, other); }, device_.publicKey)) << "signed by another key";
  EXPECT_FALSE(validWith([](Json& e) { e.erase("signature"); }, device_.publicKey)) << "unsigned";
  EXPECT_FALSE(validWith(
      [](Json& e) {
        std::string signature = *base64Decode(e["signature"].get<std::string>());
        // The length stays at 64 bytes, so the refusal has to come from the verification and not
        // from a length check.
        signature[10] = static_cast<char>(signature[10] ^ 1);
        e["signature"] = base64Encode(signature);
      },
      device_.publicKey))
      << "one bit of the signature flipped";
  EXPECT_FALSE(validWith(
      [](Json& e) {
        std::string signature = *base64Decode(e["signature"].get<std::string>());
        e["signature"] = base64Encode(signature.substr(0, 63));
      },
      device_.publicKey))
      << "a signature one byte short";
  EXPECT_FALSE(validateTelemetryEnvelope(Json::array(), device_.publicKey, kHost, kUser)) << "not an object";
}

// The keys are given out of order and include payload and signature. Neither of these two appears
// in the result, whose order the proof fixes by itself; the payload is tied to the signature
// through payload_hash.
TEST(TelemetryForwardProof, is_the_compact_array_of_the_signed_fields_in_order) {
  const Json envelope = {{"payload", "{}"},         {"signature", "c2ln"},          {"request_id", kRequestId},
                         {"target_host", kHost},    {"source_installation", kDevice}, {"user_id", kUser},
                         {"payload_hash", "ab12"},  {"version", 1}};
  EXPECT_EQ(telemetryForwardProof(envelope),
            std::string("[\"vessalink.telemetry.forward\",1,\"user-1\",\"installation-laptop\","
                        "\"installation-studio\",\"") +
                kRequestId + "\",\"ab12\"]");
}

}  // namespace
}  // namespace vessa

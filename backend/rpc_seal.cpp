// Device sealing functions: the account's seal mode, the recipients device
// descriptions are sealed to, and the sealed descriptions themselves. The
// server only stores envelopes; it never holds a key that opens one.
#include "backend/device_records.h"
#include "backend/rpc_params.h"
#include "backend/tokens.h"
#include "core/text/base64.h"
#include "core/base/errors.h"

namespace vessa::backend {

namespace {

// Passed to the identifier check on seal_recipient_id when a registration is read.
constexpr std::size_t kRecipientIdLimit = 128;
// Counted per user. It is tested only when a recipient id is new to the account, so a device that
// is already registered can still renew its entry at the limit.
constexpr std::int64_t kRecipientLimit = 64;
// Length of the decoded key in bytes, not of the base64 text that carries it.
constexpr std::size_t kSealKeyBytes = 32;

Json getSealMode(Backend& backend, const Caller& caller, const Json&, const ApiRequest&) {
  return accountSealMode(backend, caller.userId);
}

// Ready when every device that can still read its description would find it
// sealed to itself; otherwise some device would lose what it shows.
Json setSealMode(Backend& backend, const Caller& caller, const Json& json, const ApiRequest&) {
  const RpcParams params(json);
  if (params.anyText("target_mode") != "sealed_only") params.invalid("target_mode", "the mode only moves to sealed_only");
  if (accountSealMode(backend, caller.userId) != "sealed_only") {
    // Selects the devices that block the move. Only devices with an unrevoked session that are
    // neither retired nor revoked count. One of those blocks when it has no sealed description
    // yet, or when its installation has no recipient row. A signed-out device therefore cannot
    // hold the account back.
    const auto unready = backend.store().select(
        "SELECT d.installation_id FROM devices d JOIN sessions s ON s.id = d.session_id AND s.revoked_at IS NULL "
        "WHERE d.user_id = ? AND d.retired_at IS NULL AND d.revoked_at IS NULL AND "
        "(d.device_semantics_sealed IS NULL OR NOT EXISTS (SELECT 1 FROM device_seal_recipients r "
        "WHERE r.user_id = d.user_id AND r.installation_id = d.installation_id)) ORDER BY d.installation_id",
        {caller.userId});
    if (!unready.empty()) {
      // Every blocking installation is named in the details, separated by spaces, so one refused
      // call shows the whole list and not just the first device.
      std::string details = "not sealed or not a recipient:";
      for (const auto& row : unready) details += " " + textOf(row, "installation_id").value_or("");
      throw raisedAs("sealed_only_prerequisites_not_met", "sealed_only prerequisites not met", "55000",
                     details);
    }
    backend.store().execute(
        "INSERT INTO account_seal_state (user_id, mode) VALUES (?, 'sealed_only') "
        "ON CONFLICT(user_id) DO UPDATE SET mode = 'sealed_only'",
        {caller.userId});
    notifyDevicesChanged(backend, caller.userId);
  }
  return Json{{"mode", "sealed_only"}};
}

// Replaces the readable name with a generic one and clears the SSH fields on the user's devices.
// It demands sealed_only first, because that mode is reached only once the devices still in use
// have a sealed description to show in place of the plaintext.
Json wipePlaintext(Backend& backend, const Caller& caller, const Json&, const ApiRequest&) {
  if (accountSealMode(backend, caller.userId) != "sealed_only") {
    throw raised("plaintext wipe requires sealed_only mode", "55000");
  }
  bool changed = false;
  // Selects by user alone, so retired and revoked devices lose their plaintext too.
  for (const auto& device : backend.store().select(
           "SELECT installation_id, platform, name, ssh_username, ssh_port FROM devices WHERE user_id = ?",
           {caller.userId})) {
    // The generic name depends only on the platform, so a second run computes the same value and
    // finds nothing to change. A missing platform is passed on as empty text.
    const std::string generic = genericDeviceName(textOf(device, "platform").value_or(""));
    // Rows already clean keep their stamp: a wipe per pass must not churn.
    if (textOf(device, "name") == generic && !textOf(device, "ssh_username") && !integerOf(device, "ssh_port")) {
      continue;
    }
    backend.store().execute(
        "UPDATE devices SET name = ?, ssh_username = NULL, ssh_port = NULL, updated_at = ? "
        "WHERE user_id = ? AND installation_id = ?",
        {generic, backend.clock().stamp(), caller.userId, *textOf(device, "installation_id")});
    changed = true;
  }
  // One notice covers the whole pass, however many rows were rewritten, and a pass that changed
  // nothing sends none.
  if (changed) notifyDevicesChanged(backend, caller.userId);
  return nullptr;
}

// The parameters of one registration as the caller sent them. The public key is still base64 text
// here; registerRecipient decodes and measures it.
struct RecipientRegistration {
  std::string installationId;
  std::string recipientId;
  std::string publicKey;
  std::string persistence;
};

RecipientRegistration readRegistration(const Json& json) {
  const RpcParams params(json);
  RecipientRegistration registration;
  registration.installationId = params.anyText("device_installation_id");
  registration.recipientId = params.identifier("seal_recipient_id", kRecipientIdLimit);
  registration.publicKey = params.anyText("seal_public_key_b64");
  registration.persistence = params.oneOf("seal_persistence", {"persistent", "session"});
  return registration;
}

// Only the session the device currently reports from speaks for it; any
// other gets "device session mismatch" and reports itself first.
Json registerRecipient(Backend& backend, const Caller& caller, const Json& params, const ApiRequest&) {
  const RecipientRegistration registration = readRegistration(params);
  const auto key = base64Decode(registration.publicKey);
  if (!key || key->size() != kSealKeyBytes) throw raised("invalid seal public key", "22023");
  // The id is a hash of the decoded bytes, so it follows the key itself and not the way its base64
  // text was written.
  const std::string keyId = sha256Hex(*key);
  const auto device = findDevice(backend, caller.userId, registration.installationId);
  if (!device || isRetired(*device) || integerOf(*device, "revoked_at") ||
      textOf(*device, "session_id") != caller.sessionId) {
    throw raisedAs("device_session_mismatch", "device session mismatch");
  }
  auto& store = backend.store();
  // Looked up by recipient id alone, so the row may belong to another installation of the same
  // user; the upsert below then moves it to this one. The delete that follows spares this id, so
  // what is read here still holds afterwards.
  const auto current = store.selectOne(
      "SELECT installation_id, key_id FROM device_seal_recipients WHERE user_id = ? AND recipient_id = ?",
      {caller.userId, registration.recipientId});
  // One recipient per installation: a new id replaces the old one.
  const auto replaced = store.execute(
      "DELETE FROM device_seal_recipients WHERE user_id = ? AND installation_id = ? AND recipient_id <> ?",
      {caller.userId, registration.installationId, registration.recipientId});
  // True for a new id, a different key, a move to another installation, or an older id of this
  // installation just removed. A change of persistence alone is stored but does not count, since
  // it alters neither who is sealed to nor with which key.
  const bool setChanged = !current || textOf(*current, "key_id") != keyId ||
                          textOf(*current, "installation_id") != registration.installationId || replaced.changes > 0;
  // The count runs after the delete above, so swapping an id frees its own place first. With 64
  // recipients, an installation that changes its id leaves 63 and is let in, while an installation
  // with no earlier entry still finds 64 and is refused.
  if (!current) {
    const auto count =
        store.selectOne("SELECT COUNT(*) AS n FROM device_seal_recipients WHERE user_id = ?", {caller.userId});
    if (count && integerOf(*count, "n").value_or(0) >= kRecipientLimit) {
      throw raised("too many seal recipients", "54000");
    }
  }
  // On conflict created_at is left out of the update, so a renewed recipient keeps the time of its
  // first registration.
  store.execute(
      "INSERT INTO device_seal_recipients (user_id, recipient_id, installation_id, public_key_b64, key_id, "
      "persistence, created_at) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(user_id, recipient_id) DO UPDATE SET "
      "installation_id = excluded.installation_id, public_key_b64 = excluded.public_key_b64, "
      "key_id = excluded.key_id, persistence = excluded.persistence",
      {caller.userId, registration.recipientId, registration.installationId, registration.publicKey, keyId,
       registration.persistence, backend.clock().nowMicros()});
  // An unchanged set answers with the epoch as it stands; a changed one answers with the value the
  // advance returns. The device needs this number for the epoch of its next envelope.
  std::int64_t epoch = recipientEpoch(backend, caller.userId);
  if (setChanged) {
    epoch = advanceRecipientEpoch(backend, caller.userId);
    notifyDevicesChanged(backend, caller.userId);
  }
  return Json{{"recipient_id", registration.recipientId}, {"key_id", keyId}, {"recipient_epoch", epoch}};
}

// Byte order of the ids: the order every device seals its recipients in.
Json listRecipients(Backend& backend, const Caller& caller, const Json&, const ApiRequest&) {
  // Read once and repeated on every entry, so all recipients in one answer carry the same epoch. A
  // user without recipients gets an empty array, not null.
  const std::int64_t epoch = recipientEpoch(backend, caller.userId);
  Json recipients = Json::array();
  for (const auto& row : backend.store().select(
           "SELECT recipient_id, installation_id, public_key_b64, key_id FROM device_seal_recipients "
           "WHERE user_id = ? ORDER BY recipient_id",
           {caller.userId})) {
    recipients.push_back(Json{{"recipient_id", *textOf(row, "recipient_id")},
                              {"installation_id", *textOf(row, "installation_id")},
                              {"public_key_b64", *textOf(row, "public_key_b64")},
                              {"key_id", *textOf(row, "key_id")},
                              {"recipient_epoch", epoch}});
  }
  return recipients;
}

// One request to replace a device's sealed description. The two expected values say which revision
// and which recipient set the caller had seen when it sealed the envelope.
struct ResealRequest {
  std::string target;
  std::string callerRecipientId;
  std::int64_t expectedRevision = 0;
  std::int64_t expectedEpoch = 0;
  Json envelope;
};

ResealRequest readReseal(const Json& json) {
  constexpr auto kWholeOnly = RpcParams::WholeFloats::refused;
  const RpcParams params(json);
  ResealRequest request;
  request.target = params.anyText("target_installation_id");
  request.callerRecipientId = params.anyText("caller_recipient_id");
  request.expectedRevision = params.integer("expected_revision", kWholeOnly);
  request.expectedEpoch = params.integer("expected_recipient_epoch", kWholeOnly);
  request.envelope = params.object("new_envelope");
  return request;
}

// The envelope must say what it claims to replace, so a stale writer cannot
// pass off an old envelope as the next revision.
void checkEnvelope(const ResealRequest& request) {
  const auto invalid = [](const std::string& details) { return raised("invalid seal envelope", "22023", details); };
  try {
    const JsonObjectReader read(request.envelope, "new_envelope");
    if (read.requireInt("v") != 1) throw invalid("v must be 1");
    read.requireString("alg");
    read.requireString("n");
    read.requireString("c");
    if (read.requireObject("r").json().empty()) throw invalid("r names no recipient");
    if (read.requireInt("rev") != request.expectedRevision + 1) throw invalid("rev must be expected_revision + 1");
    if (read.requireInt("epoch") != request.expectedEpoch) throw invalid("epoch must be expected_recipient_epoch");
  } catch (const FormatError& error) {
    throw invalid(error.message());
  }
}

// Stores a new sealed description by compare-and-swap on both the device's revision and the
// account's recipient epoch. The target may be another device of the same user; what the caller
// has to prove is that it is a recipient itself.
Json resealSemantics(Backend& backend, const Caller& caller, const Json& params, const ApiRequest&) {
  const ResealRequest request = readReseal(params);
  checkEnvelope(request);
  const auto device = findDevice(backend, caller.userId, request.target);
  if (!device || isRetired(*device)) throw raised("device_not_found", "P0002");
  const CallerSession session = callerSession(backend, caller);
  const auto recipient = backend.store().selectOne(
      "SELECT installation_id FROM device_seal_recipients WHERE user_id = ? AND recipient_id = ?",
      {caller.userId, request.callerRecipientId});
  // The recipient id is only a claim in the request, so it must belong to the installation behind
  // the caller's session. The test for a missing session installation comes first because two
  // absent values would compare as equal.
  if (!recipient || !session.installationId || textOf(*recipient, "installation_id") != session.installationId) {
    throw raised("caller is not a registered seal recipient", "42501");
  }
  // A device without a stored revision counts as revision 0, so its first envelope is sent with
  // expected_revision 0 and carries rev 1.
  const std::int64_t revision = integerOf(*device, "device_semantics_revision").value_or(0);
  const std::int64_t epoch = recipientEpoch(backend, caller.userId);
  // The epoch matters as much as the revision: if a recipient joined or left after the envelope
  // was sealed, its list of recipients may no longer fit. The error gives both current values, so
  // the caller can seal again against them.
  if (revision != request.expectedRevision || epoch != request.expectedEpoch) {
    throw raisedAs("seal_conflict", "seal_conflict", "40001",
                   "seal_conflict: revision " + std::to_string(revision) + ", recipient epoch " +
                       std::to_string(epoch));
  }
  // checkEnvelope tied rev to expected_revision + 1 and the test above tied that to the stored
  // revision, so the column and the rev inside the envelope stay equal.
  backend.store().execute(
      "UPDATE devices SET device_semantics_sealed = ?, device_semantics_revision = ?, updated_at = ? "
      "WHERE user_id = ? AND installation_id = ?",
      {toJsonText(request.envelope), revision + 1, backend.clock().stamp(), caller.userId, request.target});
  notifyDevicesChanged(backend, caller.userId);
  return nullptr;
}

}  // namespace

// The handlers have internal linkage, so this table is how other code reaches them. The strings
// are the names callers use, and changing one breaks its callers even though the code still
// compiles.
void registerSealRpcs(Backend& backend) {
  backend.addRpc("get_device_seal_mode", getSealMode);
  backend.addRpc("set_device_seal_mode", setSealMode);
  backend.addRpc("wipe_device_plaintext_semantics", wipePlaintext);
  backend.addRpc("register_device_seal_recipient", registerRecipient);
  backend.addRpc("list_device_seal_recipients", listRecipients);
  backend.addRpc("reseal_device_semantics", resealSemantics);
}

}  // namespace vessa::backend

#include "backend/doc_store.h"

#include <algorithm>
#include <set>

#include "backend/backend.h"
#include "backend/realtime_access.h"
#include "core/base/log.h"
#include "crdt/text_doc.h"

namespace vessa::backend {

namespace {

// An update without structs or deletions: what encodeStateAsUpdate gives a
// client that lacks nothing.
const std::string kEmptyUpdate("\x00\x00", 2);
// A state vector of no clients: everything is missing.
const std::string kNoStateVector(1, '\0');
// Updates are appended as they come and merged into the state once they
// outweigh it, so that an edit costs its own bytes and not the document's.
constexpr std::size_t kMergeFloorBytes = 64 * 1024;

Blob blobOf(const std::string& bytes) { return Blob(bytes.begin(), bytes.end()); }

std::string bytesOf(const SqlValue& value) {
  const auto* blob = std::get_if<Blob>(&value);
  if (blob == nullptr) return {};
  return std::string(blob->begin(), blob->end());
}

// One transaction of the document's writes; undone unless committed.
class DocTransaction {
 public:
  explicit DocTransaction(BackendStore& store) : store_(store) { store_.begin(); }
  ~DocTransaction() {
    if (committed_) return;
    try {
      store_.rollback();
    } catch (const std::exception& error) {
      // The next begin fails loudly if the transaction is still open.
      logFailure("docs", "rollback", error.what());
    }
  }
  DocTransaction(const DocTransaction&) = delete;
  DocTransaction& operator=(const DocTransaction&) = delete;
  void commit() {
    store_.commit();
    committed_ = true;
  }

 private:
  BackendStore& store_;
  bool committed_ = false;
};

std::vector<SqlValue> keyParams(const DocKey& key) { return {key.userId, key.docId}; }

}  // namespace

struct DocStore::Live {
  std::unique_ptr<crdt::TextDoc> doc;
  // On disk: the merged state, and the updates appended since.
  std::size_t stateBytes = 0;
  std::size_t appendedBytes = 0;
  int sockets = 0;
};

DocStore::DocStore() = default;
DocStore::~DocStore() = default;

DocAdmission DocStore::admit(Backend& backend, std::string_view token, std::string_view docId) {
  DocAdmission admission;
  if (!plausibleDocName(docId)) {
    admission.refusal = ApiError(400, "PGRST100", "Not a document id").response();
    return admission;
  }
  const RealtimeAccess access = realtimeAccess(backend, token);
  if (!access.refusal.empty()) {
    admission.refusal = ApiError(401, "P0001", access.refusal).response();
    return admission;
  }
  admission.key = DocKey{access.userId, std::string(docId)};
  admission.sessionId = access.sessionId;
  Live& live = load(backend, admission.key);
  ++live.sockets;
  admission.stateVector = live.doc->encodeStateVector();
  return admission;
}

void DocStore::socketClosed(Backend& backend, const DocKey& key) {
  const auto found = live_.find(key);
  if (found == live_.end() || --found->second->sockets > 0) return;
  // Merged once nobody edits it, the next open reads one state.
  if (found->second->appendedBytes > 0) {
    DocTransaction transaction(backend.store());
    merge(backend, key, *found->second);
    transaction.commit();
  }
  live_.erase(found);
}

std::optional<std::string> DocStore::answerStep1(Backend& backend, const DocKey& key,
                                                 const std::string& stateVector) {
  Live& live = load(backend, key);
  try {
    return live.doc->encodeStateAsUpdate(stateVector);
  } catch (const crdt::Error&) {
    return std::nullopt;
  }
}

DocUpdateOutcome DocStore::applyUpdate(Backend& backend, const DocKey& key, const std::string& update) {
  if (update == kEmptyUpdate) return DocUpdateOutcome::empty;
  if (update.size() > kMaxDocFrameBytes) return DocUpdateOutcome::tooLarge;
  Live& live = load(backend, key);
  try {
    if (live.stateBytes + live.appendedBytes + update.size() > kMaxDocBytes) {
      // Merged, the updates so far may weigh much less.
      DocTransaction transaction(backend.store());
      merge(backend, key, live);
      transaction.commit();
      if (live.stateBytes + update.size() > kMaxDocBytes) return DocUpdateOutcome::tooLarge;
    }
    // The model cannot take back an update it refused part way, so the
    // copy is read again from disk, where only whole accepted updates are.
    try {
      live.doc->applyUpdate(update);
    } catch (const crdt::Error&) {
      reread(backend, key, live);
      return DocUpdateOutcome::malformed;
    }
    DocTransaction transaction(backend.store());
    const std::int64_t now = backend.clock().nowMicros();
    backend.store().execute(
        "INSERT INTO live_documents (user_id, doc_id, state, updated_at) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (user_id, doc_id) DO UPDATE SET updated_at = excluded.updated_at",
        {key.userId, key.docId, blobOf(kEmptyUpdate), now});
    if (live.stateBytes == 0) live.stateBytes = kEmptyUpdate.size();
    backend.store().execute("INSERT INTO live_document_updates (user_id, doc_id, update_bytes) VALUES (?, ?, ?)",
                            {key.userId, key.docId, blobOf(update)});
    live.appendedBytes += update.size();
    if (live.appendedBytes > std::max(live.stateBytes, kMergeFloorBytes)) merge(backend, key, live);
    transaction.commit();
  } catch (...) {
    // What is not on disk leaves the copy too.
    reread(backend, key, live);
    throw;
  }
  return DocUpdateOutcome::applied;
}

SeedClaim DocStore::claimSeed(Backend& backend, const DocKey& key, const std::string& loadId) {
  const bool seeded =
      backend.store().selectOne("SELECT 1 AS held FROM live_documents WHERE user_id = ? AND doc_id = ?", keyParams(key))
          .has_value();
  const auto claimed = seedLoads_.find(key);
  if (claimed != seedLoads_.end()) return SeedClaim{claimed->second == loadId, seeded};
  if (seeded) return SeedClaim{false, true};
  seedLoads_.emplace(key, loadId);
  return SeedClaim{true, false};
}

std::vector<std::string> DocStore::openDocIds() const {
  std::set<std::string> ids;
  for (const auto& [key, live] : live_) {
    if (live->sockets > 0) ids.insert(key.docId);
  }
  return std::vector<std::string>(ids.begin(), ids.end());
}

DocStore::Live& DocStore::load(Backend& backend, const DocKey& key) {
  auto& slot = live_[key];
  if (slot == nullptr) {
    auto live = std::make_unique<Live>();
    reread(backend, key, *live);
    slot = std::move(live);
  }
  return *slot;
}

void DocStore::reread(Backend& backend, const DocKey& key, Live& live) {
  // The service never edits, so its own client id never shows in an update.
  auto doc = std::make_unique<crdt::TextDoc>("", std::vector<std::string>{}, 0);
  std::size_t stateBytes = 0;
  std::size_t appendedBytes = 0;
  if (const auto row = backend.store().selectOne(
          "SELECT state FROM live_documents WHERE user_id = ? AND doc_id = ?", keyParams(key))) {
    const std::string state = bytesOf(valueOf(*row, "state"));
    doc->applyUpdate(state);
    stateBytes = state.size();
  }
  for (const auto& row : backend.store().select(
           "SELECT update_bytes FROM live_document_updates WHERE user_id = ? AND doc_id = ? ORDER BY id",
           keyParams(key))) {
    const std::string update = bytesOf(valueOf(row, "update_bytes"));
    doc->applyUpdate(update);
    appendedBytes += update.size();
  }
  live.doc = std::move(doc);
  live.stateBytes = stateBytes;
  live.appendedBytes = appendedBytes;
}

// An update whose structs wait for others the service never got is not in
// the merged state; clients send it again with their next sync.
void DocStore::merge(Backend& backend, const DocKey& key, Live& live) {
  const std::string state = live.doc->encodeStateAsUpdate(kNoStateVector);
  backend.store().execute(
      "INSERT INTO live_documents (user_id, doc_id, state, updated_at) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (user_id, doc_id) DO UPDATE SET state = excluded.state, updated_at = excluded.updated_at",
      {key.userId, key.docId, blobOf(state), backend.clock().nowMicros()});
  backend.store().execute("DELETE FROM live_document_updates WHERE user_id = ? AND doc_id = ?", keyParams(key));
  live.stateBytes = state.size();
  live.appendedBytes = 0;
}

}  // namespace vessa::backend

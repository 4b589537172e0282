#pragma once

// The live documents of the collaborative editor, on the store thread: each
// account's documents by id, held in memory while a socket has one open,
// every accepted update on disk before anyone hears of it, the seed claims
// and the write lease. Not thread-safe: only the store thread calls it.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/api.h"
#include "backend/doc_key.h"
#include "backend/doc_lease.h"

namespace vessa::backend {

class Backend;

// A frame past this closes its socket (1009); the frames of a client's
// edits are a few bytes, a first sync of a long file some hundred KiB.
inline constexpr std::size_t kMaxDocFrameBytes = 4 * 1024 * 1024;
// An update that would make a document's stored bytes pass this is refused
// (1009) and not applied.
inline constexpr std::size_t kMaxDocBytes = 16 * 1024 * 1024;

struct DocAdmission {
  // The answer that refuses the upgrade; none when the socket may open.
  std::optional<ApiResponse> refusal;
  DocKey key;
  std::string sessionId;
  // The document's state vector at admission, for the service's own step 1.
  std::string stateVector;
};

enum class DocUpdateOutcome {
  applied,
  // Nothing in it (the answer of a client that has nothing new): not kept,
  // not passed on.
  empty,
  // The document model refused it; nothing of it was kept.
  malformed,
  tooLarge,
};

struct SeedClaim {
  bool seed = false;
  // The document holds an update.
  bool seeded = false;
};

class DocStore {
 public:
  DocStore();
  ~DocStore();
  DocStore(const DocStore&) = delete;
  DocStore& operator=(const DocStore&) = delete;

  // Checks the token as every signed-in call is and loads the document. An
  // admitted socket counts as open until socketClosed.
  DocAdmission admit(Backend& backend, std::string_view token, std::string_view docId);
  void socketClosed(Backend& backend, const DocKey& key);

  // The update that brings a client with this state vector up to date;
  // none when the vector does not read.
  std::optional<std::string> answerStep1(Backend& backend, const DocKey& key, const std::string& stateVector);
  DocUpdateOutcome applyUpdate(Backend& backend, const DocKey& key, const std::string& update);

  // The first load id to claim a document that holds nothing seeds it; any
  // other is a joiner, and so is every claimer of a document seeded before
  // this process knew who claimed it.
  SeedClaim claimSeed(Backend& backend, const DocKey& key, const std::string& loadId);
  DocLeases& leases() { return leases_; }

  // The ids of the documents a socket has open, sorted, each once.
  std::vector<std::string> openDocIds() const;

 private:
  struct Live;
  Live& load(Backend& backend, const DocKey& key);
  void reread(Backend& backend, const DocKey& key, Live& live);
  void merge(Backend& backend, const DocKey& key, Live& live);

  std::map<DocKey, std::unique_ptr<Live>> live_;
  std::map<DocKey, std::string> seedLoads_;
  DocLeases leases_;
};

}  // namespace vessa::backend

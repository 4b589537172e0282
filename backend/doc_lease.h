#pragma once

// The write lease of the live documents: of all the devices editing one
// document, only the writer saves it back to its file. Kept in memory only,
// on the store thread; a restart frees every lease, and the next beat takes
// it again.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "backend/doc_key.h"

namespace vessa::backend {

// A writer whose last beat is this old has lost the lease to the next beater.
inline constexpr std::int64_t kLeaseExpiryMicros = 30LL * 1000000;

struct LeaseBeat {
  std::string client;
  // The digest of the file content the beater started from.
  std::optional<std::string> container;
  // The digest of what the beater just saved; counts from the writer only.
  std::optional<std::string> advance;
  // The beater seeded the document, under this load id. Accepted and not
  // weighed: the first beater takes a free lease, seeder or not.
  bool seeded = false;
  std::optional<std::string> seedClient;
};

struct LeaseAnswer {
  bool writer = false;
  // A device that is not the writer and started from content other than
  // what the writer last saved must reload before it may write.
  bool needsRebase = false;
  // Another client holds the lease.
  bool held = false;
  std::optional<std::string> committed;
  // How many times the lease went to a new writer.
  std::int64_t epoch = 0;

  friend bool operator==(const LeaseAnswer&, const LeaseAnswer&) = default;
};

class DocLeases {
 public:
  LeaseAnswer beat(const DocKey& key, const LeaseBeat& beat, std::int64_t nowMicros);
  // Frees the lease at once when `client` holds it.
  void release(const DocKey& key, const std::string& client);

 private:
  struct Lease {
    std::optional<std::string> writer;
    std::int64_t lastBeatMicros = 0;
    std::optional<std::string> committed;
    std::int64_t epoch = 0;
  };
  std::map<DocKey, Lease> leases_;
};

}  // namespace vessa::backend

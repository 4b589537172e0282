#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "domain/devices/semantic_key.h"
#include "services/devices/semantic_key_file.h"

namespace vessa {

// Copies of other machines' semantic keys, one secret-store entry per
// machine named semanticKeyStoreId(machine id), holding the serialised key.
// The secret store is reached through the two functions, so its failures are
// the store's to define and reach the caller. Holds no state of its own.
class SemanticKeyCache {
 public:
  using ReadSecret = std::function<Task<std::optional<std::string>>(std::string name)>;
  using WriteSecret = std::function<Task<void>(std::string name, std::string value)>;

  SemanticKeyCache(ReadSecret readSecret, WriteSecret writeSecret);

  Task<std::optional<std::string>> read(std::string machineId) const;
  Task<void> write(std::string machineId, std::string text) const;

  // The cached entry parsed; nothing when absent or unreadable.
  Task<std::optional<SemanticKey>> readKey(std::string machineId) const;
  // Keeps a key fetched from the machine unless the cache already holds a
  // readable key of the same or a higher version; true when it was stored,
  // which is when the machine's sealed rows need another look.
  Task<bool> adoptFetchedKey(std::string machineId, SemanticKey fetched) const;

 private:
  ReadSecret readSecret_;
  WriteSecret writeSecret_;
};

// The key for content of `machineId`: this computer's own key file for the
// fixed id "local" and for this installation's id (a failure there counts as
// no key and is logged), the cached copy for any other machine.
Task<std::optional<SemanticKey>> semanticKeyForMachine(std::string machineId, std::string ownInstallationId,
                                                       SemanticKeyFile ownKeyFile, SemanticKeyCache cache);

}  // namespace vessa

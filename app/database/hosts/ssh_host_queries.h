#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/async/stream.h"
#include "core/async/task.h"
#include "database/tables/ssh_hosts.h"
#include "domain/hosts/host_catalog.h"
#include "domain/hosts/host_config.h"
#include "domain/reachable/direct_address.h"

namespace vessa {

class AppDatabase;

// Saved SSH hosts and direct addresses.
class SshHostQueries {
 public:
  using CatalogEntry = HostCatalogEntry;
  // Every saved host, oldest save first; a new list after every change of the
  // table, equal lists included. Starts once the database is ready.
  Stream<std::vector<HostConfig>> watchSshHosts();
  // An unknown auth name reads as password, an unknown transport as direct.
  static HostConfig toHostConfig(const SshHost& row);
  // Writes every column and renews created_at, so a saved host moves to the
  // end of the list. Does not wait for readiness.
  Task<void> upsertSshHost(HostConfig host);
  // Removes the host and, in the same transaction, soft-deletes its live
  // projects. Other caches of the host stay.
  Task<void> deleteSshHost(std::string hostId);
  // Renames and moves the host's own projects already known, adds the others
  // for the host, and links each to the profile when one is given. A catalog
  // speaks only for its host: a known project of another host, or one owned
  // by an account other than `accountId`, is left alone. Entries merged
  // before a failure stay merged.
  Task<void> mergeCatalog(std::string hostId, std::vector<CatalogEntry> entries,
                          std::optional<std::string> profileId, std::optional<std::string> accountId);
  // Where direct connections to the account machine last succeeded: at most
  // one per channel, newest first; empty when nothing is known.
  Task<std::vector<DirectAddressEntry>> directAddressesFor(std::string installationId);
  // Remembers a successful direct connection on the machine's device rows; an
  // address remembered less than an hour ago is not written again.
  Task<void> recordDirectAddress(std::string address, std::string installationId);

 private:
  friend class AppDatabase;  // the only class that derives from this
  SshHostQueries() = default;
  AppDatabase& database();
};

}  // namespace vessa

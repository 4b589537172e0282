/*
 * Stores SSH hosts, the projects found on them and the addresses at which a machine was reached
 * directly. Hosts are deleted outright, while their projects are marked deleted and flagged for
 * sync. Catalog entries are merged one at a time against the known projects. Direct addresses are
 * kept on device rows as an encoded list, with the last address and its time in separate columns.
 * Most operations wait for the database to be ready before touching it; saving a host leaves that
 * to its caller.
 */
#include "database/hosts/ssh_host_queries.h"

#include "database/app_database.h"

#include "core/async/event_loop.h"
#include "domain/reachable/direct_address.h"
#include "domain/reachable/direct_address_map.h"
#include "domain/hosts/host_config.h"

namespace vessa {
namespace {

Instant loopNow() { return EventLoop::current().clock().now(); }

// The column name becomes part of the SQL text and is not escaped, so callers pass fixed names;
// the value is bound as a parameter.
Query whereEquals(std::string column, std::string value) {
  Query query;
  query.where = std::move(column) + " = ?";
  query.params.emplace_back(std::move(value));
  return query;
}

template <class T>
Task<void> forwardOnceReady(Future<void> ready, Stream<T> source, StreamEmitter<T> out) {
  co_await ready;
  // The listener may have left during the wait; without this test the source would be subscribed
  // for nobody.
  if (out.isStopped()) co_return;
  // Completed by whichever comes first, the listener's cancellation or the end of the source; both
  // can happen, hence tryComplete. Waiting on it keeps the coroutine suspended, and with it the
  // cancellation handle and the subscription it holds as locals.
  Completer<void> ended;
  auto stopped = out.stop().onCancel([ended] { ended.tryComplete(); });
  auto subscription = source.listen([out](const T& value) { out.emit(value); },
                                    [out](std::exception_ptr error) { out.emitError(std::move(error)); },
                                    [ended] { ended.tryComplete(); });
  co_await ended.future();
}

// `source` is only listened to once the start-up steps have run, so its
// first emission already sees the repaired schema.
template <class T>
Stream<T> onceReady(Future<void> ready, Stream<T> source) {
  return Stream<T>::generate([ready, source](StreamEmitter<T> out) {
    return forwardOnceReady(ready, source, std::move(out));
  });
}

}  // namespace

AppDatabase& SshHostQueries::database() { return static_cast<AppDatabase&>(*this); }

Stream<std::vector<HostConfig>> SshHostQueries::watchSshHosts() {
  Query oldestFirst;
  oldestFirst.orderBy = "created_at ASC";
  auto rows = database().store().watch(database().sshHosts(), std::move(oldestFirst));
  auto hosts = rows.map([](const std::vector<SshHost>& found) {
    std::vector<HostConfig> mapped;
    mapped.reserve(found.size());
    for (const auto& row : found) mapped.push_back(toHostConfig(row));
    return mapped;
  });
  return onceReady(database().ready(), std::move(hosts));
}

HostConfig SshHostQueries::toHostConfig(const SshHost& row) {
  return HostConfig{
      .id = row.id,
      .name = row.name,
      .address = row.address,
      .port = row.port,
      .username = row.username,
      .auth = hostAuthNamed(row.auth).value_or(HostAuth::password),
      .transport = hostTransportNamed(row.transport).value_or(HostTransport::direct),
      .relayHostname = row.relayHostname,
  };
}

Task<void> SshHostQueries::upsertSshHost(HostConfig host) {
  SshHostsCompanion optional;
  optional.port = host.port;
  optional.relayHostname = host.relayHostname;
  auto row = SshHostsCompanion::insert(host.id, host.name, host.address, host.username,
                                       std::string(hostAuthName(host.auth)),
                                       std::string(hostTransportName(host.transport)), loopNow(), std::move(optional));
  co_await database().store().insert(database().sshHosts(), row, InsertMode::insertOrUpdate);
}

// Reads the host's live projects, marks each deleted and then removes the host row, all in one
// transaction: a failure on the way leaves host and projects as they were.
Task<void> SshHostQueries::deleteSshHost(std::string hostId) {
  co_await database().ready();
  auto body = [this, &hostId]() -> Task<void> {
    // Projects already deleted are left out, so their deletion time and version do not change
    // again.
    Query live = whereEquals("machine_id", hostId);
    live.where += " AND deleted_at IS NULL";
    auto liveProjects = co_await database().store().select(database().projects(), std::move(live));
    auto now = loopNow();
    for (const auto& project : liveProjects) {
      // A soft delete is an edit like any other: the version rises by one, for example from 3 to
      // 4, and the pending flag marks the row for sync. All projects share the one time taken
      // above.
      ProjectsCompanion deletion;
      deletion.updatedAt = now;
      deletion.deletedAt = std::optional<Instant>(now);
      deletion.version = project.version + 1;
      deletion.localPendingSync = true;
      auto row = whereEquals("id", project.id);
      co_await database().store().update(database().projects(), deletion, std::move(row));
    }
    auto host = whereEquals("id", hostId);
    co_await database().store().deleteWhere(database().sshHosts(), std::move(host));
  };
  co_await database().store().transaction(std::move(body));
}

Task<void> SshHostQueries::mergeCatalog(std::string hostId, std::vector<CatalogEntry> entries,
                                        std::optional<std::string> profileId, std::optional<std::string> accountId) {
  co_await database().ready();
  auto now = loopNow();
  // Does nothing without a profile. An existing link is ignored rather than treated as an error,
  // so merging the same catalog again is harmless.
  auto linkToProfile = [this, &profileId](const CatalogEntry& entry) -> Task<void> {
    if (!profileId) co_return;
    auto link = AccountProjectsCompanion::insert(*profileId, entry.id);
    co_await database().store().insert(database().accountProjects(), link, InsertMode::insertOrIgnore);
  };
  for (const auto& entry : entries) {
    auto byId = whereEquals("id", entry.id);
    auto existing = co_await database().store().selectOptional(database().projects(), byId);
    if (existing) {
      if (existing->machineId != hostId) continue;
      // A project without an owner may be updated under any account. One with an owner needs the
      // same `accountId`; when none is given, the comparison differs and the entry is skipped,
      // link included.
      if (existing->userId && existing->userId != accountId) continue;
      // Only name and path are set; version, update time and pending flag are not part of this
      // write.
      ProjectsCompanion moved;
      moved.name = entry.name;
      moved.path = entry.path;
      co_await database().store().update(database().projects(), moved, std::move(byId));
      co_await linkToProfile(entry);
      continue;
    }
    // Project and link are written together, so a failed link does not leave a new project without
    // its profile. The transaction covers one entry, which is why earlier entries survive a later
    // failure.
    auto insertLinked = [this, &entry, &hostId, &linkToProfile, now]() -> Task<void> {
      auto project = ProjectsCompanion::insert(entry.id, hostId, entry.name, entry.path, now, now);
      co_await database().store().insert(database().projects(), project, InsertMode::insertOrIgnore);
      co_await linkToProfile(entry);
    };
    co_await database().store().transaction(std::move(insertLinked));
  }
}

// Prefers the encoded list and falls back to the single last address when the list is absent,
// empty or decodes to nothing. The fallback needs both the address and its time.
Task<std::vector<DirectAddressEntry>> SshHostQueries::directAddressesFor(std::string installationId) {
  co_await database().ready();
  Query machine = whereEquals("installation_id", std::move(installationId));
  machine.limit = 1;
  auto rows = co_await database().store().select(database().devices(), std::move(machine));
  std::vector<DirectAddressEntry> found;
  if (rows.empty()) co_return found;
  const auto& device = rows.front();
  if (device.localDirectAddresses && !device.localDirectAddresses->empty()) {
    auto remembered = decodeDirectAddressMap(*device.localDirectAddresses);
    if (!remembered.empty()) co_return keepLatestPerChannel(remembered);
  }
  // Rows written before the per-channel list carry only the last address.
  if (device.localLastDirectAddress && !device.localLastDirectAddress->empty() && device.localLastDirectAt) {
    found.push_back(DirectAddressEntry{*device.localLastDirectAddress, device.localLastDirectAt->toUtc()});
  }
  co_return found;
}

Task<void> SshHostQueries::recordDirectAddress(std::string address, std::string installationId) {
  co_await database().ready();
  // Read and write in one transaction so two channels recorded at once both stay.
  auto body = [this, &address, &installationId]() -> Task<void> {
    auto now = loopNow();
    // Runs inside the transaction opened below, so the list read here is the one the update
    // replaces.
    auto remembered = co_await directAddressesFor(installationId);
    // Only the same address counts. At 12:00, an entry from 11:30 ends the call without a write,
    // while one from exactly 11:00 or earlier is renewed; a different address is written at once.
    for (const auto& entry : remembered) {
      // Compared this way round so a far-off stored time cannot overflow.
      if (entry.address == address && entry.at > now - hours(1)) co_return;
    }
    remembered.push_back(DirectAddressEntry{address, now});
    // The new entry joins the old ones before the reduction, so an older entry of its channel
    // gives way while those of other channels remain.
    auto kept = keepLatestPerChannel(remembered);
    DevicesCompanion change;
    change.localLastDirectAddress = std::optional<std::string>(address);
    change.localLastDirectAt = std::optional<Instant>(now);
    change.localDirectAddresses = std::optional<std::string>(encodeDirectAddressMap(kept));
    // Updates each device row with this installation id; when there is none, the address is not
    // stored anywhere.
    auto machine = whereEquals("installation_id", installationId);
    co_await database().store().update(database().devices(), change, std::move(machine));
  };
  co_await database().store().transaction(std::move(body));
}

}  // namespace vessa

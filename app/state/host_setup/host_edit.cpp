/*
 * Holds the draft of the one host being edited and carries it into storage. The form changes the
 * draft through `patch`; `save` turns it into a record with `toHostConfig`, writes it, waits until
 * the host list shows it and then drops the live connection, in that order. `deleteEditing`
 * follows the same path with the row's absence as the sign. Both work on a copy of the draft taken
 * at the start, since the state can change during their waits.
 */
#include "state/host_setup/host_edit.h"

#include <algorithm>
#include <exception>
#include <ostream>
#include <utility>
#include <vector>

#include "core/async/future.h"
#include "core/async/timer.h"
#include "core/text/text_trim.h"
#include "core/text/uuid.h"
#include "state/connection/connection_manager.h"
#include "state/hosts/hosts_provider.h"

namespace vessa {

namespace {

constexpr std::int64_t kDefaultSshPort = 22;
constexpr std::int64_t kHighestPort = 65535;

// How long a save or a delete waits for the host list to show it.
constexpr Duration kListedWait = seconds(5);

std::string trimmed(std::string_view text) { return std::string(trimWhiteSpace(text)); }

using HostList = std::vector<HostConfig>;

// Until the host list shows what was written, or kListedWait passed: the
// table's watch delivers the row a moment after the write, and a connection
// made before would read the record from before it.
Task<void> untilListed(Ref ref, std::function<bool(const HostList&)> shows) {
  // The caller has already waited for its write, and its notifier may be gone by now; then there
  // is nothing to wait with.
  if (!ref.mounted()) co_return;
  // Completed by the list or by the deadline, whichever comes first. Both may fire, hence
  // `tryComplete`. A passed deadline is no error: the caller goes on as if the list had shown the
  // change.
  Completer<void> seen;
  auto onList = [seen, shows](const auto&, const AsyncValue<HostList>& next) {
    if (const auto* list = next.valueOrNull(); list != nullptr && shows(*list)) seen.tryComplete();
  };
  // Subscription and timer are named locals so that they live in the coroutine's frame until the
  // wait is over.
  auto subscription = ref.container().listen(hostsProvider, std::move(onList), true);
  auto deadline = Timer::oneShot(kListedWait, [seen] { seen.tryComplete(); });
  co_await seen.future();
}

// Compares the record, not just the id: until the change is delivered, the list still holds the
// old record under the same id.
bool lists(const HostList& hosts, const HostConfig& host) {
  return std::any_of(hosts.begin(), hosts.end(), [&](const HostConfig& each) { return sameHostConfig(each, host); });
}

bool listsId(const HostList& hosts, const std::string& id) {
  return std::any_of(hosts.begin(), hosts.end(), [&](const HostConfig& each) { return each.id == id; });
}

}  // namespace

// The secret starts blank, so the form never holds the stored one, and saving without typing
// leaves that one in place.
HostDraft HostDraft::fromHost(const HostConfig& host) {
  return HostDraft{
      .id = host.id,
      .name = host.name,
      .address = host.address,
      .port = std::to_string(host.port),
      .username = host.username,
      .secret = "",
      .auth = host.auth,
      .transport = host.transport,
      .relayHostname = host.relayHostname.value_or(""),
  };
}

HostDraft HostDraft::newHost(std::string id) {
  return HostDraft{
      .id = std::move(id),
      .port = std::to_string(kDefaultSshPort),
      .auth = HostAuth::key,
      .transport = HostTransport::direct,
      .isNew = true,
  };
}

HostDraft HostDraft::copyWith(const Changes& changes) const {
  // A change that is set wins even when its text is empty, which is how a field gets cleared. The
  // id and `isNew` cannot be changed this way.
  HostDraft next = *this;
  if (changes.address) next.address = *changes.address;
  if (changes.auth) next.auth = *changes.auth;
  if (changes.name) next.name = *changes.name;
  if (changes.port) next.port = *changes.port;
  if (changes.relayHostname) next.relayHostname = *changes.relayHostname;
  if (changes.secret) next.secret = *changes.secret;
  if (changes.transport) next.transport = *changes.transport;
  if (changes.username) next.username = *changes.username;
  return next;
}

const std::string& HostDraft::target() const {
  return transport == HostTransport::direct ? address : relayHostname;
}

// Traced: " +022 " gives 22, "abc" and "" give 22 as the default, while "0", "-5" and "70000" give
// none.
std::optional<std::int64_t> HostDraft::savedPort() const {
  std::string_view digits = trimWhiteSpace(port);
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    // The sign is only remembered here, so that "-5" is refused as out of range instead of passing
    // for text without a number and becoming 22.
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  const bool number =
      !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!number) return kDefaultSshPort;
  std::int64_t value = 0;
  for (char digit : digits) {
    value = value * 10 + (digit - '0');
    // Stops before a long run of digits could overflow.
    if (value > kHighestPort) return std::nullopt;
  }
  if (negative || value < 1) return std::nullopt;
  return value;
}

bool HostDraft::canSave() const {
  return !trimWhiteSpace(target()).empty() && !trimWhiteSpace(username).empty() && !portOutOfRange();
}

std::optional<HostConfig> HostDraft::toHostConfig() const {
  // This check also guards the `*savedPort()` below, which needs a port in range.
  if (!canSave()) return std::nullopt;
  auto shownName = trimmed(name);
  if (shownName.empty()) shownName = trimmed(target());
  // Address and relay host name are both written whatever the transport is, so the one not in use
  // is kept with the record.
  auto relay = trimmed(relayHostname);
  return HostConfig{
      .id = id,
      .name = std::move(shownName),
      .address = trimmed(address),
      .port = *savedPort(),
      .username = trimmed(username),
      .auth = auth,
      .transport = transport,
      .relayHostname = relay.empty() ? std::nullopt : std::optional(std::move(relay)),
  };
}

std::ostream& operator<<(std::ostream& out, const HostDraft& draft) {
  return out << "HostDraft{id: " << draft.id << ", name: " << draft.name << ", address: " << draft.address
             << ", port: " << draft.port << ", username: " << draft.username
             << ", secret: " << (draft.secret.empty() ? "none" : "typed") << ", auth: " << hostAuthName(draft.auth)
             << ", transport: " << hostTransportName(draft.transport) << ", relayHostname: " << draft.relayHostname
             << (draft.isNew ? ", new" : "") << "}";
}

HostDraft HostEditNotifier::startEdit(const HostConfig& host) {
  auto draft = HostDraft::fromHost(host);
  setState(std::optional(draft));
  return draft;
}

HostDraft HostEditNotifier::startNew() {
  // The id is settled before anything is stored; `isNew` tells `deleteEditing` that there is no
  // row to remove.
  auto draft = HostDraft::newHost(uuidV4());
  setState(std::optional(draft));
  return draft;
}

void HostEditNotifier::patch(const std::function<HostDraft(HostDraft)>& change) {
  if (!state()) return;
  // `change` gets a copy and its whole result becomes the draft, so it should return the fields it
  // does not touch as they were.
  setState(std::optional(change(*state())));
}

Task<void> HostEditNotifier::save() {
  const auto editing = state();
  if (!editing) co_return;
  auto host = editing->toHostConfig();
  if (!host) co_return;
  // Both read before the wait: the edit may end meanwhile.
  auto hosts = ref().read(hostsProvider.notifier());
  auto connections = ref().read(connectionManagerProvider);
  // Kept instead of rethrown at once, because the connection has to be dropped on both ways out.
  std::exception_ptr failure;
  try {
    co_await hosts->upsert(*host, editing->secret);
  } catch (...) {
    failure = std::current_exception();
  }
  // A keyring failure comes after the row was written: the old connection
  // is stale either way.
  if (!failure) {
    std::function<bool(const HostList&)> shows = [saved = *host](const HostList& hosts) { return lists(hosts, saved); };
    // Skipped after a failure, when the list may never show the record and the wait would last its
    // full five seconds.
    co_await untilListed(ref(), std::move(shows));
  }
  connections->drop(host->id);
  // Leaves before the draft is cleared, so the user can correct it and try again.
  if (failure) std::rethrow_exception(failure);
  // A draft of another host begun meanwhile stays.
  if (state() && state()->id == host->id) clear();
}

Task<void> HostEditNotifier::deleteEditing() {
  const auto editing = state();
  if (!editing) co_return;
  clear();
  // A draft that was never saved has neither a row nor a connection to end.
  if (editing->isNew) co_return;
  auto hosts = ref().read(hostsProvider.notifier());
  auto connections = ref().read(connectionManagerProvider);
  std::exception_ptr failure;
  try {
    co_await hosts->remove(editing->id);
  } catch (...) {
    failure = std::current_exception();
  }
  // The keyring is cleared after the row went: a failure there still leaves
  // the connection without its host.
  if (!failure) {
    std::function<bool(const HostList&)> gone = [id = editing->id](const HostList& hosts) { return !listsId(hosts, id); };
    co_await untilListed(ref(), std::move(gone));
  }
  // Runs after a failed removal too, before the error goes on to the caller.
  connections->drop(editing->id);
  if (failure) std::rethrow_exception(failure);
}

const NotifierProvider<HostEditNotifier> hostEditProvider("hostEdit");

}  // namespace vessa

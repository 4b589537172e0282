/*
 * Serves render snapshots of the configured account out of a local replica that a sync keeps
 * current. Opening checks the account and the private file, connects the transport, opens the
 * replica, wires the sync's callbacks and waits for the sync to start. From then on the callbacks
 * record or clear an error and post a Change, and each watch reacts by reading the replica again
 * and emitting a payload or an error. Closing sets closed_ first, which the watches test before
 * they refresh or emit.
 */
#include "services/host_data/host_data_experiment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/text/text_trim.h"
#include "database/host_data/account_database.h"
#include "services/host_data/account_replica.h"
#include "services/host_data/probe_sync.h"
#include "services/host_data/probe_transport.h"

namespace vessa {
namespace {

constexpr const char* kDefaultExperimentAccountId = "c40e9f7a-5d26-4b1e-9e70-3a6b2c8d1e4f";
constexpr std::size_t kMaxConfigBytes = 1024 * 1024;

// The file holds a bearer token and may hold a private key: only a regular
// file of this user that nobody else may read or write is taken.
Json readPrivateConfig(const std::filesystem::path& path) {
  // O_NOFOLLOW refuses a symbolic link as the last path part, and the checks below use fstat on
  // the open descriptor, so they describe the very file that is read even if the path is replaced
  // meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    throw PlatformError("file_read_failed",
                        "Cannot read the host data experiment configuration: " + std::string(std::strerror(errno)),
                        path.string());
  }
  std::string text;
  struct stat info {};
  // Any group or other permission bit refuses the file: 0600 & 077 is 0, while 0640 & 077 leaves
  // 040.
  const bool isPrivate = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                         (info.st_mode & 077) == 0;
  if (isPrivate) {
    char buffer[8192];
    ssize_t count = 0;
    // The size test stops the loop soon after the limit, so at most 1 MiB plus one 8192-byte
    // buffer is held; exactly 1 MiB is still accepted.
    while ((count = ::read(fd, buffer, sizeof(buffer))) > 0 && text.size() <= kMaxConfigBytes) {
      text.append(buffer, static_cast<std::size_t>(count));
    }
  }
  ::close(fd);
  if (!isPrivate) {
    throw PlatformError("config_not_private",
                        "The host data experiment configuration must be a regular file of this user with mode 0600",
                        path.string());
  }
  if (text.size() > kMaxConfigBytes) throw FormatError("The host data experiment configuration is too large");
  Json config = parseJson(text);
  if (!config.is_object()) throw FormatError("The host data experiment configuration is not a JSON object");
  return config;
}

std::vector<SourceBinding> parseBindings(const Json& config) {
  const auto found = config.find("source_bindings");
  // An empty array passes and yields no bindings, after which watchSnapshot refuses each session.
  // Duplicates pass too and are caught there.
  if (found == config.end() || !found->is_array()) throw FormatError("Exact source bindings are required");
  std::vector<SourceBinding> bindings;
  for (const auto& item : *found) {
    const auto text = [&item](const char* key) {
      const auto value = item.find(key);
      if (value == item.end() || !value->is_string() || value->get_ref<const std::string&>().empty()) {
        throw FormatError("Invalid source binding");
      }
      return value->get<std::string>();
    };
    if (!item.is_object()) throw FormatError("Invalid source binding");
    bindings.push_back(SourceBinding{text("host_id"), text("agent"), text("file_path"), text("source_id")});
  }
  return bindings;
}

// Reports a refusal as one error event followed by the end, so that callers of watchSnapshot can
// handle it like any later failure.
Stream<Json> failedStream(std::string message) {
  StreamController<Json> failed;
  failed.addError(std::make_exception_ptr(StateError(std::move(message))));
  failed.close();
  return failed.stream();
}

}  // namespace

std::string hostDataExperimentAccountId() {
  const char* configured = std::getenv("VESSA_HOST_DATA_EXPERIMENT_ACCOUNT_ID");
  const std::string trimmed = configured == nullptr ? std::string() : std::string(trimWhiteSpace(configured));
  return trimmed.empty() ? kDefaultExperimentAccountId : trimmed;
}

HostDataExperiment::HostDataExperiment(std::string accountId, std::vector<SourceBinding> bindings,
                                       std::shared_ptr<AccountDatabase> replica,
                                       std::shared_ptr<ProbeTransport> transport)
    : accountId_(std::move(accountId)),
      bindings_(std::move(bindings)),
      replica_(std::move(replica)),
      transport_(std::move(transport)) {}

HostDataExperiment::~HostDataExperiment() = default;

Task<std::shared_ptr<HostDataExperiment>> HostDataExperiment::open(std::string accountId,
                                                                   HostDataExperimentOptions options) {
  if (accountId != options.experimentAccountId) {
    throw StateError("Host data experiment is restricted to the configured account");
  }
  const auto& support = options.applicationSupportDirectory;
  Json config = readPrivateConfig(support / kHostDataExperimentConfigFile);
  const auto configured = config.find("account_id");
  if (configured == config.end() || *configured != accountId) throw StateError("Experiment config account mismatch");
  auto bindings = parseBindings(config);
  const auto token = JsonObjectReader(config, "host data experiment configuration").requireString("token");

  auto transport = co_await ProbeTransport::connect(config);
  // co_await is not allowed inside a catch handler, so the exception is parked here and the
  // cleanup that has to wait runs after the handler.
  std::exception_ptr failure;
  std::shared_ptr<HostDataExperiment> experiment;
  try {
    auto opened = co_await openAccountReplica(transport->baseUrl(), config, support / kHostDataExperimentDirectory);
    experiment = std::shared_ptr<HostDataExperiment>(
        new HostDataExperiment(accountId, std::move(bindings), std::move(opened.database), transport));
    // The experiment owns the sync and the sync keeps these callbacks, so strong captures would
    // form a cycle and neither would be freed.
    std::weak_ptr<HostDataExperiment> weak = experiment;
    ProbeSync::Callbacks callbacks;
    callbacks.status = [weak](const std::string& line) {
      if (auto self = weak.lock()) self->status(line);
    };
    callbacks.change = [weak] {
      if (auto self = weak.lock()) self->changed();
    };
    callbacks.deny = [weak](bool revoked) {
      auto self = weak.lock();
      // The first denial stays: nothing in this class clears accessError_, whereas a later SYNC_OK
      // clears syncError_.
      if (!self || self->accessError_) return;
      self->accessError_ = revoked ? "Host account access revoked" : "Host account authentication expired";
      self->changed();
    };
    experiment->sync_ =
        ProbeSync::create(transport->baseUrl(), experiment->replica_, accountId, token, std::move(callbacks));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // experiment is null when opening the replica threw; then only the transport is left to close.
    if (experiment) co_await experiment->replica_->close();
    transport->close();
    std::rethrow_exception(failure);
  }
  try {
    co_await experiment->sync_->start();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    co_await experiment->close();
    std::rethrow_exception(failure);
  }
  co_return experiment;
}

void HostDataExperiment::status(const std::string& line) {
  if (closed_) return;
  // rfind with position 0 matches at the start only: "SYNC_ERROR request" sets the error, while a
  // line with another beginning is ignored.
  if (line.rfind("SYNC_OK", 0) == 0) {
    syncError_.reset();
    changed();
  } else if (line.rfind("SYNC_ERROR", 0) == 0 || line.rfind("SSE_DISCONNECTED", 0) == 0) {
    syncError_ = "Host synchronization unavailable";
    changed();
  }
}

void HostDataExperiment::changed() {
  if (!changes_.isClosed()) changes_.add(Change{});
}

void HostDataExperiment::throwIfUnavailable() const {
  if (accessError_) throw StateError(*accessError_);
  if (syncError_) throw StateError(*syncError_);
}

struct HostDataExperiment::Watch {
  // A weak reference, so a stream that is left idle does not keep the experiment alive.
  std::weak_ptr<HostDataExperiment> experiment;
  std::string sourceId;
};

Stream<Json> HostDataExperiment::watchSnapshot(std::string accountId, std::string agent, std::string filePath,
                                               std::string hostId) {
  if (closed_) return failedStream("Host data experiment closed");
  if (accountId != accountId_) return failedStream("Snapshot account mismatch");
  const SourceBinding* match = nullptr;
  int matches = 0;
  for (const auto& binding : bindings_) {
    if (binding.hostId == hostId && binding.agent == agent && binding.filePath == filePath) {
      match = &binding;
      ++matches;
    }
  }
  // Zero matches and duplicates are refused alike, since with two equal keys and different source
  // ids the choice would be arbitrary.
  if (matches != 1) return failedStream("No unique exact source binding for this session");
  auto watch = std::make_shared<Watch>(Watch{weak_from_this(), match->sourceId});
  return Stream<Json>::generate([watch](StreamEmitter<Json> out) { return follow(watch, std::move(out)); });
}

Task<void> HostDataExperiment::follow(std::shared_ptr<Watch> watch, StreamEmitter<Json> out) {
  std::optional<StreamIterator<Change>> changes;
  {
    auto self = watch->experiment.lock();
    if (!self || self->closed_) co_return;
    changes.emplace(self->changes_.stream());
  }
  bool more = true;
  while (more && !out.isStopped()) {
    {
      auto self = watch->experiment.lock();
      if (!self || self->closed_) co_return;
      auto refreshing = refreshOnce(self, watch->sourceId, out).start();
      // The list entry lets shutDown wait for this refresh. List iterators stay valid while other
      // watches add or remove theirs, so the erase after the wait hits the right one.
      auto entry = self->refreshes_.insert(self->refreshes_.end(), refreshing);
      co_await refreshing.settled();
      self->refreshes_.erase(entry);
    }
    // self has gone out of scope here, so waiting for the next change holds no strong reference.
    more = co_await changes->moveNext();
  }
}

Task<void> HostDataExperiment::refreshOnce(std::shared_ptr<HostDataExperiment> self, std::string sourceId,
                                           StreamEmitter<Json> out) {
  const auto stopped = [&] { return out.isStopped() || self->closed_; };
  try {
    self->throwIfUnavailable();
    const auto payloads = co_await self->replica_->renderSnapshotPayloads(self->accountId_, sourceId);
    if (stopped()) co_return;
    // Checked again because a denial or sync failure may arrive while the replica query is
    // suspended; without it, a payload could still be emitted after access was lost.
    self->throwIfUnavailable();
    if (payloads.size() != 1) throw StateError("Expected one Host render snapshot for bound source");
    Json payload;
    try {
      payload = parseJson(payloads.front());
    } catch (const FormatError&) {
      throw FormatError("Invalid Host render payload");
    }
    if (!payload.is_object()) throw FormatError("Invalid Host render payload");
    out.emit(std::move(payload));
  } catch (...) {
    if (!stopped()) out.emitError(std::current_exception());
  }
}

Task<void> HostDataExperiment::requestSync() {
  if (closed_) throw StateError("Host data experiment closed");
  auto self = shared_from_this();
  std::exception_ptr failure;
  try {
    co_await sync_->sync("resume");
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Goes through status so that open watches also see the failure, not just this caller.
    status("SYNC_ERROR request");
    std::rethrow_exception(failure);
  }
  // A denial arrives through the deny callback, so a sync round that returns normally is still
  // checked for one.
  if (accessError_) throw StateError(*accessError_);
}

Task<void> HostDataExperiment::close() {
  // The first call starts the shutdown and later ones wait for the same future; the shared pointer
  // passed in keeps the object alive until it ends.
  if (!closing_) closing_ = shutDown(shared_from_this()).start();
  co_await closing_->settled();
}

Task<void> HostDataExperiment::shutDown(std::shared_ptr<HostDataExperiment> self) {
  self->closed_ = true;
  if (self->sync_) co_await self->sync_->close();
  // Copied because follow erases its entry from refreshes_ as each refresh settles, which would
  // disturb a loop over the list itself.
  const auto refreshing = self->refreshes_;
  for (const auto& refresh : refreshing) co_await refresh.settled();
  self->changes_.close();
  co_await self->replica_->close();
  self->transport_->close();
}

}  // namespace vessa

#pragma once

// The one way previews and editors read, probe, hash and write host files,
// by host id and path. A read of more than one chunk is checked against the
// host's SHA-256; a write first checks the link when the last write to the
// host failed or lies 30 s or more back.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/async/clock.h"
#include "core/async/task.h"
#include "services/files/file_transfer_service.h"
#include "core/providers/providers.h"

namespace vessa {

class AppLocalizations;
class HostConnection;
class SshHandle;

// A gateway failure's message in the language of `texts` when it is the
// gateway's own (kept in English for the log), else as it came.
std::string editorGatewayMessageIn(const AppLocalizations& texts, std::string_view message);

// How long a write keeps vouching for the link to its host.
inline constexpr Duration kEditorWriteFreshness = std::chrono::seconds(30);

// The connection's ready handle within 35 s, its liveness probed first when
// asked; FileTransferException notConnected naming the phase when none.
Task<std::shared_ptr<SshHandle>> resolveEditorHandle(std::shared_ptr<HostConnection> connection,
                                                     bool verifyLiveness = false);

class EditorFileGateway {
 public:
  using HandleResolver = std::function<Task<std::shared_ptr<SshHandle>>(std::string hostId, bool verifyLiveness)>;
  using Progress = std::function<void(std::int64_t read)>;

  explicit EditorFileGateway(HandleResolver resolve) : resolve_(std::move(resolve)) {}

  // The whole file; one that took more than one chunk must match the
  // host's hash of it (FileChunkException changed), unless the host has
  // none to give.
  Task<Bytes> readBytes(std::string hostId, std::int64_t maxBytes, std::string path);
  // The first `length` bytes of a file of `expectedSize` bytes.
  Task<Bytes> readRange(std::string hostId, std::string path, std::int64_t expectedSize, std::int64_t length,
                        TransferCancelTest isCancelled = {}, Progress onProgress = {});
  Task<std::int64_t> probeSize(std::string hostId, std::string path);
  // Whole seconds since the epoch; none for any failure.
  Task<std::optional<std::int64_t>> statMtimeEpoch(std::string hostId, std::string path);
  // Lowercase hex; none for any failure or a host without openssl.
  Task<std::optional<std::string>> sha256(std::string hostId, std::string path);
  // The host file holds `bytes` once this completes; with a hash, only
  // while the file still has it (FileTransferException conflict).
  Task<void> writeBytes(Bytes bytes, std::optional<std::string> expectedSha256, std::string hostId,
                        std::string path);

 private:
  bool writeNeedsLivenessCheck(const std::string& hostId) const;
  template <class T>
  Task<std::optional<T>> answerOf(std::string hostId, std::string command,
                                  std::optional<T> (*parse)(std::string_view), std::string what);

  HandleResolver resolve_;
  std::map<std::string, MonoTime> lastWrite_;
  std::set<std::string> failedWrites_;
};

extern const Provider<EditorFileGateway> editorFileGatewayProvider;

}  // namespace vessa

#pragma once

// The thread that downloads an update and checks it. It talks to the main
// loop only through copied messages, so a large download never blocks the
// window, and `kill` ends its requests at once.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "core/memory/unique_function.h"

namespace vessa {

class EventLoop;

// What the worker needs, all owned by it.
struct LinuxUpdateWorkerStart {
  std::string arch;
  std::string debUrl;
  std::string sumsUrl;
  // Where the detached signature over the checksum file lies.
  std::string signatureUrl;
  // The 32 raw bytes of the Ed25519 key the checksum file must be signed with.
  std::string publicKey;
  // Empty: the system's trusted certificates.
  std::string caFile;
  std::string targetPath;
  // An open, writable descriptor of the target file; the worker closes it.
  int targetFd = -1;
};

struct LinuxUpdateWorkerProgress {
  std::int64_t received = 0;
  std::int64_t total = 0;
  double fraction = 0.0;
};
struct LinuxUpdateWorkerStage {
  std::string stage;
};
struct LinuxUpdateWorkerError {
  std::string message;
};
struct LinuxUpdateWorkerReady {};
// Always the last message.
struct LinuxUpdateWorkerExit {};
// The worker ended by an error it did not expect.
struct LinuxUpdateWorkerCrash {
  std::string error;
  std::string trace;
};
using LinuxUpdateWorkerMessage =
    std::variant<LinuxUpdateWorkerProgress, LinuxUpdateWorkerStage, LinuxUpdateWorkerError, LinuxUpdateWorkerReady,
                 LinuxUpdateWorkerExit, LinuxUpdateWorkerCrash>;

// Main loop only. The loop counts the worker as work off the loop until its
// exit message is handled, so a virtual-clock driver waits for it.
class LinuxUpdateWorker {
 public:
  // Every message reaches `onMessage` on the loop, in order, the exit
  // message last.
  static std::unique_ptr<LinuxUpdateWorker> start(LinuxUpdateWorkerStart start,
                                                  UniqueFunction<void(LinuxUpdateWorkerMessage)> onMessage);
  // Kills the worker if it still runs; its exit message is not delivered then.
  ~LinuxUpdateWorker();
  LinuxUpdateWorker(const LinuxUpdateWorker&) = delete;
  LinuxUpdateWorker& operator=(const LinuxUpdateWorker&) = delete;

  // Aborts its requests and file work; it then sends its exit message.
  void kill();

  struct Shared;

 private:
  explicit LinuxUpdateWorker(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace vessa

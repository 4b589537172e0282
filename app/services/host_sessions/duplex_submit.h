#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/async/stream.h"
#include "core/async/task.h"
#include "domain/host_sessions/duplex_submit.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

// One run of the duplex submit script on a host: frames arrive as the script
// writes them and decisions go back on its input. The caller answers each
// PRE and CHECKPOINT frame, or closes the input; dropping the object closes
// the input too. Output past the script's frames is an error.
class DuplexSubmit {
 public:
  // Opens the script on a duplex exec and hands it the prompt. Fails as the
  // handle's openDuplexExec fails.
  static Task<std::shared_ptr<DuplexSubmit>> start(std::shared_ptr<SshSessionHandle> handle, std::string needle,
                                                   std::string sessionName, std::string text);
  ~DuplexSubmit();

  // The next frame. A FormatError when the output is not one, or ends
  // before one is whole ("Truncated duplex frame").
  Task<DuplexFrame> nextFrame();
  // Returns once the output has ended; a FormatError when anything follows
  // the last frame.
  Task<void> expectEnd();
  void decide(DuplexPreDecision decision);
  void decide(DuplexCheckpointDecision decision);
  // The script then exits with kDuplexInputEnded at its next read.
  void closeInput();
  // The exit status once the script has ended (none when the host sent
  // none).
  Task<std::optional<int>> finish();
  // Ends the channel at once.
  void close();

  const std::string& pasteBuffer() const { return pasteBuffer_; }
  // Names the script for endDuplexSubmitCommand.
  const std::string& pidBuffer() const { return pidBuffer_; }

 private:
  DuplexSubmit(std::shared_ptr<DuplexExecSession> session, const DuplexSubmitScript& script);
  Task<void> readChunk();

  std::shared_ptr<DuplexExecSession> session_;
  DuplexFrameReader reader_;
  StreamIterator<Bytes> output_;
  StreamSubscription errors_;
  std::string pasteBuffer_;
  std::string pidBuffer_;
};

}  // namespace vessa

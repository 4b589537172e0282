#include "services/host_sessions/duplex_submit.h"

#include "core/io/sh_command.h"

namespace vessa {
namespace {

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace

DuplexSubmit::DuplexSubmit(std::shared_ptr<DuplexExecSession> session, const DuplexSubmitScript& script)
    : session_(std::move(session)),
      reader_(script.frameMarker),
      output_(session_->stdoutStream()),
      // What the script says on standard error is of no use to the caller.
      errors_(session_->stderrStream().listen([](const Bytes&) {})),
      pasteBuffer_(script.pasteBuffer),
      pidBuffer_(script.pidBuffer) {}

// A caller that leaves without answering must not leave the script waiting on
// the host for ever: without input it exits and deletes its buffer.
DuplexSubmit::~DuplexSubmit() { session_->stdinSink().close(); }

Task<std::shared_ptr<DuplexSubmit>> DuplexSubmit::start(std::shared_ptr<SshSessionHandle> handle, std::string needle,
                                                        std::string sessionName, std::string text) {
  auto script = submitTextDuplexCommand(sessionName);
  auto session = co_await handle->openDuplexExec(shCommand(script.command));
  std::shared_ptr<DuplexSubmit> submit(new DuplexSubmit(std::move(session), script));
  submit->session_->stdinSink().add(bytesOf(duplexPromptLine(text) + duplexNeedleLine(needle)));
  co_return submit;
}

Task<DuplexFrame> DuplexSubmit::nextFrame() {
  while (true) {
    if (auto frame = reader_.next()) co_return std::move(*frame);
    co_await readChunk();
  }
}

Task<void> DuplexSubmit::expectEnd() {
  while (!reader_.atEnd()) co_await readChunk();
}

Task<void> DuplexSubmit::readChunk() {
  if (!co_await output_.moveNext()) {
    reader_.endOfInput();
    co_return;
  }
  const auto& chunk = output_.current();
  reader_.add(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()));
}

void DuplexSubmit::decide(DuplexPreDecision decision) {
  session_->stdinSink().add(bytesOf(duplexDecisionLine(decision)));
}

void DuplexSubmit::decide(DuplexCheckpointDecision decision) {
  session_->stdinSink().add(bytesOf(duplexDecisionLine(decision)));
}

void DuplexSubmit::closeInput() { session_->stdinSink().close(); }

Task<std::optional<int>> DuplexSubmit::finish() {
  auto done = session_->done();
  co_return co_await done;
}

void DuplexSubmit::close() { session_->close(); }

}  // namespace vessa

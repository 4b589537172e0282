// A peer over the application's QUIC transport and the real native library,
// for the tests and benchmarks that need two processes, on one host or in
// two network namespaces. Commands come on argv; each event is one line on
// stdout, flushed at once, so a caller can react while the peer runs.
//
//   serve [--port N] [--pause-reads]   echo every stream and datagram back
//   dial <ticket> [--timeout ms]       connect, then report path events
//   echo <ticket> <MiB>                one stream, the bytes and their echo
//   datagrams <ticket> <count> <size> [--ping]
//   stall <ticket> <MiB>               write to a peer that does not read
//
// serve and dial stay until stdin closes (or they are killed).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../../transport/iroh_native_interface.h"
#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/base/errors.h"
#include "platform/transport_bridge/native_iroh_bridge.h"
#include "support/iroh_peer/peer_commands.h"

namespace vessa::peer {
namespace {

struct Options {
  std::string command;
  std::vector<std::string> positional;
  int port = 0;
  int timeoutMs = 10000;
  bool pauseReads = false;
  bool leaveAtInputEnd = false;
  bool ping = false;
};

std::optional<Options> parse(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  Options options;
  options.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    const bool hasValue = i + 1 < argc;
    if (word == "--port" && hasValue) {
      options.port = std::atoi(argv[++i]);
    } else if (word == "--timeout" && hasValue) {
      options.timeoutMs = std::atoi(argv[++i]);
    } else if (word == "--pause-reads") {
      options.pauseReads = true;
    } else if (word == "--leave-at-input-end") {
      options.leaveAtInputEnd = true;
    } else if (word == "--ping") {
      options.ping = true;
    } else if (word.rfind("--", 0) == 0) {
      return std::nullopt;
    } else {
      options.positional.push_back(word);
    }
  }
  const std::size_t wanted = options.command == "serve"                                ? 0
                             : options.command == "dial"                               ? 1
                             : options.command == "echo" || options.command == "stall" ? 2
                             : options.command == "datagrams"                          ? 3
                                                                                       : 99;
  if (options.positional.size() != wanted) return std::nullopt;
  return options;
}

Task<int> run(Options options) {
  auto runtime = ensureIrohRuntime();
  co_await runtime;
  const Transport transport = createIrohTransport();
  const std::string& command = options.command;
  const std::vector<std::string>& words = options.positional;
  const auto mebibytes = [&] { return static_cast<std::size_t>(std::stoull(words.at(1))); };
  auto chosen = command == "serve"       ? serve(transport, options.port, options.pauseReads, options.leaveAtInputEnd)
                : command == "dial"      ? dial(transport, words.at(0), options.timeoutMs)
                : command == "echo"      ? echo(transport, words.at(0), mebibytes(), options.timeoutMs)
                : command == "datagrams" ? datagrams(transport, words.at(0), std::stoi(words.at(1)),
                                                     std::stoul(words.at(2)), options.ping, options.timeoutMs)
                                         : stall(transport, words.at(0), mebibytes(), options.timeoutMs);
  co_return co_await std::move(chosen);
}

}  // namespace
}  // namespace vessa::peer

int main(int argc, char** argv) {
  using namespace vessa;
  const auto options = peer::parse(argc, argv);
  if (!options) {
    std::fputs(
        "usage: vessa_iroh_peer serve [--port N] [--pause-reads] [--leave-at-input-end] | dial <ticket> [--timeout ms] |\n"
        "       echo <ticket> <MiB> | datagrams <ticket> <count> <size> [--ping] | stall <ticket> <MiB>\n",
        stderr);
    return 2;
  }
  EventLoop loop(std::make_shared<SystemClock>());
  // The library as built for the program, in its lib/ beside this folder.
  const auto self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  NativeIrohBridge::setSharedLibraryCandidates(
      {(self.parent_path() / "linux_runner" / "lib" / iroh_native::kLibraryFileName).string()});
  auto running = peer::run(*options).start();
  while (!running.isCompleted()) loop.iterate(true);
  int code = 3;
  if (running.hasError()) {
    peer::say("error " + describeError(running.error()));
  } else {
    code = running.value();
  }
  std::fflush(stdout);
  // As the app ends: the library's cleanup at exit closes what is open.
  if (options->leaveAtInputEnd) std::exit(code);
  // Handles still held by pending replies would be released into a library
  // that is shutting down; the kernel closes the sockets.
  std::_Exit(code);
}

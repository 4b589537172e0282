// The local backend: serves the account API on loopback until SIGTERM or
// SIGINT.
#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "backend/backend_config.h"
#include "backend/http_server.h"
#include "core/async/clock.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/io/file_io.h"
#include "core/base/log.h"

namespace {

// Written whole under another name, then renamed: a reader never sees half.
// Owner-only, since it holds the publishable key; the partial file is made
// anew so a stale one cannot lend it wider permissions.
bool writeReadyFile(const std::filesystem::path& file, const std::string& text) {
  const std::string partial = file.string() + ".partial";
  ::unlink(partial.c_str());
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = vessa::writeAllToFd(fd, text);
  ::close(fd);
  std::error_code renameError;
  if (written) std::filesystem::rename(partial, file, renameError);
  return written && !renameError;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vessa;
  std::vector<std::string> args(argv + 1, argv + argc);
  backend::BackendConfig config;
  try {
    config = backend::loadBackendConfig(args);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vessa-backend: %s\n", error.what());
    return 2;
  }
  EventLoop loop(std::make_shared<SystemClock>());
  std::unique_ptr<backend::HttpServer> server;
  try {
    server = std::make_unique<backend::HttpServer>(config);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vessa-backend: %s\n", error.what());
    return 1;
  }
  logLine("backend: listening on " + server->directUrl() + ", proxy route " + server->proxyUrl() + ", data in " +
          config.dataDir.string());
  if (config.readyFile && !writeReadyFile(*config.readyFile, server->directUrl() + "\n" + server->proxyUrl() + "\n" +
                                                                  config.publishableKey + "\n")) {
    std::fprintf(stderr, "vessa-backend: cannot write %s\n", config.readyFile->c_str());
    return 1;
  }

  bool running = true;
  const auto stop = +[](gpointer data) -> gboolean {
    *static_cast<bool*>(data) = false;
    return G_SOURCE_CONTINUE;
  };
  g_unix_signal_add(SIGTERM, stop, &running);
  g_unix_signal_add(SIGINT, stop, &running);
  while (running) loop.iterate(true);
  logLine("backend: stopped");
  return 0;
}

// The local backend: serves the account API on loopback until SIGTERM or
// SIGINT.
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>

#include "backend/backend_config.h"
#include "backend/http_server.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/event_loop.h"
#include "core/log.h"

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
  if (config.readyFile) {
    // Written whole under another name, then renamed: a reader never sees half.
    const auto partial = config.readyFile->string() + ".partial";
    std::ofstream(partial) << server->directUrl() << "\n" << server->proxyUrl() << "\n" << config.publishableKey << "\n";
    std::filesystem::rename(partial, *config.readyFile);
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

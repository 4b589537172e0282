#include "platform/transport_bridge/main_loop_ports.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/async/event_loop.h"

namespace vessa {

struct MainLoopPorts::State {
  struct Entry {
    EventLoop* loop;
    std::shared_ptr<Handler> handler;
  };
  std::atomic<int64_t> next{1};
  mutable std::mutex mutex;
  std::map<int64_t, Entry> ports;
};

MainLoopPorts& MainLoopPorts::instance() {
  static auto* ports = new MainLoopPorts();  // outlives late posts at exit
  return *ports;
}

MainLoopPorts::State& MainLoopPorts::state() const {
  static auto* state = new State();
  return *state;
}

int64_t MainLoopPorts::open(Handler handler) {
  State& self = state();
  const int64_t port = self.next.fetch_add(1);
  std::lock_guard guard(self.mutex);
  self.ports[port] = State::Entry{&EventLoop::current(), std::make_shared<Handler>(std::move(handler))};
  return port;
}

int64_t MainLoopPorts::openOneShot(Handler handler) {
  auto port = std::make_shared<int64_t>(0);
  *port = open([this, port, handler = std::move(handler)](std::string_view message) {
    close(*port);
    handler(message);
  });
  return *port;
}

void MainLoopPorts::close(int64_t port) {
  State& self = state();
  std::lock_guard guard(self.mutex);
  self.ports.erase(port);
}

bool MainLoopPorts::isOpen(int64_t port) const {
  State& self = state();
  std::lock_guard guard(self.mutex);
  return self.ports.count(port) != 0;
}

bool MainLoopPorts::post(int64_t port, const uint8_t* message, std::size_t length) {
  State& self = state();
  EventLoop* loop = nullptr;
  {
    std::lock_guard guard(self.mutex);
    auto it = self.ports.find(port);
    if (it == self.ports.end()) return false;
    loop = it->second.loop;
  }
  std::string bytes(reinterpret_cast<const char*>(message), length);
  loop->postFromAnyThread([this, port, bytes = std::move(bytes)] { deliver(port, bytes); });
  return true;
}

bool MainLoopPorts::postToPort(int64_t port, const uint8_t* message, std::size_t length) {
  return instance().post(port, message, length);
}

void MainLoopPorts::deliver(int64_t port, std::string_view message) {
  std::shared_ptr<Handler> handler;
  {
    State& self = state();
    std::lock_guard guard(self.mutex);
    auto it = self.ports.find(port);
    if (it == self.ports.end()) return;  // closed while the message was on its way
    handler = it->second.handler;
  }
  (*handler)(message);
}

namespace {

std::mutex& cleanupMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}
std::function<void()>*& cleanupSlot() {
  static std::function<void()>* slot = nullptr;
  return slot;
}

void runCleanupAtExit() {
  std::function<void()>* cleanup = nullptr;
  {
    std::lock_guard guard(cleanupMutex());
    cleanup = cleanupSlot();
  }
  if (cleanup && *cleanup) (*cleanup)();
}

}  // namespace

bool NativeShutdownCleanup::registerOnce(std::function<void()> cleanup) {
  std::lock_guard guard(cleanupMutex());
  if (cleanupSlot()) return false;
  cleanupSlot() = new std::function<void()>(std::move(cleanup));  // kept until the process ends
  std::atexit(runCleanupAtExit);
  return true;
}

bool NativeShutdownCleanup::isRegistered() {
  std::lock_guard guard(cleanupMutex());
  return cleanupSlot() != nullptr;
}

}  // namespace vessa

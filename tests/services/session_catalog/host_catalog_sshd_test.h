#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "database/session_catalog/host_session_catalog_store.h"
#include "services/session_catalog/host_session_catalog_client.h"
#include "services/session_catalog/host_session_catalog_server.h"
#include "support/real_time_run.h"
#include "support/sshd_session.h"

namespace vessa::test {

inline std::vector<std::string> idsOf(const std::vector<SessionCatalogEntry>& entries) {
  std::vector<std::string> ids;
  for (const auto& each : entries) ids.push_back(each.ref.id);
  return ids;
}

// A host's catalog store and its server (not yet started) beside a private
// sshd whose sessions have the server's home, so a device reaches the server
// through that sshd's forward.
class HostCatalogSshdTest : public SshdSessionTest {
 protected:
  void SetUp() override {
    SshdSessionTest::SetUp();
    if (IsSkipped()) return;
    store_ = HostSessionCatalogStore::open(dir_ / "host" / "session-catalog-v2.sqlite3",
                                           dir_ / "host" / "session-catalog-v1.sqlite3");
    server_ = std::make_unique<HostSessionCatalogServer>(*store_, endpointPath());
  }

  void TearDown() override {
    if (server_) awaitReal(server_->dispose());
    server_.reset();
    SshdSessionTest::TearDown();
  }

  std::filesystem::path endpointPath() const {
    return sshd_->home() / ".vessalink" / "session-catalog-endpoint-v1.json";
  }

  // Real time, the virtual clock following: the host answers in its own time.
  template <class T>
  T awaitReal(Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto future = std::move(task).start();
    if (!runUntilRealTime(loop(), clock(), [&] { return future.isCompleted(); }, limit)) {
      throw StateError("the call did not end in real time");
    }
    return future.value();
  }

  std::unique_ptr<HostSessionCatalogStore> store_;
  std::unique_ptr<HostSessionCatalogServer> server_;
  // What the test's device has learnt of the host's endpoint; nothing
  // outlives the test.
  std::shared_ptr<HostCatalogEndpoints> endpoints_ = std::make_shared<HostCatalogEndpoints>();
};

}  // namespace vessa::test

#pragma once

// The host side of the project's files over this computer's local handle
// and over the sshd fixture: a home folder of the test's own, shims first on
// the script's PATH, and a preview of a file written there.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/io/shell_quote.h"
#include "services/files/project_file_service.h"
#include "services/local_host/local_pty_connector.h"
#include "services/ssh/ssh_handle.h"
#include "support/file_helpers.h"
#include "support/host_script_harness.h"
#include "support/local_agent_home.h"
#include "support/loop_test.h"
#include "support/sshd_session.h"
#include "support/temp_dir.h"

namespace vessa::test {

namespace fs = std::filesystem;

enum class Route { local, sshd };

// Runs every command as the user nobody when the tests run as root, so
// that file modes bind as they do for a host's own user.
class UnprivilegedHandle final : public SshHandle {
 public:
  explicit UnprivilegedHandle(std::shared_ptr<SshHandle> inner) : inner_(std::move(inner)) {}
  SshHandleKind kind() const override { return inner_->kind(); }
  Future<void> done() const override { return inner_->done(); }
  void close() override { inner_->close(); }
  Task<std::string> run(std::string command) override { return inner_->run(dropped(command)); }
  Task<RunWithInputResult> runWithInput(std::string command, std::string input) override {
    return inner_->runWithInput(dropped(command), std::move(input));
  }
  Task<std::shared_ptr<ExecStream>> openExecStream(std::string command) override {
    return inner_->openExecStream(dropped(command));
  }
  Task<std::shared_ptr<TerminalChannel>> openPtyExec(std::string command, TerminalSize size) override {
    return inner_->openPtyExec(dropped(command), size);
  }
  Task<std::shared_ptr<UploadSink>> openUploadSink(std::string command) override {
    return inner_->openUploadSink(dropped(command));
  }
  Task<std::shared_ptr<ForwardChannel>> forward(std::string host, int port) override {
    return inner_->forward(std::move(host), port);
  }

 private:
  static std::string dropped(const std::string& command) {
    if (::geteuid() != 0) return command;
    return test::findHostTool("setpriv").string() + " --reuid=65534 --regid=65534 --clear-groups sh -c " +
           shellQuote(command);
  }
  std::shared_ptr<SshHandle> inner_;
};

// The listing and create commands over this computer's local handle and over
// the sshd fixture, with the same HOME either way. Its PATH reaches the
// shims the script's PATH prefix puts first: ~/.vessalink/bin.
class ProjectDirectoryOnHostTest : public test::LoopTest, public ::testing::WithParamInterface<Route> {
 protected:
  void SetUp() override {
    home_ = dir_.path() / "home";
    fs::create_directories(home_);
    if (GetParam() == Route::local) {
      localHome_.emplace(home_);
      handle_ = openLocalHandle();
      return;
    }
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    sshd_ = std::make_unique<test::SshdFixture>(test::SshdOptions{.sessionHome = home_});
    handle_ = run(test::connectToSshd(*sshd_, dir_.path()));
  }
  void TearDown() override {
    if (handle_) handle_->close();
    handle_.reset();
    sshd_.reset();
  }

  ProjectDirectoryListing list(const std::string& path, bool hidden = false,
                               std::int64_t limit = kDefaultProjectDirectoryLimit) {
    return run(ProjectFileService::listDirectory(handle_, path, hidden, limit));
  }
  fs::path folder(const std::string& name) {
    const auto path = home_ / name;
    fs::create_directories(path);
    return path;
  }
  static void touch(const fs::path& path, long long seconds) {
    std::ofstream(path) << "x";
    test::FakeAgentHost::setModificationTime(path, seconds);
  }
  // A tool first on the script's PATH.
  void shim(const std::string& name, const std::string& body) {
    const auto bin = home_ / ".vessalink/bin";
    fs::create_directories(bin);
    std::ofstream(bin / name) << "#!/bin/sh\n" << body;
    fs::permissions(bin / name, fs::perms(0755));
  }
  // For cases that need the host user's file modes to bind.
  bool dropRoot() {
    if (::geteuid() == 0 && test::findHostTool("setpriv").empty()) return false;
    for (auto path = home_; path != dir_.path().parent_path(); path = path.parent_path()) {
      fs::permissions(path, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    }
    handle_ = std::make_shared<UnprivilegedHandle>(handle_);
    return true;
  }

  static std::vector<std::string> names(const ProjectDirectoryListing& listing) {
    std::vector<std::string> found;
    for (const auto& entry : listing.entries) found.push_back(entry.name);
    std::sort(found.begin(), found.end());
    return found;
  }
  static const ProjectFileEntry* find(const ProjectDirectoryListing& listing, const std::string& name) {
    for (const auto& entry : listing.entries) {
      if (entry.name == name) return &entry;
    }
    return nullptr;
  }

  test::TempDir dir_;
  fs::path home_;
  std::optional<test::LocalAgentHome> localHome_;
  std::unique_ptr<test::SshdFixture> sshd_;
  std::shared_ptr<SshHandle> handle_;
};

class FilePreviewOnHostTest : public ProjectDirectoryOnHostTest {
 protected:
  FilePreview preview(const std::string& name, const std::string& content, std::int64_t headBytes,
                      std::optional<std::int64_t> textHead = std::nullopt) {
    const auto path = home_ / "preview" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return run(ProjectFileService::readFilePreview(handle_, name, path.string(), headBytes, textHead));
  }
};
inline std::string hostRouteName(const ::testing::TestParamInfo<Route>& info) {
  return info.param == Route::local ? "local" : "sshd";
}

}  // namespace vessa::test

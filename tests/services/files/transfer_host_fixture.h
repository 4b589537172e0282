#pragma once

// Hosts for the transfer service's tests: this computer through the local
// handle and a private sshd, both with a home of the test's own, and an sshd
// whose PATH is a directory of chosen tools, so a test can take one away.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/text/base64.h"
#include "domain/files/file_transfer_errors.h"
#include "services/local_host/local_login_environment.h"
#include "services/local_host/local_pty_connector.h"
#include "services/ssh/ssh_handle.h"
#include "support/command_script.h"
#include "support/file_helpers.h"
#include "support/loop_test.h"
#include "support/sshd_session.h"
#include "support/temp_dir.h"

namespace vessa::test {

enum class TransferRoute { local, sshd };

inline std::string transferRouteName(const ::testing::TestParamInfo<TransferRoute>& info) {
  return info.param == TransferRoute::local ? "local" : "sshd";
}

inline auto transferRoutes() { return ::testing::Values(TransferRoute::local, TransferRoute::sshd); }

// Every program the transfer scripts and the shell wrapper run.
inline const std::vector<std::string>& transferTools() {
  static const std::vector<std::string> tools = {"sh",  "base64", "cat",   "mkdir", "rm",    "rmdir", "mv",
                                                 "wc",  "tr",     "tail",  "head",  "dd",    "openssl",
                                                 "ls",  "find",   "awk",   "stat",  "chmod", "env",   "sleep"};
  return tools;
}

// A directory of links to the transfer tools but `hidden`, plus the given
// scripts (name to body, run by /bin/sh): the PATH of a host without them.
inline std::filesystem::path makeToolShim(const std::filesystem::path& directory, const std::set<std::string>& hidden,
                                          const std::map<std::string, std::string>& scripts = {}) {
  namespace fs = std::filesystem;
  fs::create_directories(directory);
  for (const std::string& tool : transferTools()) {
    if (hidden.contains(tool) || scripts.contains(tool)) continue;
    for (const char* folder : {"/usr/bin", "/bin"}) {
      const fs::path real = fs::path(folder) / tool;
      if (fs::exists(real)) {
        fs::create_symlink(real, directory / tool);
        break;
      }
    }
  }
  for (const auto& [name, body] : scripts) {
    std::ofstream(directory / name) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(directory / name, fs::perms(0755));
  }
  return directory;
}

// Sets HOME for this process, and so for the local handle's login
// environment, until destroyed.
class HomeOverride {
 public:
  explicit HomeOverride(const std::filesystem::path& home) {
    if (const char* old = std::getenv("HOME")) saved_ = old;
    ::setenv("HOME", home.c_str(), 1);
    LocalLoginEnvironment::shared().forget();
  }
  ~HomeOverride() {
    if (saved_) {
      ::setenv("HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    LocalLoginEnvironment::shared().forget();
  }
  HomeOverride(const HomeOverride&) = delete;
  HomeOverride& operator=(const HomeOverride&) = delete;

 private:
  std::optional<std::string> saved_;
};

// One test body over both routes; `home()` is HOME of the host's commands
// either way, and `scratch()` a folder outside it.
class TransferHostTest : public LoopTest, public ::testing::WithParamInterface<TransferRoute> {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home());
    if (GetParam() == TransferRoute::local) {
      homeOverride_ = std::make_unique<HomeOverride>(home());
      handle_ = openLocalHandle();
      return;
    }
    if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    sshd_ = std::make_unique<SshdFixture>(SshdOptions{.sessionHome = home()});
    handle_ = run(connectToSshd(*sshd_, keys_.path()));
  }
  void TearDown() override {
    if (handle_) handle_->close();
    if (shimHandle_) shimHandle_->close();
  }

  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path scratch() const { return root_.path(); }

  // A handle to an sshd whose PATH is `shim` (makeToolShim), same home.
  std::shared_ptr<SshHandle> shimmedHandle(const std::filesystem::path& shim) {
    shimSshd_ = std::make_unique<SshdFixture>(SshdOptions{.sessionHome = home(), .path = shim.string()});
    shimHandle_ = run(connectToSshd(*shimSshd_, keys_ / "shim"));
    return shimHandle_;
  }

  // The mode a new file gets under the host's umask.
  mode_t umaskFileMode() {
    const std::string mask = run(handle_->run("umask"));
    return static_cast<mode_t>(0666 & ~std::stoi(mask, nullptr, 8));
  }

  TempDir root_;
  TempDir keys_;
  std::unique_ptr<HomeOverride> homeOverride_;
  std::unique_ptr<SshdFixture> sshd_;
  std::unique_ptr<SshdFixture> shimSshd_;
  std::shared_ptr<SshHandle> handle_;
  std::shared_ptr<SshHandle> shimHandle_;
};

// A copy of what a transfer failure says: the error itself goes with the
// exception_ptr that holds it.
struct TransferFailure {
  std::optional<FileTransferErrorKind> kind;
  std::string message;
};

inline TransferFailure transferFailureOf(const std::exception_ptr& error) {
  const auto* transfer = errorAs<FileTransferException>(error);
  EXPECT_NE(transfer, nullptr) << describeError(error);
  if (!transfer) return {};
  return {transfer->transferKind(), transfer->message()};
}

inline Bytes patternBytes(std::size_t size, unsigned seed = 1) {
  Bytes bytes(size);
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

inline void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes readBytes(const std::filesystem::path& path) {
  const std::string text = readWholeFile(path);
  return Bytes(text.begin(), text.end());
}

// Entries of the folder whose names hold `part`: what a transfer left.
inline std::vector<std::string> entriesContaining(const std::filesystem::path& folder, const std::string& part) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(part) != std::string::npos) found.push_back(name);
  }
  return found;
}

}  // namespace vessa::test

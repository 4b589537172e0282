#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/file_helpers.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"

namespace vessa::test {

// A `pkexec` first on PATH for as long as it lives, standing in for the
// desktop's polkit dialog: it writes its arguments to `calls` and exits
// with the status the test chose (0 is a verified user, 126 a dismissed
// dialog). `remove()` leaves PATH without any pkexec.
class PkexecStandIn {
 public:
  explicit PkexecStandIn(int status = 0) {
    const auto script = directory_.path() / "pkexec";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << calls().string() << "'\nexit $(cat '"
                          << (directory_.path() / "status").string() << "')\n";
    ::chmod(script.c_str(), 0700);
    answer(status);
    const char* path = std::getenv("PATH");
    environment_.set("PATH", directory_.path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  }
  void answer(int status) { std::ofstream(directory_.path() / "status") << status << "\n"; }
  // Only this folder on PATH, and no pkexec in it.
  void remove() {
    std::filesystem::remove(directory_.path() / "pkexec");
    environment_.set("PATH", directory_.path().string());
  }
  std::filesystem::path calls() const { return directory_.path() / "calls"; }
  std::string callsMade() const { return readWholeFile(calls()); }

 private:
  TempDir directory_;
  ScopedEnvironment environment_;
};

}  // namespace vessa::test

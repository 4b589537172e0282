#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/file_helpers.h"
#include "support/temp_dir.h"

namespace vessa::test {

// A program standing in for the desktop's polkit dialog, at a path of its
// own that the test hands to the gate: it writes its arguments to `calls`
// and exits with the status the test chose (0 is a verified user, 126 a
// dismissed dialog). `remove()` leaves no program at that path.
class PkexecStandIn {
 public:
  explicit PkexecStandIn(int status = 0) {
    std::ofstream(program()) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << calls().string() << "'\nexit $(cat '"
                             << (directory_.path() / "status").string() << "')\n";
    ::chmod(program().c_str(), 0700);
    answer(status);
  }
  void answer(int status) { std::ofstream(directory_.path() / "status") << status << "\n"; }
  void remove() { std::filesystem::remove(program()); }
  std::string program() const { return (directory_.path() / "pkexec").string(); }
  std::filesystem::path calls() const { return directory_.path() / "calls"; }
  std::string callsMade() const { return readWholeFile(calls()); }

 private:
  TempDir directory_;
};

}  // namespace vessa::test

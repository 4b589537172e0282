#pragma once

// Runs host scripts the way a host would, but on this computer: under dash
// or `bash --posix`, with HOME at a fake agent home and PATH limited to a
// directory of chosen tools, so a test can take a tool away and see the
// fallback. Plain std and POSIX only, so the benchmarks can use it too.

#include <filesystem>
#include <string>
#include <vector>

namespace vessa::test {

enum class HostShell { dash, bashPosix };

struct HostScriptResult {
  int exitCode = 0;
  std::string output;
};

// The text with quotes and backslashes escaped, to sit inside a JSON string.
std::string jsonEscaped(const std::string& text);

// Where this computer keeps a tool; empty when it has none.
std::filesystem::path findHostTool(const std::string& name);

// The usual tools a discovery script may call.
const std::vector<std::string>& defaultHostTools();
// The usual tools and `extra`.
std::vector<std::string> defaultHostToolsWith(const std::vector<std::string>& extra);

// A shell, with or without one optional tool: cases of script tests.
struct HostToolCase {
  HostShell shell = HostShell::dash;
  bool withTool = false;
};
// "dash_python3", "bashPosix_without": test name suffixes.
std::string hostToolCaseName(const HostToolCase& hostCase, const std::string& tool);

// A fake host: a home directory and a tool directory of links to the real
// tools. Files are written under the home with explicit modification times.
class FakeAgentHost {
 public:
  // `root` must exist and is not removed here (tests give a TempDir).
  FakeAgentHost(std::filesystem::path root, const std::vector<std::string>& tools = defaultHostTools());

  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& toolDir() const { return tools_; }
  void removeTool(const std::string& name);
  // find as hosts without GNU findutils have it: no -printf, -fprintf,
  // -xtype, -quit or -files0-from.
  void useFindWithoutGnuExtensions();

  // Writes `content` to home()/relative (directories made) with the given
  // modification time in epoch seconds; returns the absolute path.
  std::filesystem::path writeFile(const std::filesystem::path& relative, const std::string& content,
                                  long long mtimeSeconds);
  static void setModificationTime(const std::filesystem::path& path, long long mtimeSeconds);

  // Runs `script` as `sh -c` would, with HOME, PATH and LC_ALL set and
  // nothing else inherited; standard error is discarded.
  HostScriptResult run(HostShell shell, const std::string& script) const;
  // As run, but as the user nobody when this process is root, so that file
  // modes bind; the host's root is then opened to others for reading.
  // Needs setpriv when root (see findHostTool).
  HostScriptResult runUnprivileged(HostShell shell, const std::string& script) const;

 private:
  std::vector<std::string> environment() const;

  std::filesystem::path home_;
  std::filesystem::path tools_;
};

// Counts the processes a script starts: runs it under strace -f when that
// is installed; -1 when it is not.
int countProcessStarts(const FakeAgentHost& host, HostShell shell, const std::string& script);

}  // namespace vessa::test

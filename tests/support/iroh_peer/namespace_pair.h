#pragma once

// Two network namespaces joined by one veth pair, so two peers talk over a
// real link the test may thin or cut with nftables, without touching the
// machine's own network. Root only; the namespaces go when the pair does.

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vessa::peer {

// The command's exit code and its output (stderr included).
inline std::pair<int, std::string> runShell(const std::string& command) {
  std::string output;
  // Braced, so a here-document in the command still ends on its own line.
  FILE* pipe = popen(("{ " + command + "\n} 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, "popen failed"};
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

class NamespacePair {
 public:
  // Why namespaces cannot be made here, or none when they can.
  static std::optional<std::string> unavailable() {
    if (geteuid() != 0) return "network namespaces need root";
    if (runShell("command -v ip").first != 0) return "ip is not installed";
    if (runShell("command -v nft").first != 0) return "nft is not installed";
    return std::nullopt;
  }

  // Throws std::runtime_error, after removing what it made, when the link
  // cannot be built.
  NamespacePair() {
    static int made = 0;
    // Names stay short and apart from other runs: the pid and a count.
    const std::string stem = "vip" + std::to_string(getpid()) + "n" + std::to_string(made++);
    names_ = {stem + "a", stem + "b"};
    try {
      for (const std::string& name : names_) {
        must("ip netns add " + name);
        created_.push_back(name);
        must("ip -n " + name + " link set lo up");
      }
      must("ip -n " + names_[0] + " link add eth0 type veth peer name eth0 netns " + names_[1]);
      for (int side = 0; side < 2; ++side) {
        must("ip -n " + names_[side] + " address add " + address(side) + "/24 dev eth0");
        must("ip -n " + names_[side] + " link set eth0 up");
      }
    } catch (...) {
      removeAll();
      throw;
    }
  }
  NamespacePair(const NamespacePair&) = delete;
  NamespacePair& operator=(const NamespacePair&) = delete;
  ~NamespacePair() { removeAll(); }

  // Side 0 ("a") and side 1 ("b").
  const std::string& name(int side) const { return names_.at(side); }
  static std::string address(int side) { return side == 0 ? "10.79.0.1" : "10.79.0.2"; }

  // The command as run inside a side's namespace.
  std::vector<std::string> inside(int side, std::vector<std::string> argv) const {
    std::vector<std::string> wrapped{"ip", "netns", "exec", name(side)};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
  }

  // nftables statements applied to every packet in and out of a side, in a
  // table of this pair's own that replaces the previous one.
  void filter(int side, const std::string& statement) {
    runShell("ip netns exec " + name(side) + " nft delete table inet peer_path");
    must("ip netns exec " + name(side) + " nft -f - <<'EOF'\n" + "table inet peer_path {\n" +
         "  chain incoming { type filter hook input priority 0; " + statement + "; }\n" +
         "  chain outgoing { type filter hook output priority 0; " + statement + "; }\n" + "}\nEOF");
  }

  // While it lives, sockets this thread makes belong to the side's namespace;
  // a socket keeps its namespace after the thread goes back.
  class Inside {
   public:
    Inside(const NamespacePair& pair, int side) {
      home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
      const int target = open(("/run/netns/" + pair.name(side)).c_str(), O_RDONLY | O_CLOEXEC);
      const bool entered = home_ >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
      if (target >= 0) close(target);
      if (!entered) throw std::runtime_error("could not enter namespace " + pair.name(side));
    }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;
    ~Inside() {
      if (setns(home_, CLONE_NEWNET) != 0) std::abort();  // a thread left in the wrong namespace misleads all after
      close(home_);
    }

   private:
    int home_ = -1;
  };

 private:
  static void must(const std::string& command) {
    const auto [code, output] = runShell(command);
    if (code != 0) throw std::runtime_error(command + ": " + output);
  }
  void removeAll() {
    for (const std::string& name : created_) runShell("ip netns delete " + name);
    created_.clear();
  }

  std::vector<std::string> names_;
  std::vector<std::string> created_;
};

}  // namespace vessa::peer

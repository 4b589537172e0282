// The reference Yjs replica (tests/crdt/yjs_peer) in a node process, spoken
// to in JSON lines.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "test_paths.h"

namespace vessa::test::crdt {

inline std::string toHex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

inline std::string fromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

class YjsPeer {
 public:
  static std::string folder() { return VESSA_TESTS_DIR + "/crdt/yjs_peer"; }
  static bool available() {
    return std::filesystem::exists(folder() + "/node_modules/yjs/package.json") &&
           std::filesystem::exists(folder() + "/node_modules/y-protocols/package.json") && std::system("command -v node >/dev/null") == 0;
  }

  // `script` is one of the folder's peers: peer.js, a bare replica, or
  // collab_peer.js, a device on the sync service.
  explicit YjsPeer(const std::string& script = "peer.js") {
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      close(toChild[1]);
      close(fromChild[0]);
      const std::string path = folder() + "/" + script;
      execlp("node", "node", path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    in_ = fdopen(toChild[1], "w");
    out_ = fdopen(fromChild[0], "r");
  }
  ~YjsPeer() {
    std::fclose(in_);
    std::fclose(out_);
    int status;
    waitpid(pid_, &status, 0);
  }
  YjsPeer(const YjsPeer&) = delete;
  YjsPeer& operator=(const YjsPeer&) = delete;

  nlohmann::json request(nlohmann::json r) {
    const std::string line = r.dump() + "\n";
    std::fputs(line.c_str(), in_);
    std::fflush(in_);
    std::string reply;
    int c;
    while ((c = std::fgetc(out_)) != EOF && c != '\n') reply.push_back(static_cast<char>(c));
    if (reply.empty()) throw std::runtime_error("the node peer ended");
    auto j = nlohmann::json::parse(reply);
    if (!j["ok"].get<bool>()) throw std::runtime_error("peer: " + j["error"].get<std::string>());
    return j["value"];
  }

 private:
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

// One document of the peer, with the same calls as NativeDoc.
class PeerDoc {
 public:
  PeerDoc(YjsPeer& peer, int id, std::optional<uint64_t> client = std::nullopt) : peer_(peer), id_(id) {
    nlohmann::json r = {{"op", "create"}, {"doc", id}};
    if (client) r["client"] = *client;
    peer_.request(r);
  }
  std::string text() { return peer_.request({{"op", "text"}, {"doc", id_}}).get<std::string>(); }
  void insert(uint32_t index, const std::string& text, const std::string& origin = "seed") {
    peer_.request({{"op", "insert"}, {"doc", id_}, {"index", index}, {"text", text}, {"origin", origin}});
  }
  void remove(uint32_t index, uint32_t length, const std::string& origin = "seed") {
    peer_.request({{"op", "remove"}, {"doc", id_}, {"index", index}, {"length", length}, {"origin", origin}});
  }
  void replace(uint32_t index, uint32_t length, const std::string& text) {
    peer_.request({{"op", "replace"}, {"doc", id_}, {"index", index}, {"length", length}, {"text", text}, {"origin", "local"}});
  }
  void apply(const std::string& update) { peer_.request({{"op", "apply"}, {"doc", id_}, {"update", toHex(update)}}); }
  std::string stateVector() { return fromHex(peer_.request({{"op", "stateVector"}, {"doc", id_}}).get<std::string>()); }
  std::string diff(const std::string& sv) {
    return fromHex(peer_.request({{"op", "diff"}, {"doc", id_}, {"stateVector", toHex(sv)}}).get<std::string>());
  }
  std::vector<std::string> takeLocal() {
    std::vector<std::string> out;
    for (const auto& h : peer_.request({{"op", "takeLocal"}, {"doc", id_}})) out.push_back(fromHex(h.get<std::string>()));
    return out;
  }
  std::string relative(uint32_t index) {
    return fromHex(peer_.request({{"op", "relative"}, {"doc", id_}, {"index", index}}).get<std::string>());
  }
  std::optional<uint32_t> resolve(const std::string& position) {
    auto v = peer_.request({{"op", "resolve"}, {"doc", id_}, {"position", toHex(position)}});
    if (v.is_null()) return std::nullopt;
    return v.get<uint32_t>();
  }
  bool undo() { return peer_.request({{"op", "undo"}, {"doc", id_}}).get<bool>(); }
  bool redo() { return peer_.request({{"op", "redo"}, {"doc", id_}}).get<bool>(); }
  void stopCapturing() { peer_.request({{"op", "stop"}, {"doc", id_}}); }
  std::string merge(const std::vector<std::string>& updates) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& u : updates) list.push_back(toHex(u));
    return fromHex(peer_.request({{"op", "merge"}, {"updates", list}}).get<std::string>());
  }

 private:
  YjsPeer& peer_;
  int id_;
};

}  // namespace vessa::test::crdt

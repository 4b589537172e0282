#pragma once

// The speech function's socket on 127.0.0.1, in this process: it keeps the
// upgrade's credentials and every frame, and answers as scripted, including
// as a service that goes quiet after the finish.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

typedef struct _SoupServer SoupServer;
typedef struct _SoupWebsocketConnection SoupWebsocketConnection;

namespace vessa::test {

struct SpeechScript {
  // One running text per append, as "text" with an empty "stash", while they last.
  std::vector<std::string> partials;
  // Answered to each commit; none answers nothing.
  std::optional<std::string> transcript;
  // session.finished after session.finish; false stays silent.
  bool answersFinish = true;
};

class SpeechStandIn {
 public:
  explicit SpeechStandIn(SpeechScript script = {});
  ~SpeechStandIn();
  SpeechStandIn(const SpeechStandIn&) = delete;
  SpeechStandIn& operator=(const SpeechStandIn&) = delete;

  // The backend base address whose speech socket this is.
  std::string base() const;
  const std::vector<nlohmann::ordered_json>& frames() const { return frames_; }
  // The frames' types, in order.
  std::vector<std::string> types() const;
  std::size_t countOf(const std::string& type) const;
  // A header of the last upgrade request, empty when absent.
  std::string header(const std::string& name) const;
  std::size_t connections() const { return connections_.size(); }
  // Sockets that the client closed or that ended.
  std::size_t closedConnections() const;
  // A frame to every open socket.
  void send(const nlohmann::ordered_json& frame);

 private:
  static void onSocket(SoupServer*, void* message, const char*, SoupWebsocketConnection* connection, void* data);
  static void onMessage(SoupWebsocketConnection* connection, int type, void* bytes, void* data);

  SpeechScript script_;
  std::size_t nextPartial_ = 0;
  SoupServer* server_ = nullptr;
  int port_ = 0;
  std::vector<SoupWebsocketConnection*> connections_;
  std::map<std::string, std::string> headers_;
  std::vector<nlohmann::ordered_json> frames_;
};

}  // namespace vessa::test

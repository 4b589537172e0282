#include "domain/vessa_crdt/awareness.h"

#include "core/base/errors.h"
#include "core/text/base64.h"
#include "core/text/utf16.h"

namespace vessa {

std::optional<std::uint64_t> Awareness::clockOf(std::uint64_t client) const {
  const auto found = clocks_.find(client);
  if (found == clocks_.end()) return std::nullopt;
  return found->second;
}

void Awareness::setLocalState(AwarenessState state, MonoTime now) {
  states_[clientId_] = std::move(state);
  clocks_[clientId_] = clockOf(clientId_).value_or(0) + 1;
  lastSeen_[clientId_] = now;
  notifyListeners();
}

Bytes Awareness::encodeUpdate(const std::vector<std::uint64_t>& clients) const {
  YProtocolWriter writer;
  writer.writeVarUint(static_cast<std::int64_t>(clients.size()));
  for (const std::uint64_t client : clients) {
    writer.writeVarUint(static_cast<std::int64_t>(client));
    writer.writeVarUint(static_cast<std::int64_t>(clockOf(client).value_or(0)));
    const auto state = states_.find(client);
    const std::string text = state == states_.end() ? std::string("null") : state->second.dump();
    writer.writeBytes(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  return writer.takeBytes();
}

void Awareness::applyUpdate(ByteView body, MonoTime now) {
  YProtocolReader reader(body);
  const std::uint64_t count = reader.readVarUint();
  bool changed = false;
  for (std::uint64_t entry = 0; entry < count; ++entry) {
    const std::uint64_t client = reader.readVarUint();
    const std::uint64_t clock = reader.readVarUint();
    const ByteView text = reader.readBytes();
    AwarenessState state;
    try {
      state = AwarenessState::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& error) {
      throw FormatError(error.what());
    }
    if (!state.is_object() && !state.is_null()) throw FormatError("Awareness state must be a JSON object or null");
    const std::uint64_t current = clockOf(client).value_or(0);
    const bool held = states_.contains(client);
    if (!(clock > current || (clock == current && state.is_null() && held))) continue;
    std::uint64_t recorded = clock;
    if (client == clientId_ && state.is_null() && held) {
      // Another replica cannot take this one's state away: it answers
      // with a newer clock instead.
      recorded = clock + 1;
    } else if (state.is_null()) {
      states_.erase(client);
    } else {
      states_[client] = std::move(state);
    }
    clocks_[client] = recorded;
    lastSeen_[client] = now;
    changed = true;
  }
  if (!reader.atEnd()) throw FormatError("Trailing protocol bytes");
  if (changed) notifyListeners();
}

void Awareness::sweep(MonoTime now) {
  bool removed = false;
  for (auto state = states_.begin(); state != states_.end();) {
    const auto seen = lastSeen_.find(state->first);
    const MonoTime last = seen == lastSeen_.end() ? now : seen->second;
    if (now - last >= std::chrono::seconds(30)) {
      state = states_.erase(state);
      removed = true;
    } else {
      ++state;
    }
  }
  if (removed) notifyListeners();
}

std::string markdownCollabColorCss(std::string_view label) {
  std::uint32_t hash = 0;
  for (const char16_t unit : toUtf16(label)) hash = hash * 31u + unit;
  // Two's complement: the absolute value of the signed hash.
  const auto signedHash = static_cast<std::int32_t>(hash);
  const std::int64_t magnitude = signedHash < 0 ? -static_cast<std::int64_t>(signedHash) : signedHash;
  return "hsl(" + std::to_string(magnitude % 360) + ", 70%, 50%)";
}

std::vector<RemotePeer> remotePeersOf(const Awareness& awareness,
                                      const std::function<std::optional<int>(const Bytes& position)>& resolve) {
  std::vector<RemotePeer> peers;
  for (const auto& [client, state] : awareness.states()) {
    if (client == awareness.clientId()) continue;
    RemotePeer peer;
    peer.clientId = client;
    const auto user = state.find("user");
    if (user != state.end() && user->is_object()) {
      if (const auto name = user->find("name"); name != user->end() && name->is_string()) peer.name = *name;
      if (const auto color = user->find("color"); color != user->end() && color->is_string()) peer.color = *color;
    }
    if (peer.color.empty()) peer.color = markdownCollabColorCss(peer.name);
    const auto cursor = state.find("cursor");
    if (cursor != state.end() && cursor->is_object()) {
      if (const auto head = cursor->find("head"); head != cursor->end() && head->is_string()) {
        if (const auto bytes = base64Decode(head->get<std::string>()); bytes && resolve) {
          peer.caret = resolve(Bytes(bytes->begin(), bytes->end()));
        }
      }
    }
    peers.push_back(std::move(peer));
  }
  // In ascending client ids, the map's own order.
  return peers;
}

}  // namespace vessa

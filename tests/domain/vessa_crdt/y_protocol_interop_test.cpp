/*
 * Checks the sync and awareness frames against a Yjs replica that runs under node and is driven by
 * JSON requests. One test decodes the peer's frames here, the other has the peer read frames
 * encoded here, so an error shared by this side's encoder and decoder would still show. Binary
 * data crosses as hex text, since JSON strings cannot carry arbitrary bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/vessa_crdt/awareness.h"
#include "domain/vessa_crdt/y_protocol.h"
#include "../../crdt/yjs_peer.h"

namespace vessa {
namespace {

using test::crdt::fromHex;
using test::crdt::toHex;
using test::crdt::YjsPeer;

// The bytes are copied by iterator range, so zero bytes inside a frame are kept.
Bytes bytesOfHex(const std::string& hex) {
  const std::string raw = fromHex(hex);
  return Bytes(raw.begin(), raw.end());
}
std::string hexOf(const Bytes& bytes) { return toHex(std::string(bytes.begin(), bytes.end())); }

// Frames between this side and y-protocols, both ways, over a document
// the reference replica holds.
class YProtocolInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp at once and the test body does not run, so nothing touches the peer_
    // that is still null.
    if (!YjsPeer::available()) GTEST_SKIP() << "node or the pinned packages are missing";
    peer_ = std::make_unique<YjsPeer>();
    peer_->request({{"op", "create"}, {"doc", 1}, {"client", 7}});
    // The text holds an emoji, which takes two UTF-16 units but four UTF-8 bytes, and a CRLF.
    // Lengths counted in the wrong unit or changed line ends would show when the text is read
    // back.
    peer_->request({{"op", "insert"}, {"doc", 1}, {"index", 0}, {"text", "# Notes \xF0\x9F\x98\x80\r\n"}, {"origin", "local"}});
    peer_->request({{"op", "create"}, {"doc", 2}, {"client", 9}});
    // Doc 1 holds the text and supplies the frames; doc 2 gets no text and serves as the reader in
    // the second test.
    frames_ = peer_->request({{"op", "frames"}, {"doc", 1}});
  }

  std::unique_ptr<YjsPeer> peer_;
  nlohmann::json frames_;
};

TEST_F(YProtocolInteropTest, its_frames_decode_here_to_the_payloads_it_sent) {
  struct Case {
    const char* frame;
    int messageType;
    std::optional<int> syncType;
    const char* payload;
  };
  // Message type 0 is sync, with step 1, step 2 and update as its types 0, 1 and 2, and message
  // type 1 is awareness, which has no sync type. Step 2 and update carry the same payload, so the
  // type alone tells them apart.
  const std::vector<Case> cases = {
      {"step1", 0, 0, "stateVector"},
      {"step2", 0, 1, "stateUpdate"},
      {"update", 0, 2, "stateUpdate"},
      {"awareness", 1, std::nullopt, "awarenessUpdate"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.frame);
    const YProtocolMessage message = YProtocol::decode(bytesOfHex(frames_[each.frame]));
    EXPECT_FALSE(message.unrecognised);
    EXPECT_EQ(message.messageType, each.messageType);
    EXPECT_EQ(message.syncType, each.syncType);
    EXPECT_EQ(hexOf(message.payload), frames_[each.payload].get<std::string>());
  }
  // And the awareness body is one this side merges.
  Awareness awareness(1);
  // Client 7 is the peer's id for doc 1. This side uses 1, so the entry counts as a remote one.
  awareness.applyUpdate(YProtocol::decode(bytesOfHex(frames_["awareness"])).payload, MonoTime{});
  ASSERT_TRUE(awareness.states().contains(7));
  EXPECT_EQ(awareness.states().at(7)["user"]["name"], "Peer");
}

TEST_F(YProtocolInteropTest, frames_made_here_read_there_as_the_same_messages) {
  const Bytes stateVector = bytesOfHex(frames_["stateVector"]);
  const Bytes update = bytesOfHex(frames_["stateUpdate"]);

  // A step 1 of this side gets the answer y-protocols gives: a step 2.
  const auto step1 = peer_->request({{"op", "readFrame"}, {"doc", 2}, {"frame", hexOf(YProtocol::encodeSyncStep1(stateVector))}});
  EXPECT_EQ(step1["syncType"], 0);
  EXPECT_EQ(step1["rest"], 0);
  // The next line converts the answer to a string, so the test must stop here if the peer sent
  // none.
  ASSERT_TRUE(step1["answer"].is_string());
  EXPECT_EQ(YProtocol::decode(bytesOfHex(step1["answer"])).syncType, 1);

  for (const auto& [name, frame] : std::vector<std::pair<std::string, Bytes>>{
           {"step2", YProtocol::encodeSyncStep2(update)}, {"update", YProtocol::encodeUpdate(update)}}) {
    SCOPED_TRACE(name);
    // Doc 3 is created anew for each frame, so that the text read back comes from this frame and
    // not from the one before.
    peer_->request({{"op", "create"}, {"doc", 3}, {"client", 11}});
    const auto read = peer_->request({{"op", "readFrame"}, {"doc", 3}, {"frame", hexOf(frame)}});
    EXPECT_EQ(read["syncType"], name == "step2" ? 1 : 2);
    EXPECT_EQ(read["rest"], 0) << "nothing left over";
    EXPECT_EQ(peer_->request({{"op", "text"}, {"doc", 3}}), "# Notes \xF0\x9F\x98\x80\r\n");
  }

  Awareness awareness(42);
  awareness.setLocalState({{"user", {{"name", "Linux"}, {"color", markdownCollabColorCss("Linux")}}}, {"cursor", nullptr}},
                          MonoTime{});
  // The peer lists states as pairs of client id and state, so [0][0] is the id 42 and [0][1] is
  // what was set here.
  const auto read = peer_->request(
      {{"op", "readFrame"}, {"doc", 2}, {"frame", hexOf(YProtocol::encodeAwareness(awareness.encodeUpdate({42})))}});
  EXPECT_EQ(read["messageType"], 1);
  ASSERT_EQ(read["states"].size(), 1u);
  EXPECT_EQ(read["states"][0][0], 42);
  EXPECT_EQ(read["states"][0][1]["user"]["name"], "Linux");
  EXPECT_EQ(read["states"][0][1]["user"]["color"], "hsl(228, 70%, 50%)");
}

}  // namespace
}  // namespace vessa

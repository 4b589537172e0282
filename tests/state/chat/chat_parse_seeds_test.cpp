/*
 * Checks which Pi config root a chat gets as more becomes known about its transcript: first one
 * worked out from the file path, then the root in the index stored for the chat's host, then the
 * root in that host's last good list. One container serves the whole test, so each step builds on
 * the state left by the one before and their order matters.
 */
#include "state/chat/chat_parse_seeds.h"

#include <gtest/gtest.h>

#include "domain/chat/chat_session_key.h"
#include "state/agent_sessions/session_list_shared_state.h"
#include "state/discovery/session_discovery.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

// Both strings go into the JSON unescaped, so neither may hold a quote or a backslash.
SessionIndexPtr piIndex(const std::string& path, const std::string& root) {
  return decodeSessionIndex(R"({"v":6,"entries":[{"ref":{"agent":"pi","id":"0a0a0a0a","filePath":")" + path +
                            R"(","piConfigRoot":")" + root + R"("},"mtimeMs":1,"size":2}]})");
}

class ChatParseSeedsTest : public test::LoopTest {
 protected:
  // The stream asks with its own provider's ref.
  inline static const Provider<const Ref> refProvider{"ref", [](Ref ref) { return std::make_shared<const Ref>(ref); }};

  test::TempDir dir_;
};

TEST_F(ChatParseSeedsTest, a_pi_chat_takes_the_root_its_host_listed_it_under) {
  ProviderContainer container({test::pathsInsideOverride(dir_)});
  const Ref ref = *container.read(refProvider);
  const std::string path = "/srv/pi/sessions/--w--/s1.jsonl";
  const ChatSessionKey chat{.agent = AgentKind::pi, .filePath = path, .hostId = "host-1"};
  EXPECT_EQ(piConfigRootFor(ref, chat), "/srv/pi") << "nothing listed yet: the path decides";

  run(container.read(sessionIndexStoreProvider)->write("host-1", "/w", piIndex(path, "/stored-root"), {}));
  EXPECT_EQ(piConfigRootFor(ref, chat), "/stored-root");

  auto shared = container.read(sessionListSharedStateProvider);
  // This index lists the very same file path, so the host id alone keeps its root away from the
  // chat.
  shared->setLastGoodIndex({.hostId = "host-2", .path = "/w"}, piIndex(path, "/other-host-root"));
  EXPECT_EQ(piConfigRootFor(ref, chat), "/stored-root") << "another host's list says nothing";
  shared->setLastGoodIndex({.hostId = "host-1", .path = "/w"}, piIndex(path, "/last-good-root"));
  EXPECT_EQ(piConfigRootFor(ref, chat), "/last-good-root");
}

}  // namespace
}  // namespace vessa

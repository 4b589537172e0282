/*
 * Builds and reads the data of a notification that a session waits for input. The notification id
 * ties it to a machine and a running session, the payload carries the ids needed to open that
 * session again, and a prompt key from a probe is traced back to its entry in the session list.
 */
#include "domain/session_list/needs_input_notification.h"

#include <gtest/gtest.h>

#include "core/text/json.h"
#include "domain/hosts/machine_id.h"

namespace vessa {
namespace {

AgentSessionRef session(std::string id, std::optional<std::string> runtimeId = std::nullopt) {
  AgentSessionRef ref;
  ref.id = std::move(id);
  ref.runtimeId = std::move(runtimeId);
  return ref;
}

TEST(NeedsInputNotification, the_id_names_the_machine_and_the_running_session) {
  // The runtime id takes the place of the id once there is one. For the local host without an
  // installation id there is no machine id at all, rather than the word local.
  EXPECT_EQ(needsInputNotificationId("host-1", session("s1")), "needs-input:host-1:s1");
  EXPECT_EQ(needsInputNotificationId("host-1", session("s1", "rt-1")), "needs-input:host-1:rt-1");
  EXPECT_EQ(machineIdForHost("local", "install-9"), "install-9") << "this computer under its installation";
  EXPECT_EQ(machineIdForHost("local", std::nullopt), std::nullopt);
  EXPECT_EQ(machineIdForHost("host-1", "install-9"), "host-1");
}

TEST(NeedsInputNotification, the_payload_has_exactly_the_three_ids) {
  // Comparing parsed JSON ignores key order and spacing but still fails on an extra or missing
  // key.
  const Json payload = parseJson(encodeNeedsInputPayload("host-1", "p1", "s1"));
  EXPECT_EQ(payload, (Json{{"hostId", "host-1"}, {"projectId", "p1"}, {"sessionId", "s1"}}));
  EXPECT_EQ(decodeNeedsInputPayload(encodeNeedsInputPayload("host-1", "p1", "s1")),
            (NeedsInputTarget{"host-1", "p1", "s1"}));
}

TEST(NeedsInputNotification, a_payload_opens_only_with_a_host_and_a_session) {
  struct Case {
    const char* text;
    std::optional<NeedsInputTarget> expected;
  };
  // The project is optional: empty, of the wrong type or absent, it becomes null and the target
  // still opens. The same defects in the host or session reject the whole payload.
  const std::vector<Case> cases = {
      {R"({"hostId":"h","projectId":"","sessionId":"s"})", NeedsInputTarget{"h", std::nullopt, "s"}},
      {R"({"hostId":"h","projectId":7,"sessionId":"s"})", NeedsInputTarget{"h", std::nullopt, "s"}},
      {R"({"hostId":"h","sessionId":"s"})", NeedsInputTarget{"h", std::nullopt, "s"}},
      {R"({"hostId":"","projectId":"p","sessionId":"s"})", std::nullopt},
      {R"({"hostId":"h","projectId":"p"})", std::nullopt},
      {R"({"hostId":"h","sessionId":3})", std::nullopt},
      {R"(["h","p","s"])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeNeedsInputPayload(c.text), c.expected) << c.text;
}

TEST(NeedsInputNotification, a_prompt_key_finds_its_session_by_runtime_id_or_id) {
  // The key rt-shared is the runtime id of the first session and the own id of the third, so list
  // order decides. The result points into this vector, which must outlive it.
  const std::vector<AgentSessionRef> sessions = {session("a", "rt-shared"), session("b"), session("rt-shared")};
  EXPECT_EQ(sessionForPromptKey(sessions, "rt-shared"), &sessions[0]) << "the first that matches";
  EXPECT_EQ(sessionForPromptKey(sessions, "a"), &sessions[0]) << "its own id still finds it";
  EXPECT_EQ(sessionForPromptKey(sessions, "b"), &sessions[1]);
  EXPECT_EQ(sessionForPromptKey(sessions, "c"), nullptr);
}

}  // namespace
}  // namespace vessa

#include "config/voice_input/vessa_link_asr_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/backend_client/supabase_route.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/text/json.h"
#include "support/backend_process.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/real_time_run.h"
#include "support/signed_in_client.h"
#include "support/speech_stand_in.h"
#include "test_paths.h"

namespace vessa {
namespace {

struct Heard {
  std::vector<VessaLinkAsrEvent> events;
  bool ended = false;
  StreamSubscription subscription;

  void follow(VessaLinkAsrSession& session) {
    subscription = session.events().listen([this](const VessaLinkAsrEvent& event) { events.push_back(event); },
                                           nullptr, [this] { ended = true; });
  }
};

class VessaLinkAsrSessionTest : public test::LoopTest {
 protected:
  void SetUp() override { matchRealWallClock(); }

  std::shared_ptr<SupabaseClient> client() { return test::backendClientOf(driver_, backend_, ""); }
  std::shared_ptr<SupabaseClient> signedInClient() {
    return test::backendClientOf(driver_, backend_, "dictation@example.com");
  }
  // The speech function at `base`, reached with `client`'s session.
  VessaLinkAsrBackend backendAt(const std::string& base, std::shared_ptr<SupabaseClient> client) {
    return VessaLinkAsrBackend{SupabaseRuntime::startedWith(std::move(client)), base, backend_.publishableKey(),
                               std::make_shared<SupabaseRouteState>(base, base + "/sb")};
  }

  test::LogCapture log_;
  test::BackendProcess backend_{VESSA_BACKEND_BINARY};
};

TEST_F(VessaLinkAsrSessionTest, a_scripted_dictation_streams_partials_then_the_final_and_ends_when_the_service_does) {
  backend_.scriptSpeech({"hel", "hello wor"}, "Hello world.");
  auto client = signedInClient();
  const std::string token = client->currentSession()->accessToken;
  auto session = run(VessaLinkAsrSession::connect(backendAt(backend_.url(), client)));
  Heard heard;
  heard.follow(*session);
  const std::string chunk(3200, '\x01');
  session->sendAudio(chunk);
  session->sendAudio(chunk);
  ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return heard.events.size() >= 2; }));
  const MonoTime finishing = now();
  auto finished = session->finish().start();
  ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return finished.isCompleted() && heard.ended; }));
  EXPECT_LT(now() - finishing, VessaLinkAsrSession::kFinishTimeout);

  const std::vector<VessaLinkAsrEvent> expected = {
      VessaLinkAsrPartial{"hel"}, VessaLinkAsrPartial{"hello wor"}, VessaLinkAsrFinal{"Hello world."}};
  EXPECT_EQ(heard.events, expected);
  // No address, token or transcript reaches the log.
  for (const auto& line : log_.lines()) {
    EXPECT_EQ(line.find(token), std::string::npos) << line;
    EXPECT_EQ(line.find("127.0.0.1"), std::string::npos) << line;
    EXPECT_EQ(line.find("Hello world"), std::string::npos) << line;
  }
}

TEST_F(VessaLinkAsrSessionTest, opens_with_the_token_and_key_declares_the_format_and_commits_once) {
  test::SpeechStandIn service;
  auto client = signedInClient();
  auto session = run(VessaLinkAsrSession::connect(backendAt(service.base(), client)));
  ASSERT_TRUE(runUntil([&] { return !service.frames().empty(); }));
  EXPECT_EQ(service.header("Authorization"), "Bearer " + client->currentSession()->accessToken);
  EXPECT_EQ(service.header("apikey"), backend_.publishableKey());
  EXPECT_EQ(service.frames().front(), parseJson(vessaLinkAsrSessionUpdate()));

  session->sendAudio("");
  session->sendAudio("\x01\x02");
  auto first = session->finish().start();
  auto second = session->finish().start();
  // Audio after the finish began goes nowhere.
  session->sendAudio("\x03\x04");
  ASSERT_TRUE(runUntil([&] { return first.isCompleted() && second.isCompleted(); }));
  const std::vector<std::string> expected = {"session.update", "input_audio_buffer.append",
                                             "input_audio_buffer.commit", "session.finish"};
  EXPECT_EQ(service.types(), expected);
  EXPECT_EQ(service.frames().at(1).value("audio", ""), "AQI=");
}

TEST_F(VessaLinkAsrSessionTest, a_service_silent_after_the_finish_is_cancelled_at_12_seconds) {
  test::SpeechStandIn service(test::SpeechScript{.answersFinish = false});
  auto session = run(VessaLinkAsrSession::connect(backendAt(service.base(), signedInClient())));
  Heard heard;
  heard.follow(*session);
  ASSERT_TRUE(runUntil([&] { return !service.frames().empty(); }));
  service.send(Json{{"type", "error"}, {"error", {{"message", "slow at https://asr.example/v1 "}}}});
  const MonoTime finishing = now();
  auto finished = session->finish().start();
  ASSERT_TRUE(runUntil([&] { return finished.isCompleted() && heard.ended; }));
  EXPECT_EQ(now() - finishing, VessaLinkAsrSession::kFinishTimeout);
  const std::vector<VessaLinkAsrEvent> expected = {VessaLinkAsrError{"slow at AI service"}};
  EXPECT_EQ(heard.events, expected);
}

TEST_F(VessaLinkAsrSessionTest, connecting_needs_a_signed_in_user_and_a_route_that_opens) {
  const auto signedOut = failureOf(VessaLinkAsrSession::connect(backendAt(backend_.url(), client())));
  ASSERT_NE(errorAs<VoiceSignInRequiredError>(signedOut), nullptr) << describeError(signedOut);
  EXPECT_EQ(errorAs<VoiceSignInRequiredError>(signedOut)->message(), "Sign in to use voice input.");

  auto client = signedInClient();
  const auto unreachable = failureOf(VessaLinkAsrSession::connect(backendAt(test::unreachableLoopbackUrl(), client)));
  EXPECT_NE(errorAs<AppError>(unreachable), nullptr) << describeError(unreachable);
  // The routes' notes name neither the function, nor the key, nor the token.
  for (const auto& line : log_.lines()) {
    EXPECT_EQ(line.find("vessa_link-asr"), std::string::npos) << line;
    EXPECT_EQ(line.find(backend_.publishableKey()), std::string::npos) << line;
    EXPECT_EQ(line.find(client->currentSession()->accessToken), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace vessa

/*
 * Talks to the speech WebSocket of a BackendServer as a client would: it opens a socket with a key
 * and a token, sends audio and events, and checks the frames and close codes that come back. Most
 * tests first store a script of partials and a transcript with `setScript`, which makes the
 * answers exact; two send synthesised speech through the recogniser instead. `framesThrough`
 * collects an expected run of frames, while `expectEndedWith` checks an error that ends the
 * session. Errors that leave the session open are read like any other frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "backend/support/backend_server.h"
#include "backend/support/speech_client.h"
#include "support/spoken_audio.h"

namespace vessa::backend_test {
namespace {

// 100 ms of 16 kHz 16-bit mono audio, as a recorder chunk holds.
constexpr std::size_t kChunkBytes = 3200;
// Loading the model and decoding take seconds under the sanitizers.
constexpr auto kRecognitionWait = 30s;

// Close codes of the WebSocket protocol, compared with the one the client received.
constexpr int kNormalClosure = 1000;
constexpr int kUnsupportedData = 1003;
constexpr int kPolicyViolation = 1008;
constexpr int kMessageTooBig = 1009;

// Lowercases and splits at white space, ignoring order and repeats. Punctuation stays on its word:
// "Hello world." gives "hello" and "world.".
std::set<std::string> wordsOf(const std::string& text) {
  std::set<std::string> words;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    // Taken as unsigned char because std::tolower is undefined for negative values, which a plain
    // char may hold in non-ASCII text.
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
    words.insert(word);
  }
  return words;
}

// A frame without a type gives an empty string, which matches none of the expected types.
std::string typeOf(const Json& frame) { return frame.value("type", ""); }

// Called before a test opens its sockets, so that the first audio or commit already meets the
// script.
void setScript(const BackendServer& server, const std::vector<std::string>& partials, const std::string& transcript) {
  const HttpReply reply = server.call("PUT", "/_test/speech_script",
                                      Json{{"partials", partials}, {"transcript", transcript}});
  // ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(reply.status, 204) << reply.body;
}

// Held by pointer so that a test can end the connection before its scope does.
std::unique_ptr<SpeechClient> speechClient(const BackendServer& server, const std::string& token) {
  return std::make_unique<SpeechClient>(server.url(), server.publishableKey(), token);
}

// The frames up to and including the first of `type`; fails the test when
// it does not come within `wait`.
std::vector<Json> framesThrough(SpeechClient& client, const std::string& type,
                                std::chrono::milliseconds wait = 3s) {
  std::vector<Json> frames;
  // One deadline for the whole run, so a steady stream of other frames cannot stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // The emptiness check has to come first, as back() on an empty vector is undefined.
  while (frames.empty() || typeOf(frames.back()) != type) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Held at zero or above, since the deadline may pass between two frames.
    auto frame = client.next(std::max(left, 0ms));
    if (!frame) {
      // Not fatal, because the function returns a value. The caller gets what has arrived,
      // possibly nothing, so it has to check before using the last frame.
      ADD_FAILURE() << "no " << type << " frame; " << frames.size() << " frames before";
      break;
    }
    frames.push_back(std::move(*frame));
  }
  return frames;
}

// The error frame the server ends a session with, then its close.
void expectEndedWith(SpeechClient& client, const std::string& code, int closeCode) {
  // Takes the very next frame, so anything still unread before the error fails the check. Callers
  // must not leave partials or transcripts waiting.
  const auto ended = client.next();
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(typeOf(*ended), "error") << *ended;
  EXPECT_EQ(errorCodeOf(*ended), code);
  EXPECT_FALSE((*ended)["error"].value("message", "").empty());
  // The close code is read only once the close has arrived.
  ASSERT_TRUE(client.waitClosed());
  EXPECT_EQ(client.closeCode(), closeCode);
}

TEST(SpeechFunction, the_upgrade_needs_the_key_and_a_live_sessions_token_on_either_origin) {
  BackendServer server({"--proxy-port", "0"});
  const std::string token = accessTokenOf(server.signIn("alice@example.com"));
  // A second sign-in of the same account. Logging it out must not affect `token`, which the first
  // two cases still use to connect.
  const std::string leaving = accessTokenOf(server.signIn("alice@example.com"));
  ASSERT_EQ(server.call("POST", "/auth/v1/logout", std::nullopt, leaving).status, 204);
  std::string forged = token;
  forged.back() = forged.back() == 'A' ? 'B' : 'A';

  struct Case {
    std::string name;
    std::string baseUrl;
    std::optional<std::string> key;
    std::optional<std::string> token;
    // 0 stands for an accepted upgrade.
    int refusedStatus;
  };
  const std::vector<Case> cases = {
      {"direct", server.url(), server.publishableKey(), token, 0},
      {"proxy", server.proxyUrl(), server.publishableKey(), token, 0},
      {"no key", server.url(), std::nullopt, token, 401},
      {"wrong key", server.url(), "not-the-key", token, 401},
      {"no token", server.url(), server.publishableKey(), std::nullopt, 401},
      {"forged token", server.proxyUrl(), server.publishableKey(), forged, 401},
      {"signed out", server.url(), server.publishableKey(), leaving, 401},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    SpeechClient client(test.baseUrl, test.key, test.token);
    EXPECT_EQ(client.refusedStatus(), test.refusedStatus);
    EXPECT_EQ(client.isOpen(), test.refusedStatus == 0);
  }

  // Moves the server's clock instead of waiting, after which the token accepted above is refused.
  server.advanceClock(3601);
  EXPECT_EQ(SpeechClient(server.url(), server.publishableKey(), token).refusedStatus(), 401);
  // Not an upgrade at all.
  EXPECT_EQ(server.call("GET", "/functions/v1/vessa_link-asr", std::nullopt, token).status, 400);
}

TEST(SpeechFunction, a_scripted_session_sends_partials_then_the_transcript_then_finishes_and_closes) {
  BackendServer server;
  const std::string token = accessTokenOf(server.signIn("alice@example.com"));
  // Each chunk of audio brings out the next partial, and a commit brings out the transcript.
  setScript(server, {"hel", "hello wor", "hello world"}, "Hello world.");
  auto client = speechClient(server, token);
  ASSERT_TRUE(client->isOpen());

  // An odd chunk, as recorders may deliver; one chunk more than the script
  // has partials for.
  for (const std::size_t size : {kChunkBytes, kChunkBytes + 1, kChunkBytes - 1, kChunkBytes}) {
    // The sizes are 3200, 3201, 3199 and 3200 bytes. The second ends in the middle of a 16-bit
    // sample, which the third completes.
    client->sendAudio(std::string(size, '\x01'));
  }
  client->sendEvent("input_audio_buffer.commit");
  // A second utterance starts the partials again.
  client->sendAudio(std::string(kChunkBytes, '\x01'));
  client->sendEvent("input_audio_buffer.commit");
  client->sendEvent("session.finish");

  const std::vector<Json> frames = framesThrough(*client, "session.finished");
  // A partial is split before its last word: "hello wor" arrives as text "hello " and stash "wor",
  // and a single word is all stash. The fourth chunk adds no frame, as the script has only three
  // partials.
  const std::vector<Json> expected = {
      {{"type", kTextEvent}, {"text", ""}, {"stash", "hel"}},
      {{"type", kTextEvent}, {"text", "hello "}, {"stash", "wor"}},
      {{"type", kTextEvent}, {"text", "hello "}, {"stash", "world"}},
      {{"type", kCompletedEvent}, {"transcript", "Hello world."}},
      {{"type", kTextEvent}, {"text", ""}, {"stash", "hel"}},
      {{"type", kCompletedEvent}, {"transcript", "Hello world."}},
      {{"type", "session.finished"}},
  };
  // Compares the whole list, so a missing, extra or misplaced frame fails.
  EXPECT_EQ(frames, expected);
  // Joining text and stash gives the scripted partial again.
  EXPECT_EQ(partialOf(frames.at(1)), "hello wor");
  // The client has only sent session.finish; the close itself comes from the server.
  ASSERT_TRUE(client->waitClosed());
  EXPECT_EQ(client->closeCode(), kNormalClosure);
}

TEST(SpeechFunction, recognises_english_speech_streamed_in_100_ms_frames) {
  const std::string pcm = test::spokenPcm("hello world this is a test");
  // 16000 samples of two bytes are one second, so the sentence must be longer than that.
  ASSERT_GT(pcm.size(), 16000u * 2) << "espeak-ng made no speech";
  BackendServer server;
  const std::string token = accessTokenOf(server.signIn("alice@example.com"));
  auto client = speechClient(server, token);
  ASSERT_TRUE(client->isOpen());

  // Sent without pauses, so the audio arrives faster than it was spoken.
  for (const std::string& chunk : test::pcmChunks(pcm, kChunkBytes)) client->sendAudio(chunk);
  client->sendEvent("input_audio_buffer.commit");
  const std::vector<Json> frames = framesThrough(*client, kCompletedEvent, kRecognitionWait);
  // The wait may have ended with nothing, and the next line needs a last frame.
  ASSERT_FALSE(frames.empty());
  const std::string transcript = frames.back().value("transcript", "");
  const std::set<std::string> words = wordsOf(transcript);
  // Looks for three words of the sentence rather than its exact text, which is the model's to
  // decide.
  for (const char* word : {"hello", "world", "test"}) EXPECT_TRUE(words.contains(word)) << word << " in " << transcript;
  // The words showed while the audio streamed.
  ASSERT_GE(frames.size(), 2u);
  // Everything before the transcript must be a partial with words in it. Written as i + 1 so that
  // the unsigned size is never reduced below zero.
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
    EXPECT_EQ(typeOf(frames[i]), kTextEvent);
    EXPECT_FALSE(partialOf(frames[i]).empty());
  }
  // The last partial has heard the most, so the first word must be in it by then.
  EXPECT_TRUE(wordsOf(partialOf(frames[frames.size() - 2])).contains("hello"));

  client->sendEvent("session.finish");
  EXPECT_TRUE(client->nextOfType("session.finished").has_value());
  EXPECT_TRUE(client->waitClosed());
}

TEST(SpeechFunction, a_session_past_a_limit_ends_with_an_error_the_client_can_show) {
  // Both limits are set to one second to keep the cases short.
  BackendServer server({"--speech-max-audio", "1", "--speech-idle-timeout", "1"});
  const std::string token = accessTokenOf(server.signIn("alice@example.com"));
  // No partials, because a text frame before the error would be taken by `expectEndedWith` as the
  // wrong frame.
  setScript(server, {}, "scripted");

  struct Case {
    std::string name;
    std::function<void(SpeechClient&)> send;
    // None when the connection is dropped without an error or a close frame.
    std::optional<std::string> errorCode;
    // Not looked at when there is no error code.
    int closeCode;
  };
  // Audio travels as base64 inside JSON, which turns 3 bytes into 4 characters. 48 * 1024 + 3
  // bytes become 65540 characters, just over 65536, and 800 * 1024 bytes become 1092268, over
  // 1048576. Both also hold more than a second of audio, so the frame's size is judged before its
  // length in time.
  const std::vector<Case> cases = {
      {"a second of audio and a frame more",
       [](SpeechClient& client) {
         // Eleven chunks: ten of 3200 bytes make exactly one second, which is still allowed, and
         // the eleventh goes past it.
         for (int i = 0; i <= 10; ++i) client.sendAudio(std::string(kChunkBytes, '\x01'));
       },
       "audio_limit", kPolicyViolation},
      {"a frame past 64 KiB", [](SpeechClient& client) { client.sendAudio(std::string(48 * 1024 + 3, '\x01')); },
       "frame_too_large", kMessageTooBig},
      // The socket stops reading it and drops the connection under the sender.
      {"a frame past 1 MiB", [](SpeechClient& client) { client.sendAudio(std::string(800 * 1024, '\x01')); },
       std::nullopt, 0},
      {"nothing sent for a second", [](SpeechClient&) {}, "idle_timeout", kNormalClosure},
      {"audio at 8 kHz",
       [](SpeechClient& client) {
         // The recordings elsewhere in these tests are at 16 kHz.
         client.sendText(toJsonText(Json{{"type", "session.update"}, {"session", Json{{"sample_rate", 8000}}}}));
       },
       "unsupported_format", kUnsupportedData},
      {"a binary frame", [](SpeechClient& client) { client.sendBinary(std::string(kChunkBytes, '\x01')); },
       "invalid_event", kUnsupportedData},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A new socket for each case, since the one before has been closed by its limit.
    SpeechClient client(server.url(), server.publishableKey(), token);
    ASSERT_TRUE(client.isOpen());
    test.send(client);
    if (test.errorCode) {
      expectEndedWith(client, *test.errorCode, test.closeCode);
      continue;
    }
    // Dropped mid-frame: neither an error frame nor a close frame.
    ASSERT_TRUE(client.waitClosed());
    // Nothing more can arrive after the close, so this only looks at what was already received.
    const auto frame = client.next(0ms);
    // The message is evaluated only on failure, when there is a frame to print.
    EXPECT_FALSE(frame.has_value()) << *frame;
  }
}

TEST(SpeechFunction, frames_it_cannot_read_get_an_error_and_the_session_goes_on) {
  BackendServer server;
  const std::string token = accessTokenOf(server.signIn("alice@example.com"));
  setScript(server, {}, "still here");
  auto client = speechClient(server, token);
  ASSERT_TRUE(client->isOpen());

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not json", "invalid_event"},
      {"[1, 2]", "invalid_event"},
      {R"({"type": 5})", "invalid_event"},
      {R"({"type": "input_audio_buffer.append", "audio": "not base64!"})", "invalid_audio"},
      {R"({"type": "input_audio_buffer.append"})", "invalid_audio"},
      {R"({"type": "response.create"})", "unknown_event"},
  };
  // All are sent before any answer is read, so the answers have to come back in the same order for
  // the index comparison below to hold.
  for (const auto& [text, code] : cases) client->sendText(text);
  // A commit without any audio still yields the scripted transcript, which shows that the session
  // survived all six errors.
  client->sendEvent("input_audio_buffer.commit");
  const std::vector<Json> frames = framesThrough(*client, kCompletedEvent);
  // One error for each bad frame, plus the transcript.
  ASSERT_EQ(frames.size(), cases.size() + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].first);
    EXPECT_EQ(typeOf(frames[i]), "error");
    EXPECT_EQ(errorCodeOf(frames[i]), cases[i].second);
  }
  EXPECT_EQ(frames.back()["transcript"], "still here");
}

TEST(SpeechFunction, a_newer_socket_of_the_same_sign_in_ends_the_older_one) {
  BackendServer server;
  const std::string token = accessTokenOf(server.signIn("alice@example.com"));
  // The same account signed in again is a separate session, so its socket must not be replaced.
  const std::string otherDevice = accessTokenOf(server.signIn("alice@example.com"));
  setScript(server, {}, "newest");
  auto older = speechClient(server, token);
  auto elsewhere = speechClient(server, otherDevice);
  ASSERT_TRUE(older->isOpen());
  // Opening this one with the token of `older` is what ends that socket; `elsewhere` was already
  // open by then.
  auto newer = speechClient(server, token);
  ASSERT_TRUE(newer->isOpen());

  expectEndedWith(*older, "session_replaced", kPolicyViolation);
  // Being open is not enough: both remaining sockets must still answer a commit.
  for (SpeechClient* open : {newer.get(), elsewhere.get()}) {
    open->sendEvent("input_audio_buffer.commit");
    const auto completed = open->nextOfType(kCompletedEvent);
    ASSERT_TRUE(completed.has_value());
    EXPECT_EQ((*completed)["transcript"], "newest");
  }
}

TEST(SpeechFunction, signing_out_closes_that_sessions_speech_socket_only) {
  BackendServer server;
  const std::string signingOut = accessTokenOf(server.signIn("alice@example.com"));
  const std::string staying = accessTokenOf(server.signIn("alice@example.com"));
  setScript(server, {}, "");
  auto closing = speechClient(server, signingOut);
  auto open = speechClient(server, staying);
  ASSERT_TRUE(closing->isOpen());
  ASSERT_TRUE(open->isOpen());

  ASSERT_EQ(server.call("POST", "/auth/v1/logout", std::nullopt, signingOut).status, 204);
  // Waiting for this end first means the sign-out has taken effect before the other socket is
  // checked.
  expectEndedWith(*closing, "session_ended", kPolicyViolation);
  // Waits 300 ms for a frame that must not come, then checks that the socket is still open.
  EXPECT_FALSE(open->next(300ms).has_value());
  EXPECT_TRUE(open->isOpen());
}

TEST(SpeechFunction, keeps_audio_and_transcripts_out_of_the_log_and_the_data_folder) {
  const std::string pcm = test::spokenPcm("hello world this is a test");
  ASSERT_FALSE(pcm.empty());
  // A writable array, because mkdtemp replaces the X characters in place; afterwards it holds the
  // folder's path.
  char pattern[] = "/tmp/vessa-speech-log-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  // Has to be in place before the server starts, as the line looked for below is logged when it
  // begins to listen.
  CapturedLog log(std::string(pattern) + "/server.log");
  auto server = std::make_unique<BackendServer>();
  log.restore();
  const std::string token = accessTokenOf(server->signIn("alice@example.com"));
  auto client = speechClient(*server, token);
  ASSERT_TRUE(client->isOpen());
  const std::vector<std::string> chunks = test::pcmChunks(pcm, kChunkBytes);
  for (const std::string& chunk : chunks) client->sendAudio(chunk);
  client->sendEvent("input_audio_buffer.commit");
  const auto completed = client->nextOfType(kCompletedEvent, kRecognitionWait);
  ASSERT_TRUE(completed.has_value());
  const std::string transcript = (*completed)["transcript"];
  // An empty string is found in every text, so the searches below need a real transcript.
  ASSERT_FALSE(transcript.empty());
  // Ends the connection before the server is stopped.
  client.reset();
  const std::filesystem::path dataDir = server->dataDir();
  // Stopped before the search, so that the log and the files no longer change while they are read.
  server->stop();

  const std::string text = log.text();
  // Proves the capture saw the server at all.
  ASSERT_NE(text.find("backend: listening"), std::string::npos) << text;
  EXPECT_EQ(text.find(transcript), std::string::npos) << text;
  // 64 bytes from the middle of the recording, away from silence at its edges, whose zero bytes
  // could turn up in any file.
  const std::string someAudio = chunks.at(chunks.size() / 2).substr(0, 64);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dataDir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(transcript), std::string::npos) << entry.path();
    EXPECT_EQ(bytes.find(someAudio), std::string::npos) << entry.path();
  }
  // The server object is kept until its data folder has been searched.
  server.reset();
  std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace vessa::backend_test

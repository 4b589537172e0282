/*
 * Covered here is a handshake in which host and client prove to each other which installation they
 * are. Messages travel as JSON in frames with a four-byte length: the client's hello, the host's
 * challenge with its proof, the client's response with its own, and the host's verdict. Both
 * proofs are signatures over a binding of ids, epoch, ingress and nonces, so a proof made for
 * other values fails. The tests go from the framing through the message shapes and signed bytes to
 * the decisions of both sides.
 */
#include "domain/reachable/app_auth_handshake.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/text/base64.h"
#include "domain/devices/device_keys.h"

namespace vessa {
namespace {

// Fixed seeds give the same keys on every run, so a failure can be repeated.
const DeviceKeyPair kHostKey = ed25519KeyPairFromSeed(std::string(32, '\x01'), 1);
const DeviceKeyPair kClientKey = ed25519KeyPairFromSeed(std::string(32, '\x02'), 2);
const DeviceKeyPair kStrangerKey = ed25519KeyPairFromSeed(std::string(32, '\x03'), 3);
// Nonces are 32 bytes before encoding and the epoch is 24. Different fill letters keep a mix-up of
// the two nonces from going unnoticed.
const std::string kClientNonce = base64UrlEncode(std::string(32, 'c'));
const std::string kHostNonce = base64UrlEncode(std::string(32, 'h'));
const std::string kEpoch = base64UrlEncode(std::string(24, 'e'));

// Drops the four length bytes that stand before the JSON text.
std::string payloadOf(const std::string& frame) { return frame.substr(4); }

// Writes the length with its highest byte first: 10 becomes 0, 0, 0, 10. Built by hand so that
// lengths can be tested which the encoder would refuse to write.
std::string lengthPrefix(std::uint32_t length) {
  return {static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
          static_cast<char>(length)};
}

TEST(AppAuthFrameTest, frames_are_cut_at_their_length_however_the_bytes_arrive) {
  const auto first = encodeAppAuthFrame(Json{{"a", 1}});
  const auto second = encodeAppAuthFrame(Json{{"b", "two"}});
  // The bytes at the end belong to whatever speaks on the connection after the handshake, so the
  // decoder must not consume any of them.
  const auto stream = first + second + "SSH-2.0-after";

  // A reader that takes no more than wanted() stops exactly at each frame's end.
  AppAuthFrameDecoder exact;
  std::size_t offset = 0;
  std::vector<std::string> frames;
  while (frames.size() < 2) {
    // A finished frame is taken before more bytes are asked for; the loop feeds just when none is
    // ready.
    if (auto frame = exact.next()) {
      frames.push_back(*frame);
      continue;
    }
    const auto want = exact.wanted();
    // Without this check a decoder that asks for nothing would keep the loop running forever.
    ASSERT_GT(want, 0u);
    // The first request is for the 4 length bytes, the next for the body, which is 7 bytes for
    // {"a":1}. The offset thus moves on by 11 over the first frame.
    exact.feed(std::string_view(stream).substr(offset, want));
    offset += want;
  }
  EXPECT_EQ(frames, (std::vector<std::string>{R"({"a":1})", R"({"b":"two"})"}));
  EXPECT_EQ(stream.substr(offset), "SSH-2.0-after");

  AppAuthFrameDecoder whole;
  whole.feed(first + second);
  EXPECT_EQ(whole.next(), R"({"a":1})");
  EXPECT_EQ(whole.next(), R"({"b":"two"})");
  EXPECT_EQ(whole.next(), std::nullopt);
  // With both frames taken, the decoder is back at the start of a frame and wants a length again.
  EXPECT_EQ(whole.wanted(), 4u);

  AppAuthFrameDecoder header;
  header.feed(lengthPrefix(10) + "abc");
  // The header announces 10 bytes and 3 have arrived, so 7 are still wanted.
  EXPECT_EQ(header.wanted(), 7u);
}

TEST(AppAuthFrameTest, lengths_outside_one_to_16384_fail_once_the_length_is_read) {
  struct LengthCase {
    std::uint32_t length;
    bool accepted;
  };
  // Both limits are tested with their neighbours. 0xffffffff would be -1 if the length were read
  // as a signed number and could then slip under the upper limit.
  for (const auto& each : std::vector<LengthCase>{
           {0, false}, {1, true}, {16384, true}, {16385, false}, {0xffffffff, false}}) {
    SCOPED_TRACE(each.length);
    AppAuthFrameDecoder decoder;
    // Only the length: a too long frame fails before its body is awaited.
    decoder.feed(lengthPrefix(each.length));
    if (!each.accepted) {
      // Feeding the bytes does not throw; the refusal comes when the next frame is asked for.
      EXPECT_THROW(decoder.next(), FormatError);
      continue;
    }
    // An accepted length alone is not a frame yet, so there is nothing to return until the body is
    // in.
    EXPECT_EQ(decoder.next(), std::nullopt);
    decoder.feed(std::string(each.length, 'x'));
    EXPECT_EQ(decoder.next()->size(), each.length);
  }
  // The two quotes around a JSON string count as well: 16382 letters make exactly 16384 bytes, one
  // more makes 16385. The encoder reports this as an ArgumentError, the decoder a bad length as a
  // FormatError.
  EXPECT_NO_THROW(encodeAppAuthFrame(Json(std::string(16382, 'x'))));
  EXPECT_THROW(encodeAppAuthFrame(Json(std::string(16383, 'x'))), ArgumentError);
}

// The three samples describe one and the same connection and agree in ids, epoch, ingress and
// nonces. Tests change a single side to make them disagree.
AppAuthHello sampleHello() { return AppAuthHello{"client-1", "host-1", kEpoch, kClientNonce, {}, {}}; }

AppAuthHostView sampleHost() { return AppAuthHostView{"host-1", kEpoch, AppAuthIngress::tcp, kHostNonce}; }

AppAuthClientView sampleClient() {
  return AppAuthClientView{"client-1", "host-1", kEpoch, kHostKey.publicKey, AppAuthIngress::tcp, kClientNonce, {}, {}};
}

// The second key is listed too, but for another installation. A proof made with it shows whether
// the key is looked up by the id in the hello.
const AuthorizedInstallations kAuthorized{{"client-1", kClientKey.publicKey}, {"client-2", kStrangerKey.publicKey}};

TEST(AppAuthMessageTest, messages_round_trip_through_their_frames) {
  auto withReserved = sampleHello();
  // An empty epoch is valid in a hello, for a client that does not know one, and has to survive
  // the round trip.
  withReserved.listenerEpoch = "";
  withReserved.relayTargetInstallationId = "relay-target";
  withReserved.datagramConnectionId = "datagram-7";
  for (const auto& hello : {sampleHello(), withReserved}) {
    EXPECT_EQ(parseAppAuthHello(payloadOf(encodeAppAuthHello(hello))), hello);
  }
  // Fixes the exact text, including the order of the keys. Reserved fields without a value are
  // left out entirely, not written as null.
  EXPECT_EQ(payloadOf(encodeAppAuthHello(sampleHello())),
            R"({"v":1,"type":"hello","client_installation_id":"client-1","target_installation_id":"host-1",)"
            R"("listener_epoch":")" + kEpoch + R"(","client_nonce":")" + kClientNonce + R"("})");

  const auto challenge = appAuthChallengeFor(sampleHello(), sampleHost(), kHostKey);
  // The reply parser returns either a challenge or a verdict. Asking for the wrong one throws, so
  // this line also checks which kind was recognised.
  EXPECT_EQ(std::get<AppAuthChallenge>(parseAppAuthHostReply(payloadOf(encodeAppAuthChallenge(challenge)))),
            challenge);
  const auto response = appAuthResponseFor(challenge, sampleClient(), kClientKey);
  EXPECT_EQ(parseAppAuthResponse(payloadOf(encodeAppAuthResponse(response))), response);

  for (const auto& verdict : {AppAuthVerdict{}, AppAuthVerdict{AppAuthRefusal::unauthorized},
                              AppAuthVerdict{AppAuthRefusal::badProof}, AppAuthVerdict{AppAuthRefusal::wrongTarget},
                              AppAuthVerdict{AppAuthRefusal::staleEpoch}, AppAuthVerdict{AppAuthRefusal::busy},
                              AppAuthVerdict{std::nullopt, "RELAY_DOWNSTREAM_TIMEOUT"}}) {
    const auto text = payloadOf(encodeAppAuthVerdict(verdict));
    EXPECT_EQ(parseAppAuthVerdict(text), verdict) << text;
    // A host may answer a hello with a verdict straight away, so the reply parser has to read the
    // same text as the verdict parser.
    EXPECT_EQ(std::get<AppAuthVerdict>(parseAppAuthHostReply(text)), verdict) << text;
  }
  EXPECT_EQ(payloadOf(encodeAppAuthVerdict(AppAuthVerdict{AppAuthRefusal::staleEpoch})),
            R"({"v":1,"type":"refused","reason":"stale_epoch"})");
  EXPECT_EQ(payloadOf(encodeAppAuthVerdict(AppAuthVerdict{std::nullopt, "RELAY_BUSY"})),
            R"({"v":1,"type":"relay_refused","code":"RELAY_BUSY"})");
  // A relay refusal carries a code and no AppAuthRefusal, so an empty refusal field alone does not
  // mean accepted.
  EXPECT_FALSE((AppAuthVerdict{std::nullopt, "RELAY_BUSY"}).accepted());
  // A relay code in lower case or with a space is refused on writing, in line with the parser,
  // which rejects "relay_busy".
  EXPECT_THROW(encodeAppAuthVerdict(AppAuthVerdict{std::nullopt, "busy now"}), ArgumentError);
}

TEST(AppAuthMessageTest, frames_outside_their_exact_shape_are_refused) {
  // The base messages are well formed, so each altered copy fails for the one thing changed in it.
  const Json hello = parseJson(payloadOf(encodeAppAuthHello(sampleHello())));
  const Json challenge =
      parseJson(payloadOf(encodeAppAuthChallenge(appAuthChallengeFor(sampleHello(), sampleHost(), kHostKey))));
  const Json auth = parseJson(payloadOf(encodeAppAuthResponse(
      appAuthResponseFor(appAuthChallengeFor(sampleHello(), sampleHost(), kHostKey), sampleClient(), kClientKey))));
  using Parser = std::function<void(const std::string&)>;
  // The wrappers drop the parsed value, which gives parsers with different results one common type
  // for the table.
  const Parser parseHello = [](const std::string& text) { (void)parseAppAuthHello(text); };
  const Parser parseReply = [](const std::string& text) { (void)parseAppAuthHostReply(text); };
  const Parser parseAuth = [](const std::string& text) { (void)parseAppAuthResponse(text); };
  const Parser parseVerdict = [](const std::string& text) { (void)parseAppAuthVerdict(text); };
  // Takes the message by value, so a change does not leak into the next case.
  const auto changed = [](Json value, const std::function<void(Json&)>& change) {
    change(value);
    return toJsonText(value);
  };
  struct ShapeCase {
    std::string name;
    std::string text;
    Parser parse;
  };
  // Messages are read strictly: unknown keys, missing keys and wrong types are errors, not things
  // to ignore. The version must be the integer 1, so "1" and 1.0 fail. The hello with a key twice
  // is written out as text because a Json object cannot hold the same key two times. A reserved
  // key may be absent but not null.
  const std::vector<ShapeCase> cases = {
      {"hello with an extra key", changed(hello, [](Json& v) { v["extra"] = 1; }), parseHello},
      {"hello without its nonce", changed(hello, [](Json& v) { v.erase("client_nonce"); }), parseHello},
      {"hello with a key twice",
       R"({"v":1,"type":"hello","client_installation_id":"client-1","client_installation_id":"client-2",)"
       R"("target_installation_id":"host-1","listener_epoch":"","client_nonce":")" + kClientNonce + R"("})",
       parseHello},
      {"version 2", changed(hello, [](Json& v) { v["v"] = 2; }), parseHello},
      {"version as text", changed(hello, [](Json& v) { v["v"] = "1"; }), parseHello},
      {"version as a float", changed(hello, [](Json& v) { v["v"] = 1.0; }), parseHello},
      {"another type", changed(hello, [](Json& v) { v["type"] = "auth"; }), parseHello},
      {"empty client id", changed(hello, [](Json& v) { v["client_installation_id"] = ""; }), parseHello},
      {"client id as a number", changed(hello, [](Json& v) { v["client_installation_id"] = 7; }), parseHello},
      {"nonce of 31 bytes",
       changed(hello, [](Json& v) { v["client_nonce"] = base64UrlEncode(std::string(31, 'c')); }), parseHello},
      {"padded nonce",
       changed(hello, [](Json& v) { v["client_nonce"] = base64UrlEncode(std::string(32, 'c'), true); }), parseHello},
      {"epoch with padding", changed(hello, [](Json& v) { v["listener_epoch"] = "ZXBvY2g="; }), parseHello},
      {"reserved key as a number", changed(hello, [](Json& v) { v["datagram_connection_id"] = 5; }), parseHello},
      {"reserved key as null", changed(hello, [](Json& v) { v["relay_target_installation_id"] = nullptr; }),
       parseHello},
      {"not an object", R"(["hello"])", parseHello},
      {"not JSON", "{\"v\":1,", parseHello},
      {"invalid UTF-8", "{\"v\":1,\"type\":\"hello\xff\"}", parseHello},
      {"nested too deep", changed(hello, [](Json& v) { v["extra"] = Json{{"a", Json{{"b", 1}}}}; }), parseHello},
      {"challenge without a proof", changed(challenge, [](Json& v) { v.erase("host_proof"); }), parseReply},
      {"challenge proof with an extra key", changed(challenge, [](Json& v) { v["host_proof"]["extra"] = ""; }),
       parseReply},
      {"challenge proof not base64", changed(challenge, [](Json& v) { v["host_proof"]["signature"] = "%%"; }),
       parseReply},
      {"challenge with an empty epoch", changed(challenge, [](Json& v) { v["listener_epoch"] = ""; }), parseReply},
      {"challenge with a short nonce", changed(challenge, [](Json& v) { v["host_nonce"] = "AAAA"; }), parseReply},
      {"auth with an extra key", changed(auth, [](Json& v) { v["client_installation_id"] = "x"; }), parseAuth},
      {"auth proof as text", changed(auth, [](Json& v) { v["client_proof"] = "proof"; }), parseAuth},
      {"refusal for an unknown reason", R"({"v":1,"type":"refused","reason":"later"})", parseVerdict},
      {"refusal without a reason", R"({"v":1,"type":"refused"})", parseVerdict},
      {"accepted with a reason", R"({"v":1,"type":"accepted","reason":"busy"})", parseVerdict},
      {"relay refusal without a code", R"({"v":1,"type":"relay_refused"})", parseVerdict},
      {"relay refusal with a reason too", R"({"v":1,"type":"relay_refused","code":"RELAY_BUSY","reason":"busy"})",
       parseVerdict},
      {"relay code in lower case", R"({"v":1,"type":"relay_refused","code":"relay_busy"})", parseVerdict},
      {"relay code empty", R"({"v":1,"type":"relay_refused","code":""})", parseVerdict},
      {"a hello where a verdict belongs", toJsonText(hello), parseVerdict},
  };
  for (const auto& each : cases) {
    // Every kind of bad shape must surface as FormatError, broken JSON and invalid UTF-8 included,
    // so that a caller has one type to catch.
    EXPECT_THROW(each.parse(each.text), FormatError) << each.name << ": " << each.text;
  }
}

TEST(AppAuthMessageTest, signed_messages_are_the_purpose_a_nul_and_ssh_strings) {
  // Short values that all differ make a swapped field visible. One reserved field is absent and
  // the other is "d".
  const AppAuthBinding binding{"H", "C", "E", AppAuthIngress::webRtc, "cn", "hn", std::nullopt, "d"};
  using namespace std::string_literals;
  // The suffix s keeps the NUL bytes, at which a plain literal would end when turned into a
  // string. Each field is a four-byte length followed by its bytes, so neighbouring fields cannot
  // run into one another.
  EXPECT_EQ(appAuthHostMessage(binding),
            "vessalink-app-auth-host-v1\0"s
            "\0\0\0\1H\0\0\0\1C\0\0\0\1E\0\0\0\6webrtc\0\0\0\2cn\0\0\0\2hn"s);
  // Differs from the host's message in its purpose text and in naming the client first, so one
  // side's signature cannot pass for the other's. It also ends with the two reserved fields, where
  // an absent one is written as length 0.
  EXPECT_EQ(appAuthClientMessage(binding),
            "vessalink-app-auth-client-v1\0"s
            "\0\0\0\1C\0\0\0\1H\0\0\0\1E\0\0\0\6webrtc\0\0\0\2cn\0\0\0\2hn\0\0\0\0\0\0\0\1d"s);
  const std::vector<std::pair<AppAuthIngress, std::string>> ingresses = {
      {AppAuthIngress::tcp, "tcp"}, {AppAuthIngress::iroh, "iroh"}, {AppAuthIngress::relay, "relay"}};
  for (const auto& [ingress, name] : ingresses) {
    auto other = binding;
    other.ingress = ingress;
    EXPECT_NE(appAuthHostMessage(other).find("\0\0\0"s + static_cast<char>(name.size()) + name), std::string::npos)
        << name;
  }
}

TEST(AppAuthDecisionTest, the_host_admits_only_a_listed_client_proving_this_very_connection) {
  struct HostCase {
    std::string name;
    std::function<void(AppAuthHello&, AppAuthHostView&, AppAuthClientView&, const DeviceKeyPair*&)> change;
    std::optional<AppAuthRefusal> screened;
    std::optional<AppAuthRefusal> decided;
  };
  // Screening needs the hello alone and finds an unlisted client, a wrong target and an old epoch.
  // Problems with the proof show up just in the final decision, which repeats the screening
  // results; hence the rows where the first is empty and the second is badProof.
  const std::vector<HostCase> cases = {
      {"listed client, this host, running epoch", [](auto&, auto&, auto&, auto&) {}, {}, {}},
      {"client that dialled no epoch",
       [](AppAuthHello& hello, auto&, AppAuthClientView& client, auto&) {
         hello.listenerEpoch = "";
         client.dialledEpoch = "";
       },
       {},
       {}},
      {"reserved keys bound into the proof",
       [](AppAuthHello& hello, auto&, AppAuthClientView& client, auto&) {
         // Set on both sides, the reserved values are part of what is signed and the proof holds.
         // The last row sets one in the hello alone, and the proof no longer fits.
         hello.relayTargetInstallationId = client.relayTargetInstallationId = "relay-target";
         hello.datagramConnectionId = client.datagramConnectionId = "datagram-7";
       },
       {},
       {}},
      {"installation not listed", [](AppAuthHello& hello, auto&, auto&, auto&) { hello.clientInstallationId = "x"; },
       AppAuthRefusal::unauthorized, AppAuthRefusal::unauthorized},
      {"another target",
       [](AppAuthHello& hello, auto&, auto&, auto&) { hello.targetInstallationId = "host-2"; },
       AppAuthRefusal::wrongTarget, AppAuthRefusal::wrongTarget},
      {"epoch of an earlier start",
       [](auto&, AppAuthHostView& host, auto&, auto&) { host.listenerEpoch = base64UrlEncode(std::string(24, 'n')); },
       AppAuthRefusal::staleEpoch, AppAuthRefusal::staleEpoch},
      {"proof by the key of another listed installation",
       [](auto&, auto&, auto&, const DeviceKeyPair*& key) { key = &kStrangerKey; }, {}, AppAuthRefusal::badProof},
      {"proof over another host nonce (an auth of another connection)",
       [](auto&, AppAuthHostView& host, auto&, auto&) { host.hostNonce = base64UrlEncode(std::string(32, 'o')); },
       {}, AppAuthRefusal::badProof},
      {"proof for another ingress",
       [](auto&, AppAuthHostView& host, auto&, auto&) { host.ingress = AppAuthIngress::relay; }, {},
       AppAuthRefusal::badProof},
      {"proof over another relay target than the hello names",
       [](AppAuthHello& hello, auto&, auto&, auto&) { hello.relayTargetInstallationId = "relay-target"; }, {},
       AppAuthRefusal::badProof},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    auto hello = sampleHello();
    auto host = sampleHost();
    auto client = sampleClient();
    // A pointer, so that a case can put another key pair in place of the right one.
    const DeviceKeyPair* clientKey = &kClientKey;
    each.change(hello, host, client, clientKey);
    // The client signs the connection as it saw it: the nonces on the wire
    // and the epoch the host announced.
    AppAuthChallenge challenge{"host-1", host.listenerEpoch, kHostNonce, {}};
    // Done before any response exists, as the host would on receiving the hello.
    EXPECT_EQ(screenAppAuthHello(hello, host, kAuthorized), each.screened);
    // The challenge uses the constant nonce, not the one in the host view. A case that changes the
    // host view's nonce or ingress thereby makes the host check against something the client did
    // not sign.
    const auto response = appAuthResponseFor(challenge, client, *clientKey);
    EXPECT_EQ(decideAppAuthAdmission(hello, response, host, kAuthorized), each.decided);
  }
}

TEST(AppAuthDecisionTest, the_client_refuses_a_host_that_does_not_prove_it_is_the_one_dialled) {
  // Made once and valid for the unchanged samples. The cases alter either the challenge or what
  // the client expects of it.
  const auto goodChallenge = appAuthChallengeFor(sampleHello(), sampleHost(), kHostKey);
  struct ClientCase {
    std::string name;
    std::function<void(AppAuthChallenge&, AppAuthClientView&)> change;
    std::optional<AppAuthRefusal> refusal;
  };
  // The host id and the epoch give refusals of their own; whatever else differs shows up as a
  // signature that does not verify. An empty dialled epoch means that the client had none to
  // compare, so any epoch the host announces is accepted.
  const std::vector<ClientCase> cases = {
      {"the dialled host", [](auto&, auto&) {}, {}},
      {"a host the client knew no epoch of",
       [](auto&, AppAuthClientView& client) { client.dialledEpoch = ""; }, {}},
      {"another host id",
       [](AppAuthChallenge& challenge, auto&) { challenge.hostInstallationId = "host-2"; },
       AppAuthRefusal::wrongTarget},
      {"another epoch than dialled",
       [](auto&, AppAuthClientView& client) { client.dialledEpoch = base64UrlEncode(std::string(24, 'o')); },
       AppAuthRefusal::staleEpoch},
      {"signed by another device's key",
       [](AppAuthChallenge& challenge, auto&) {
         // All values are those of the real host and the key alone is another, so nothing but the
         // signature can give it away.
         auto forged = sampleHost();
         challenge = appAuthChallengeFor(sampleHello(), forged, kStrangerKey);
       },
       AppAuthRefusal::badProof},
      {"the account lists another key for the host",
       [](auto&, AppAuthClientView& client) { client.targetKeyLine = kStrangerKey.publicKey; },
       AppAuthRefusal::badProof},
      {"a proof made for another client nonce",
       [](auto&, AppAuthClientView& client) { client.clientNonce = base64UrlEncode(std::string(32, 'o')); },
       AppAuthRefusal::badProof},
      {"a proof replayed under a fresh host nonce",
       [](AppAuthChallenge& challenge, auto&) { challenge.hostNonce = base64UrlEncode(std::string(32, 'o')); },
       AppAuthRefusal::badProof},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    // Copied for every case, so that changes do not pile up from row to row.
    auto challenge = goodChallenge;
    auto client = sampleClient();
    each.change(challenge, client);
    EXPECT_EQ(checkAppAuthChallenge(challenge, client), each.refusal);
  }
}

TEST(AppAuthNonceTest, random_texts_are_unpadded_base64url_of_the_asked_length) {
  // Without an argument 24 bytes are drawn. They fill 32 characters exactly, at 6 bits each.
  const auto epoch = randomBase64Url();
  EXPECT_EQ(epoch.size(), 32u);
  EXPECT_EQ(base64UrlDecodeUnpadded(epoch)->size(), 24u);
  const auto nonce = randomBase64Url(kAppAuthNonceBytes);
  // 32 bytes are 256 bits, which need 43 characters; padding would make it 44.
  EXPECT_EQ(nonce.size(), 43u);
  EXPECT_EQ(base64UrlDecodeUnpadded(nonce)->size(), 32u);
  // A second draw must differ, which a generator restarted with the same seed on every call would
  // fail.
  EXPECT_NE(randomBase64Url(kAppAuthNonceBytes), nonce);
}

}  // namespace
}  // namespace vessa

// The control messages of the display stream: the readers' field rules, the
// handshake rules, the writers' exact field order, the error texts, and
// every message surviving a trip through a control frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/text/json.h"
#include "services/virtual_display/vd_control_messages.h"
#include "services/virtual_display/vd_frame_parser.h"
#include "services/virtual_display/vd_host_messages.h"
#include "services/virtual_display/vd_framing.h"

namespace vessa {
namespace {

// Wraps one field value in a message; "<missing>" leaves the field out.
Json withField(std::string_view key, std::string_view valueText) {
  // Both texts go through the JSON parser, so a case picks the type by its spelling: `5` is a
  // number and `"5"`, with its quotes, a string. The `op` is a dummy, since the field readers look
  // only at the key they are given.
  Json message = parseJson(R"({"op":"x"})");
  if (valueText != "<missing>") message[std::string(key)] = parseJson(valueText);
  return message;
}

// Each value runs through `vdFlag` and through two typed readers, so a reader that stops following
// the shared flag rule fails here.
TEST(VdControlMessageFields, a_flag_is_true_only_for_json_true) {
  struct Case {
    std::string_view value;
    bool expect;
  };
  // No truthiness applies: the number 1, the string "true" and an array holding true all read as
  // false, just like null and an absent field.
  const Case cases[] = {{"true", true}, {"false", false}, {"1", false},   {"\"true\"", false},
                        {"null", false}, {"<missing>", false}, {"[true]", false}, {"{}", false}};
  for (const Case& c : cases) {
    // The trace puts the case's value into the failure output, since EXPECT failures don't stop
    // the loop and would otherwise look alike.
    SCOPED_TRACE(std::string(c.value));
    Json message = withField("enabled", c.value);
    EXPECT_EQ(vdFlag(message, "enabled"), c.expect);
    // Both requests have a field named `enabled`, so one message serves the two readers.
    EXPECT_EQ(VdAudioRequest::fromJson(message).enabled, c.expect);
    EXPECT_EQ(VdSettingRequest::fromJson(message).enabled, c.expect);
  }
}

TEST(VdControlMessageFields, an_integer_is_truncated_toward_zero_or_takes_its_default) {
  struct Case {
    std::string_view value;
    std::int64_t expect;
  };
  // No case converts to 77, so a result of 77 can only mean that the default was taken.
  constexpr std::int64_t kDefault = 77;
  // Three rules are mixed here. Fractions are cut toward zero, so -0.5 gives 0 where rounding down
  // would give -1. Null, absent fields, strings and booleans take the default. Numbers beyond the
  // 64-bit range stop at its nearest limit: 18446744073709551615 is 2^64 - 1, which a plain cast
  // from unsigned would turn into -1.
  const Case cases[] = {
      {"2.9", 2},
      {"-2.9", -2},
      {"-0.5", 0},
      {"5", 5},
      {"1e3", 1000},
      {"null", kDefault},
      {"<missing>", kDefault},
      {"\"5\"", kDefault},
      {"true", kDefault},
      {"1e300", std::numeric_limits<std::int64_t>::max()},
      {"-1e300", std::numeric_limits<std::int64_t>::min()},
      {"18446744073709551615", std::numeric_limits<std::int64_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value));
    EXPECT_EQ(vdInt(withField("id", c.value), "id", kDefault), c.expect);
  }
}

// Each message here leaves out or bends some fields, and the checks pin what the typed reader puts
// in their place. Changing a default changes how a short message from the other side is
// understood.
TEST(VdControlMessageFields, typed_readers_apply_the_stated_defaults) {
  // `n` defaults to 1, not 0: a missing count is one click.
  EXPECT_EQ(VdInput::fromJson(parseJson(R"({"op":"input","kind":"click","x":0.25,"y":0.75})")),
            (VdInput{"click", 0.25, 0.75, 1}));
  // The click count follows the integer rule too: 2.7 is cut to 2, not rounded to 3.
  EXPECT_EQ(VdInput::fromJson(parseJson(R"({"op":"input","kind":"click","x":0,"y":1,"n":2.7})")).n, 2);
  // Pointer and scroll values keep their fractions.
  EXPECT_EQ(VdScroll::fromJson(parseJson(R"({"op":"scroll","x":0.5,"y":0.125,"dx":-12.5,"dy":40.25,"finish":1})")),
            (VdScroll{0.5, 0.125, -12.5, 40.25, false}));
  // An absent id and an explicit null can't be told apart after reading; both become 0.
  EXPECT_EQ(VdCloseWindowRequest::fromJson(parseJson(R"({"op":"closeWindow"})")).id, 0);
  EXPECT_EQ(VdCloseWindowRequest::fromJson(parseJson(R"({"op":"closeWindow","id":null})")).id, 0);

  // The width goes through the truncating reader, so 1280.9 becomes 1280. The mode is absent and
  // falls back to "virtual".
  VdCreate create = VdCreate::fromJson(parseJson(R"({"op":"create","w":1280.9,"h":800})"));
  EXPECT_EQ(create.mode, "virtual");
  EXPECT_EQ(create.w, 1280);
  // Scale and frame QP get their defaults through accessors, 2 and 38 here.
  EXPECT_EQ(create.scaleOrDefault(), 2);
  EXPECT_EQ(create.frameQp(), 38);
  // Frame rate and bitrate have no default at this level. They stay empty, so the code that uses
  // them can still tell "not asked for" from a chosen value.
  EXPECT_EQ(create.fps, std::nullopt);
  EXPECT_EQ(create.bitrate, std::nullopt);

  // A reply with nothing but its op reads as headless and supported, with empty lists, so absent
  // lists need no special handling by the caller.
  VdDisplaysReply displays = VdDisplaysReply::fromJson(parseJson(R"({"op":"displays"})"));
  EXPECT_TRUE(displays.headless);
  EXPECT_TRUE(displays.supported);
  EXPECT_TRUE(displays.displays.empty());
  EXPECT_TRUE(displays.applications.empty());
  // A default of true still falls to false for anything but JSON true.
  EXPECT_FALSE(VdDisplaysReply::fromJson(parseJson(R"({"op":"displays","headless":1})")).headless);
  // When `supported` is false and no `msg` came along, the reader fills in the standard text, so
  // there is something to show.
  EXPECT_EQ(VdDisplaysReply::fromJson(parseJson(R"({"op":"displays","supported":false})")).msg,
            "screen sharing is not supported on this host");

  // The nested transport block gets its default as well, even though the message holds no
  // transport field at all.
  VdReady ready = VdReady::fromJson(parseJson(R"({"op":"ready"})"));
  EXPECT_EQ(ready.codec, "h264");
  EXPECT_TRUE(ready.inputAvailable);
  EXPECT_EQ(ready.transport.fecPercent, 20);

  // Only `asc` is given; codec, sample rate and channel count come from the reader's defaults.
  VdAudioReply audio = VdAudioReply::fromJson(parseJson(R"({"op":"audio","enabled":true,"asc":"EhA="})"));
  EXPECT_EQ(audio.codec, "aac-lc");
  EXPECT_EQ(audio.sampleRate, 48000);
  EXPECT_EQ(audio.channels, 2);
}

TEST(VdControlMessageFields, unknown_fields_and_a_missing_op_change_nothing) {
  Json plain = parseJson(R"({"op":"key","k":"a","mods":["ctrl"]})");
  // Two unknown keys, `zz` and `k2`, are ignored, and the number 5 in `mods` is dropped because it
  // is not a string. What remains is "ctrl" alone, equal to the plain message.
  Json extra = parseJson(R"({"op":"key","zz":[1,2],"k":"a","mods":["ctrl",5],"k2":"b"})");
  EXPECT_EQ(VdKey::fromJson(extra), VdKey::fromJson(plain));

  // An absent, null or numeric op reads as the empty string. That matches no known op, so the
  // handshake rule for it is `unchecked`, the same as for an unknown word.
  for (std::string_view text : {R"({"k":"a"})", R"({"op":null})", R"({"op":5})"}) {
    SCOPED_TRACE(std::string(text));
    Json message = parseJson(text);
    EXPECT_EQ(vdOp(message), "");
    EXPECT_EQ(vdHelloRule(vdOp(message)), VdHelloRule::unchecked);
  }
}

TEST(VdControlMessageHandshake, hello_accepts_only_proto_whose_integer_part_is_2) {
  struct Case {
    std::string_view hello;
    // An empty optional means the hello is accepted; otherwise it holds the exact text of the
    // refusal.
    std::optional<std::string> refusal;
  };
  // The number is truncated before it is compared with 2, so 2.9 passes while 1.9 becomes 1 and
  // fails. The refusal quotes the value as it was sent, not the truncated one: "1.9", not "1". An
  // absent proto prints as null, and a string keeps its quotes.
  const Case cases[] = {
      {R"({"op":"hello","proto":2})", std::nullopt},
      {R"({"op":"hello","proto":2.5})", std::nullopt},
      {R"({"op":"hello","proto":2.9})", std::nullopt},
      {R"({"op":"hello","proto":3})", "unsupported proto 3"},
      {R"({"op":"hello","proto":1.9})", "unsupported proto 1.9"},
      {R"({"op":"hello","proto":-2.5})", "unsupported proto -2.5"},
      {R"({"op":"hello"})", "unsupported proto null"},
      {R"({"op":"hello","proto":null})", "unsupported proto null"},
      {R"({"op":"hello","proto":"2"})", "unsupported proto \"2\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hello));
    EXPECT_EQ(VdHello::fromJson(parseJson(c.hello)).protoRefusal(), c.refusal);
  }
}

TEST(VdControlMessageHandshake, each_op_has_its_rule_before_hello) {
  struct Case {
    std::string_view op;
    VdHelloRule rule;
  };
  // The lookup is case-sensitive: "Hello" is not the handshake word and ends up as `unchecked`,
  // like any unlisted op. An op that must wait for the hello therefore needs its own entry in the
  // lookup, or it falls through to `unchecked`.
  const Case cases[] = {
      {"hello", VdHelloRule::handshake},         {"displays", VdHelloRule::required},
      {"create", VdHelloRule::required},         {"resize", VdHelloRule::required},
      {"wake", VdHelloRule::required},           {"quickAccess", VdHelloRule::required},
      {"coverScreen", VdHelloRule::required},    {"audio", VdHelloRule::required},
      {"bitrate", VdHelloRule::required},        {"closeWindow", VdHelloRule::required},
      {"ping", VdHelloRule::ignoredBefore},      {"videoTransport", VdHelloRule::ignoredBefore},
      {"destroy", VdHelloRule::unchecked},       {"keyframe", VdHelloRule::unchecked},
      {"input", VdHelloRule::unchecked},         {"scroll", VdHelloRule::unchecked},
      {"key", VdHelloRule::unchecked},           {"text", VdHelloRule::unchecked},
      {"videoFeedback", VdHelloRule::unchecked}, {"Hello", VdHelloRule::unchecked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op));
    EXPECT_EQ(vdHelloRule(c.op), c.rule);
  }
  // The op's name is placed into the refusal text, so the sender can see which request came too
  // early.
  EXPECT_EQ(vdHelloRequiredText("create"), "hello required before create");
}

// The lists are compared as vectors and the messages as text, so a word or field that moves fails
// even when the content is the same.
TEST(VdControlMessageHandshake, capability_words_keep_their_order) {
  EXPECT_EQ(VdHello::forViewer(std::nullopt, false).capabilities, (std::vector<std::string>{"videoChunk"}));
  // With both a connection id and the flag set, the two optional words follow `videoChunk`, and
  // the id itself is written as the last field.
  VdHello withLink = VdHello::forViewer("conn-7", true);
  EXPECT_EQ(withLink.capabilities, (std::vector<std::string>{"videoChunk", "video_datagram", "hevc"}));
  EXPECT_EQ(toJsonText(withLink.toJson()),
            R"({"op":"hello","proto":2,"capabilities":["videoChunk","video_datagram","hevc"],)"
            R"("datagramConnectionId":"conn-7"})");
  // The bare hello still writes an empty `capabilities` array, but leaves the connection id out
  // instead of writing null.
  EXPECT_EQ(toJsonText(VdHello::bare().toJson()), R"({"op":"hello","proto":2,"capabilities":[]})");
  // An id of another type is no id, so no link is looked up.
  EXPECT_EQ(VdHello::fromJson(parseJson(R"({"op":"hello","proto":2,"datagramConnectionId":7})")).datagramConnectionId,
            std::nullopt);

  // "bitrate" is listed even when no flag is set, so it is the fixed first word of the host's
  // list.
  EXPECT_EQ(vdHostCapabilityWords({}), (std::vector<std::string>{"bitrate"}));
  EXPECT_EQ(vdHostCapabilityWords({.videoDatagram = true, .hevc = true, .wake = true, .audio = true}),
            (std::vector<std::string>{"bitrate", "video_datagram", "hevc", "wake", "audio"}));
  // Flags left out of the initializer are false. Their words are skipped and the rest close up in
  // the same order.
  EXPECT_EQ(vdHostCapabilityWords({.wake = true, .audio = true}),
            (std::vector<std::string>{"bitrate", "wake", "audio"}));
}

TEST(VdControlMessageCreate, viewport_and_frame_qp_must_be_whole_and_in_range) {
  struct Case {
    std::string_view create;
    bool valid;
  };
  // The viewport is all or nothing: neither side given is valid, one side alone or paired with
  // null is not. The rows put the smallest accepted width at 2 and the largest accepted height at
  // 32768, with 1 and 32769 refused. Frame QP runs from 1 to 51, both included.
  const Case cases[] = {
      {R"({"op":"create","w":100,"h":100})", true},
      {R"({"op":"create","viewportW":1920})", false},
      {R"({"op":"create","viewportH":1080})", false},
      {R"({"op":"create","viewportW":1920,"viewportH":null})", false},
      {R"({"op":"create","viewportW":1920,"viewportH":1080})", true},
      {R"({"op":"create","viewportW":2,"viewportH":32768})", true},
      {R"({"op":"create","viewportW":1,"viewportH":1080})", false},
      {R"({"op":"create","viewportW":1920,"viewportH":32769})", false},
      {R"({"op":"create","viewportW":1920.5,"viewportH":1080})", false},
      {R"({"op":"create","viewportW":"1920","viewportH":1080})", false},
      {R"({"op":"create","maxAllowedFrameQP":51})", true},
      {R"({"op":"create","maxAllowedFrameQP":1})", true},
      {R"({"op":"create","maxAllowedFrameQP":52})", false},
      {R"({"op":"create","maxAllowedFrameQP":0})", false},
      {R"({"op":"create","maxAllowedFrameQP":20.5})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.create));
    // The check takes the raw message because it must see the value as sent. A truncating read
    // such as `vdInt` would turn 1920.5 into 1920 and hide that it was not whole.
    EXPECT_EQ(vdViewportAndQpValid(parseJson(c.create)), c.valid);
  }
}

TEST(VdControlMessageCreate, a_transport_request_needs_json_integers_in_range) {
  struct Case {
    std::string_view fields;
    // `present` says that some transport field was sent, and `block` is filled only when the whole
    // set is acceptable.
    bool present;
    std::optional<VdTransportBlock> block;
  };
  // Here the spelling of a number matters: 5.0 and 1e0 are refused although they equal 5 and 1.
  // The session id must lie in 1 to 4294967295, so 0 and 2^32 fail. An absent `fecPercent` gives
  // 20, while 25 is refused even though 20 and 30 are both accepted. In the last row the id and
  // generation count as a request without `videoTransport`.
  const Case cases[] = {
      {R"("w":10)", false, std::nullopt},
      {R"("videoTransport":"datagram","sessionId":5,"generation":1)", true, VdTransportBlock{"datagram", 5, 1, 20}},
      {R"("videoTransport":"ssh","sessionId":4294967295,"generation":9,"fecPercent":30)", true,
       VdTransportBlock{"ssh", 4294967295, 9, 30}},
      {R"("videoTransport":"datagram","sessionId":5.0,"generation":1)", true, std::nullopt},
      {R"("videoTransport":"datagram","sessionId":5,"generation":1e0)", true, std::nullopt},
      {R"("videoTransport":"datagram","sessionId":0,"generation":1)", true, std::nullopt},
      {R"("videoTransport":"datagram","sessionId":4294967296,"generation":1)", true, std::nullopt},
      {R"("videoTransport":"datagram","sessionId":5,"generation":1,"fecPercent":25)", true, std::nullopt},
      {R"("videoTransport":"datagram","sessionId":5,"generation":1,"fecPercent":20.0)", true, std::nullopt},
      {R"("videoTransport":"quic","sessionId":5,"generation":1)", true, std::nullopt},
      {R"("sessionId":5,"generation":1)", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fields));
    // The row's fields are spliced in after the op, so rows are written without braces.
    auto request = VdTransportRequest::fromCreate(parseJson(std::string(R"({"op":"create",)") +
                                                            std::string(c.fields) + "}"));
    EXPECT_EQ(request.present, c.present);
    EXPECT_EQ(request.block, c.block);
    // Having no block is not an error by itself. The first row has neither a request nor a block
    // and must not count as invalid.
    EXPECT_EQ(request.invalid(), c.present && !c.block);
  }
}

// The messages are compared as finished text, which pins field order, number spelling and left-out
// fields all at once.
TEST(VdControlMessageWriters, write_fields_in_their_table_order) {
  // Width, height, scale and frame QP are left unset on purpose: none may appear in the output,
  // not even the QP of 38 that `frameQp()` would report for it.
  VdCreate app;
  app.mode = "app";
  app.displayId = 1;
  app.bundleId = "org.example.editor";
  app.windowId = 42;
  app.fps = 30;
  app.bitrate = 6000000;
  app.viewportW = 1920;
  app.viewportH = 1080;
  app.transport = VdTransportBlock{"datagram", 9, 3, 20};
  // Resize shares the create type but has its own writer, which emits only the size and scale
  // under the op "resize".
  VdCreate resize;
  resize.w = 1280;
  resize.h = 800;
  resize.scale = 2;

  // Codec, sample rate and channel count are not set here, so the expected text also covers the
  // defaults of a reply built in code.
  VdAudioReply audioOn{.enabled = true, .requestId = 4, .asc = "EhA=", .bitrateBps = 128000, .canMuteHost = true};
  VdDisplaysReply displays{.displays = parseJson(R"([{"id":1}])"), .capabilities = {"bitrate", "wake"}};

  struct Case {
    std::string_view name;
    Json message;
    std::string_view expect;
  };
  // Several writers drop fields by state. A click carries `n` and a move does not; `finish` is
  // written only when true; empty `mods` and an empty request id vanish. A disabled audio reply
  // loses `asc` although it was set, and a lost focus loses `secure` and `multiline` although both
  // are true. Doubles keep their point, so 1.0 is never written as 1. In the feedback row, 3
  // received and 1 missing give a loss of 1 / 4 = 0.25.
  const Case cases[] = {
      {"create app", app.toJson(),
       R"({"op":"create","mode":"app","displayId":1,"bundleId":"org.example.editor","windowId":42,"fps":30,)"
       R"("bitrate":6000000,"viewportW":1920,"viewportH":1080,"videoTransport":"datagram","sessionId":9,)"
       R"("generation":3,"fecPercent":20})"},
      {"resize", resize.toResizeJson(), R"({"op":"resize","w":1280,"h":800,"scale":2})"},
      {"input move", VdInput{"move", 0.5, 0.25, 1}.toJson(), R"({"op":"input","kind":"move","x":0.5,"y":0.25})"},
      {"input click", VdInput{"click", 1.0, 0.0, 2}.toJson(),
       R"({"op":"input","kind":"click","x":1.0,"y":0.0,"n":2})"},
      {"scroll last", VdScroll{0.5, 0.5, 0.0, -3.5, true}.toJson(),
       R"({"op":"scroll","x":0.5,"y":0.5,"dx":0.0,"dy":-3.5,"finish":true})"},
      {"scroll", VdScroll{0.5, 0.5, 1.5, 0.0, false}.toJson(), R"({"op":"scroll","x":0.5,"y":0.5,"dx":1.5,"dy":0.0})"},
      {"key", VdKey{"c", {"cmd", "shift"}}.toJson(), R"({"op":"key","k":"c","mods":["cmd","shift"]})"},
      {"key bare", VdKey{"enter", {}}.toJson(), R"({"op":"key","k":"enter"})"},
      {"bitrate request", VdBitrateRequest{2500000, 7}.toJson(),
       R"({"op":"bitrate","videoBps":2500000,"requestId":7})"},
      {"audio request", VdAudioRequest{true, false, 3}.toJson(),
       R"({"op":"audio","enabled":true,"muteHost":false,"requestId":3})"},
      {"fallback request", VdVideoTransportRequest{"ssh", 9, 4}.toJson(),
       R"({"op":"videoTransport","videoTransport":"ssh","sessionId":9,"generation":4})"},
      {"feedback", VdVideoFeedback::fromCounts(9, 3, 3, 1, 12.5).toJson(),
       R"({"op":"videoFeedback","sessionId":9,"generation":3,"lossRate":0.25,"frameP95Ms":12.5,)"
       R"("receivedShards":3,"missingShards":1})"},
      {"state", VdStateSync{true, false}.toJson(), R"({"op":"stateSync","quickAccess":true,"coverScreen":false})"},
      {"displays", displays.toJson(),
       R"({"op":"displays","displays":[{"id":1}],"applications":[],"headless":true,"primaryOnly":false,)"
       R"("locked":false,"supported":true,"capabilities":["bitrate","wake"]})"},
      {"no plugin", VdDisplaysReply::unsupportedJson(),
       R"({"op":"displays","displays":[],"headless":true,"supported":false,)"
       R"("msg":"screen sharing is not supported on this host"})"},
      {"ready", VdReady{{"ssh", 0, 0, 20}, "h264", true, 2, 2560, 1600, 2.0}.toJson(),
       R"({"op":"ready","videoTransport":"ssh","sessionId":0,"generation":0,"fecPercent":20,"codec":"h264",)"
       R"("inputAvailable":true,"displayId":2,"w":2560,"h":1600,"scale":2.0})"},
      {"transport", vdVideoTransportJson({"ssh", 9, 4, 30}),
       R"({"op":"videoTransport","videoTransport":"ssh","sessionId":9,"generation":4,"fecPercent":30})"},
      {"stats", VdStatsMessage{30, 6100, 6000, 100, 1, 2, 3, 4, 5}.toJson(),
       R"({"op":"stats","fps":30,"kbps":6100,"videoKbps":6000,"audioKbps":100,"audioDropped":1,)"
       R"("videoDropped":2,"datagramQueuedBytes":3,"datagramDropped":4,"audioQueueMs":5})"},
      {"pong", VdPing{11}.toPongJson(), R"({"op":"pong","id":11})"},
      {"wake", vdWakeReplyJson(), R"({"op":"wake","ok":true,"scope":"display"})"},
      {"bitrate echoes id", VdBitrateReply{true, 7, 2500000}.toJson(),
       R"({"op":"bitrate","ok":true,"requestId":7,"videoBps":2500000})"},
      {"bitrate without id", VdBitrateReply{false, std::nullopt, 6000000}.toJson(),
       R"({"op":"bitrate","ok":false,"videoBps":6000000})"},
      {"audio on", audioOn.toJson(),
       R"({"op":"audio","enabled":true,"requestId":4,"codec":"aac-lc","sampleRate":48000,"channels":2,)"
       R"("asc":"EhA=","bitrateBps":128000,"canMuteHost":true,"hostAudioMuted":false})"},
      {"audio off", VdAudioReply{.enabled = false, .requestId = 5, .asc = "EhA="}.toJson(),
       R"({"op":"audio","enabled":false,"requestId":5,"canMuteHost":false,"hostAudioMuted":false})"},
      {"close window", vdCloseWindowReplyJson(42), R"({"op":"closeWindow","ok":true,"id":42})"},
      {"focus", VdTextFocusMessage{true, true, false}.toJson(),
       R"({"op":"textFocus","active":true,"secure":true,"multiline":false})"},
      {"focus lost", VdTextFocusMessage{false, true, true}.toJson(), R"({"op":"textFocus","active":false})"},
      {"error", VdErrorMessage::of(VdErrorCode::busy, vd_error_text::kBusy).toJson(),
       R"({"op":"error","code":"busy","msg":"Screen sharing moved to another device."})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(toJsonText(c.message), c.expect);
  }
}

TEST(VdControlMessageWriters, feedback_caps_counts_and_keeps_the_loss_ratio) {
  // With no shards counted the ratio would be 0 / 0, which is NaN and equal to nothing, so the
  // loss must come out as 0.0.
  EXPECT_EQ(VdVideoFeedback::fromCounts(1, 1, 0, 0, std::nullopt).lossRate, 0.0);
  // The received count exceeds the signed 32-bit limit and is capped at 2147483647; the missing
  // count fits and stays. The ratio must be taken from the uncapped counts: 2 / (6 + 2) = 0.25,
  // whereas the capped value would give about 0.48.
  VdVideoFeedback huge = VdVideoFeedback::fromCounts(1, 1, 6000000000ULL, 2000000000ULL, std::nullopt);
  EXPECT_EQ(huge.receivedShards, 2147483647);
  EXPECT_EQ(huge.missingShards, 2000000000);
  EXPECT_DOUBLE_EQ(huge.lossRate, 0.25);
  // With no timing the key is absent, not null.
  EXPECT_FALSE(huge.toJson().contains("frameP95Ms"));
}

TEST(VdControlMessageErrors, codes_and_texts_are_the_hosts_own) {
  struct Case {
    VdErrorCode code;
    std::string_view name;
  };
  // Each pair is checked in both directions, so a name changed in only one of the two mappings is
  // caught.
  const Case codes[] = {
      {VdErrorCode::badProto, "bad_proto"},
      {VdErrorCode::busy, "busy"},
      {VdErrorCode::internal, "internal"},
      {VdErrorCode::permission, "permission"},
      {VdErrorCode::createFailed, "create_failed"},
      {VdErrorCode::inputPermission, "input_permission"},
      {VdErrorCode::inputUnavailable, "input_unavailable"},
      {VdErrorCode::wakeFailed, "wake_failed"},
      {VdErrorCode::closeFailed, "close_failed"},
      {VdErrorCode::windowOffScreen, "window_off_screen"},
  };
  for (const Case& c : codes) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(vdErrorCodeName(c.code), c.name);
    EXPECT_EQ(vdErrorCodeFromName(c.name), c.code);
  }
  // An unknown name gives an empty optional, not some catch-all code, so callers have to handle
  // that case themselves.
  EXPECT_EQ(vdErrorCodeFromName("no_frames"), std::nullopt);

  using namespace vd_error_text;
  // Holding both sides as `string_view` makes the comparison look at characters; EXPECT_EQ on two
  // plain C string pointers would compare addresses.
  struct Text {
    std::string_view actual;
    std::string_view expect;
  };
  const Text texts[] = {
      {kMalformedFrame, "malformed frame"},
      {kHelloAlreadyCompleted, "hello already completed"},
      {kInvalidViewportOrQp, "invalid viewport or frame QP"},
      {kInvalidVideoTransport, "invalid video transport parameters"},
      {kStaleVideoGeneration, "stale video generation"},
      {kBusy, "Screen sharing moved to another device."},
      {kNotSupported, "screen sharing is not supported on this host"},
      {kUnknownCreateMode, "unknown create mode"},
      {kBadCreateArguments, "bad create/resize arguments"},
      {kAppNeedsBundleId, "app mode requires bundleId"},
      {kAccessibilityMissing, "accessibility permission missing"},
      {kInputNotAvailable, "input is not available on this host"},
      {kWakeNotSupported, "display wake is not supported on this host"},
      {kCloseNeedsWindowId, "closeWindow requires a window id"},
      {kWindowNotClosed, "that window could not be closed"},
      {kCloseNotSupported, "closing windows is not supported on this host"},
      {kWindowOffScreen, "the captured window keeps leaving the screen"},
  };
  for (const Text& t : texts) EXPECT_EQ(t.actual, t.expect);

  // The plugin's own message wins; without one the fallback is sent.
  EXPECT_EQ(VdErrorMessage::fromPlugin(VdErrorCode::inputPermission, "", kAccessibilityMissing),
            (VdErrorMessage{"input_permission", "accessibility permission missing"}));
  EXPECT_EQ(VdErrorMessage::fromPlugin(VdErrorCode::permission, "screen recording denied", "permission"),
            (VdErrorMessage{"permission", "screen recording denied"}));
  // The message keeps its code as text, so reading one does not go through the enum.
  EXPECT_EQ(VdErrorMessage::fromJson(parseJson(R"({"op":"error","code":"wake_failed","msg":"no display"})")),
            (VdErrorMessage{"wake_failed", "no display"}));
}

// Every message, framed and read back one byte at a time, decodes to the
// value it was written from.
TEST(VdControlMessageFrames, every_message_survives_a_control_frame) {
  // Size, scale and viewport stay unset, so the trip must also bring empty fields back as empty.
  VdCreate mirror;
  mirror.mode = "mirror";
  mirror.displayId = 3;
  mirror.fps = 30;
  mirror.bitrate = 4000000;
  mirror.maxAllowedFrameQP = 40;
  mirror.transport = VdTransportBlock{"datagram", 77, 2, 10};

  // The position in this list is the index used with `read` below, so a new message belongs at the
  // end, together with its own check. The accented text has characters of several bytes, which the
  // byte-wise feed cuts apart. The feedback loss, 1 / 100, has no exact binary form, so it returns
  // equal only if the text carries enough digits.
  std::vector<Json> written{
      VdHello::forViewer("conn-1", true).toJson(),
      mirror.toJson(),
      VdInput{"rdown", 0.125, 0.875, 1}.toJson(),
      VdScroll{0.5, 0.5, -80.5, 12.25, true}.toJson(),
      VdKey{"f5", {"alt"}}.toJson(),
      VdText{"héllo ✓"}.toJson(),
      VdVideoFeedback::fromCounts(77, 2, 99, 1, 16.0).toJson(),
      VdReady{{"datagram", 77, 2, 10}, "hevc", false, 3, 1920, 1080, 1.5}.toJson(),
      VdAudioReply{.enabled = true, .asc = "EhA=", .magicCookie = "AQI=", .bitrateBps = 96000}.toJson(),
      VdTextFocusMessage{true, false, true}.toJson(),
  };
  // The frames are joined with nothing between them, so the parser has to find each boundary from
  // the frames themselves.
  std::vector<std::uint8_t> stream;
  for (const Json& message : written) {
    auto frame = encodeControl(message);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  std::vector<Json> read;
  // One parser serves the whole stream because it has to remember a partly received frame from one
  // byte to the next.
  VdFrameParser parser;
  for (std::uint8_t byte : stream) {
    // Most calls complete no frame and leave the callback unused. `std::get` throws if a frame is
    // not a control frame, which fails the test. The span covers a loop variable, so it is valid
    // only during this call.
    parser.add(std::span(&byte, 1), [&](VdFrame frame) { read.push_back(std::get<VdControl>(frame).message); });
  }
  // This has to be ASSERT: with a frame lost, the indexing below would run past the end of `read`.
  ASSERT_EQ(read.size(), written.size());

  EXPECT_EQ(VdHello::fromJson(read[0]), VdHello::forViewer("conn-1", true));
  EXPECT_EQ(VdCreate::fromJson(read[1]), mirror);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(VdInput::fromJson(read[2]), (VdInput{"rdown", 0.125, 0.875, 1}));
  EXPECT_EQ(VdScroll::fromJson(read[3]), (VdScroll{0.5, 0.5, -80.5, 12.25, true}));
  EXPECT_EQ(VdKey::fromJson(read[4]), (VdKey{"f5", {"alt"}}));
  EXPECT_EQ(VdText::fromJson(read[5]), VdText{"héllo ✓"});
  EXPECT_EQ(VdVideoFeedback::fromJson(read[6]), VdVideoFeedback::fromCounts(77, 2, 99, 1, 16.0));
  EXPECT_EQ(VdReady::fromJson(read[7]), (VdReady{{"datagram", 77, 2, 10}, "hevc", false, 3, 1920, 1080, 1.5}));
  EXPECT_EQ(VdAudioReply::fromJson(read[8]),
            (VdAudioReply{.enabled = true, .asc = "EhA=", .magicCookie = "AQI=", .bitrateBps = 96000}));
  EXPECT_EQ(VdTextFocusMessage::fromJson(read[9]), (VdTextFocusMessage{true, false, true}));
  // Comparing the JSON itself also catches a changed field that a typed reader would ignore; the
  // index in the output tells which message differs.
  for (std::size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i], written[i]) << i;
}

}  // namespace
}  // namespace vessa

#include "vd_tests/plugin_test_fixture.h"

#include <gmock/gmock.h>
#include <gst/gst.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include <X11/Xlib.h>

#include "engine/texture_registry.h"
#include "virtual_display/vd_decoder.h"

namespace vessa::runner::test {
namespace {

using engine::Bytes;
using engine::Value;
using engine::ValueMap;

// A solid picture on the headless display, so decoded pixels can be told
// apart by channel order. Left open until the process ends: closing it would
// unmap the window.
void fillScreen(const std::string& name, unsigned long rgb) {
  Display* display = XOpenDisplay(name.c_str());
  ASSERT_NE(display, nullptr);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = rgb;
  Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, DisplayWidth(display, 0),
                                DisplayHeight(display, 0), 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(display, window);
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 0, 0);
  XSync(display, False);
}

// Frames events of the plugin's own capture of a headless display of that
// size: a key frame first, then the deltas that follow it.
std::vector<Bytes> recordStream(int width, int height, unsigned long rgb, size_t count) {
  PluginHarness capture;
  auto created = capture.call("create", virtualCreate(width, height));
  if (!created.isSuccess()) throw std::runtime_error("create failed: " + errorMessage(created));
  fillScreen(capture.state().virtualDisplayName, rgb);
  spinFor(500ms);
  capture.listenFrames();
  capture.call("requestKeyframe");
  if (!spinUntil(
          [&] {
            auto key = std::find_if(capture.received.begin(), capture.received.end(),
                                    [](const Bytes& event) { return event[0] == 1; });
            return key != capture.received.end() && capture.received.end() - key >= static_cast<long>(count);
          },
          30s)) {
    throw std::runtime_error("no stream recorded");
  }
  auto key = std::find_if(capture.received.begin(), capture.received.end(), [](const Bytes& event) { return event[0] == 1; });
  return std::vector<Bytes>(key, key + static_cast<long>(count));
}

// The decoder's channels from the application's end of the harness's engine.
class DecoderClient {
 public:
  explicit DecoderClient(PluginHarness& harness)
      : harness_(harness), methods_(harness.engine().appMessenger(), "vessa.vd/decoder") {}

  engine::MethodResponse call(std::string method, Value arguments = {}) {
    std::optional<engine::MethodResponse> answer;
    methods_.invokeMethod(std::move(method), std::move(arguments),
                          [&](engine::MethodResponse response) { answer = std::move(response); });
    if (!spinUntil([&] { return answer.has_value(); }, 10s)) throw std::runtime_error("no answer in time");
    return std::move(*answer);
  }

  int64_t init() {
    auto response = call("init", Value(ValueMap{{"w", 0}, {"h", 0}}));
    if (!response.isSuccess()) throw std::runtime_error("init failed: " + errorMessage(response));
    return response.value().get<ValueMap>()["textureId"].get<int64_t>();
  }

  void feed(const Bytes& packet) { call("feed", Value(packet)); }

  void listen() {
    events_ = std::make_unique<engine::EventChannel>(harness_.engine().appMessenger(), "vessa.vd/decoder_events");
    subscription_ = events_->listen({}, [this](const Value& event) {
      const auto& map = event.get<ValueMap>();
      std::string name = map["event"].get<std::string>();
      if (name == "frame") {
        ++frames;
        events.push_back("frame");
      } else {
        events.push_back(name + " " + std::to_string(map["w"].get<int64_t>()) + "x" +
                         std::to_string(map["h"].get<int64_t>()));
      }
    });
  }

  std::vector<std::string> sizes() const {
    std::vector<std::string> found;
    for (const auto& event : events) {
      if (event != "frame") found.push_back(event);
    }
    return found;
  }

  const VdDecoder& decoder() const { return harness_.plugin()->decoder(); }

  std::vector<std::string> events;
  int frames = 0;

 private:
  PluginHarness& harness_;
  engine::MethodChannel methods_;
  std::unique_ptr<engine::EventChannel> events_;
  engine::EventSubscription subscription_;
};

// Recorded once: a headless display takes seconds to start.
class VdDecoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gst_init(nullptr, nullptr);
    small_ = new std::vector<Bytes>(recordStream(1280, 720, 0xff0000, 20));
    large_ = new std::vector<Bytes>(recordStream(1920, 1080, 0x0000ff, 20));
  }
  static void TearDownTestSuite() {
    delete small_;
    delete large_;
  }

  // Fed at the stream's own pace, so each frame is decoded and marked
  // before the next arrives.
  static void feedPaced(DecoderClient& client, const std::vector<Bytes>& frames) {
    for (const Bytes& frame : frames) {
      client.feed(frame);
      spinFor(33ms);
    }
  }

  static std::vector<Bytes>* small_;
  static std::vector<Bytes>* large_;
};

std::vector<Bytes>* VdDecoderTest::small_ = nullptr;
std::vector<Bytes>* VdDecoderTest::large_ = nullptr;

Bytes keyPacket(size_t size) {
  Bytes packet(size, 0);
  packet[0] = 1;
  return packet;
}

TEST_F(VdDecoderTest, packets_that_cannot_start_decoding_are_dropped) {
  PluginHarness harness;
  DecoderClient client(harness);
  // Before init there is nowhere to decode: answered, and nothing starts.
  auto early = client.call("feed", Value(small_->front()));
  EXPECT_TRUE(early.isSuccess());
  EXPECT_FALSE(client.decoder().decoding());

  client.listen();
  client.init();
  struct Case {
    const char* name;
    Bytes packet;
  };
  Bytes oversized = small_->front();
  oversized.resize(kMaxDecoderFeedBytes + 1, 0);
  const Case cases[] = {
      {"header only", keyPacket(9)},
      {"above the largest unit", oversized},
      {"a delta before any key frame", (*small_)[1]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(client.call("feed", Value(c.packet)).isSuccess());
    EXPECT_FALSE(client.decoder().hasKeyFrame());
  }
  // The rest of the deltas alone decode to nothing.
  feedPaced(client, std::vector<Bytes>(small_->begin() + 2, small_->end()));
  spinFor(500ms);
  EXPECT_EQ(client.frames, 0);

  // From the key frame on, the stream decodes.
  feedPaced(client, *small_);
  EXPECT_TRUE(spinUntil([&] { return client.frames > 0; }, 5s));
}

TEST_F(VdDecoderTest, a_second_init_keeps_the_texture_and_waits_for_a_new_key_frame) {
  PluginHarness harness;
  DecoderClient client(harness);
  client.listen();
  int64_t id = client.init();
  feedPaced(client, *small_);
  ASSERT_TRUE(spinUntil([&] { return client.frames > 0; }, 5s));

  EXPECT_EQ(client.init(), id);
  EXPECT_FALSE(client.decoder().hasKeyFrame());
  spinFor(300ms);
  int before = client.frames;
  feedPaced(client, std::vector<Bytes>(small_->begin() + 1, small_->end()));
  spinFor(500ms);
  EXPECT_EQ(client.frames, before);
  feedPaced(client, *small_);
  EXPECT_TRUE(spinUntil([&] { return client.frames > before; }, 5s));

  // dispose lets the texture go; the next init registers a new one.
  ASSERT_TRUE(client.call("dispose").isSuccess());
  EXPECT_EQ(harness.engine().textures().texture(id), nullptr);
  EXPECT_FALSE(client.decoder().decoding());
  EXPECT_NE(client.init(), id);
}

TEST_F(VdDecoderTest, each_size_is_reported_once_and_each_marked_frame_once) {
  PluginHarness harness;
  DecoderClient client(harness);
  client.listen();
  int64_t id = client.init();
  int signals = 0;
  harness.engine().textures().addFrameListener(id, [&] { ++signals; });
  // Each frame only once the last one was shown, so no two share a mark
  // however loaded the machine.
  size_t fed = 0;
  for (const auto* stream : {small_, large_}) {
    for (const Bytes& frame : *stream) {
      client.feed(frame);
      ++fed;
      spinUntil([&] { return static_cast<size_t>(client.frames) >= fed; }, 2s);
    }
  }
  spinUntil([&] { return static_cast<size_t>(client.frames) >= fed; }, 5s);
  spinFor(300ms);
  EXPECT_EQ(client.sizes(), (std::vector<std::string>{"size 1280x720", "size 1920x1080"}));
  // One "frame" event and one frame-available signal for each.
  EXPECT_EQ(static_cast<size_t>(client.frames), fed);
  EXPECT_EQ(signals, client.frames);
  // The size comes before the first frame of that size.
  ASSERT_GE(client.events.size(), 2u);
  EXPECT_EQ(client.events.front(), "size 1280x720");
}

TEST_F(VdDecoderTest, a_late_listener_hears_the_size_with_the_next_frame) {
  PluginHarness harness;
  DecoderClient client(harness);
  int64_t id = client.init();
  auto texture = harness.engine().textures().texture(id);
  ASSERT_NE(texture, nullptr);
  std::vector<Bytes> head(small_->begin(), small_->begin() + 10);
  feedPaced(client, head);
  ASSERT_TRUE(spinUntil([&] { return texture->copyPixels().has_value(); }, 5s));
  // Whatever the decoder still holds comes out before anyone listens.
  spinFor(500ms);

  client.listen();
  spinFor(200ms);
  EXPECT_TRUE(client.events.empty());
  client.feed((*small_)[10]);
  ASSERT_TRUE(spinUntil([&] { return client.frames > 0; }, 5s));
  EXPECT_EQ(client.events, (std::vector<std::string>{"size 1280x720", "frame"}));
}

TEST_F(VdDecoderTest, the_texture_holds_the_decoded_picture_in_bgrx_and_nothing_before_it) {
  PluginHarness harness;
  DecoderClient client(harness);
  client.listen();
  int64_t id = client.init();
  auto texture = harness.engine().textures().texture(id);
  ASSERT_NE(texture, nullptr);
  // Before the first frame a copy fails quietly: the view just keeps its background.
  EXPECT_FALSE(texture->copyPixels().has_value());

  feedPaced(client, *small_);
  ASSERT_TRUE(spinUntil([&] { return client.frames > 0; }, 5s));
  auto copy = texture->copyPixels();
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->width, 1280u);
  EXPECT_EQ(copy->height, 720u);
  ASSERT_EQ(copy->pixels.size(), size_t{1280} * 720 * 4);
  // The screen was red: B, G, R in that order, give or take the encoding.
  size_t middle = (size_t{360} * 1280 + 640) * 4;
  EXPECT_LT(copy->pixels[middle + 0], 40);
  EXPECT_LT(copy->pixels[middle + 1], 40);
  EXPECT_GT(copy->pixels[middle + 2], 215);
  // The picture keeps the time of the packet it was decoded from.
  std::vector<int64_t> fedPts;
  for (const Bytes& frame : *small_) {
    uint64_t pts = 0;
    for (int byte = 0; byte < 8; ++byte) pts |= uint64_t{frame[1 + byte]} << (8 * byte);
    fedPts.push_back(static_cast<int64_t>(pts));
  }
  EXPECT_THAT(fedPts, ::testing::Contains(copy->ptsUs));
}

TEST_F(VdDecoderTest, unknown_methods_and_hevc_are_not_implemented) {
  PluginHarness harness;
  DecoderClient client(harness);
  for (const char* method : {"supportsHevc", "flush"}) {
    SCOPED_TRACE(method);
    EXPECT_TRUE(client.call(method).isNotImplemented());
  }
}

// The decoder choice with some plugins hidden: GStreamer reads its plugin
// set once per process, so each set runs in a child of this program, which
// decodes the stream recorded here from a file.
void writeStream(const std::filesystem::path& path, const std::vector<Bytes>& frames) {
  std::ofstream out(path, std::ios::binary);
  for (const Bytes& frame : frames) {
    uint32_t size = static_cast<uint32_t>(frame.size());
    out.write(reinterpret_cast<const char*>(&size), sizeof size);
    out.write(reinterpret_cast<const char*>(frame.data()), size);
  }
}

std::vector<Bytes> readStream(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<Bytes> frames;
  uint32_t size = 0;
  while (in.read(reinterpret_cast<char*>(&size), sizeof size)) {
    Bytes frame(size);
    in.read(reinterpret_cast<char*>(frame.data()), size);
    frames.push_back(std::move(frame));
  }
  return frames;
}

TEST_F(VdDecoderTest, falls_back_to_openh264dec_and_fails_without_either_decoder) {
  ASSERT_FALSE(gstPluginFolderOf("coreelements").empty());
  if (gstPluginFolderOf("openh264").empty()) GTEST_SKIP() << "openh264dec is not installed";
  for (const std::string& chosen : {std::string("openh264dec"), std::string("none")}) {
    SCOPED_TRACE(chosen);
    TempFolder folder;
    std::vector<std::string> hidden = {"libgstlibav.so"};
    if (chosen == "none") hidden.push_back("libgstopenh264.so");
    writeStream(folder.path() / "stream.bin", *small_);
    ChildRun child = runWithPluginsHidden(
        folder, hidden,
        "VESSA_VD_DECODER_CASE=" + chosen + " VESSA_VD_DECODER_STREAM=" + (folder.path() / "stream.bin").string(),
        "DecoderChoiceInChild.*");
    EXPECT_EQ(child.status, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
  }
}

TEST(DecoderChoiceInChild, decodes_with_the_decoder_installed) {
  const char* chosen = std::getenv("VESSA_VD_DECODER_CASE");
  if (chosen == nullptr) GTEST_SKIP() << "run by VdDecoderTest with some plugins hidden";
  std::vector<Bytes> stream = readStream(std::getenv("VESSA_VD_DECODER_STREAM"));
  ASSERT_FALSE(stream.empty());
  PluginHarness harness;
  DecoderClient client(harness);
  client.listen();
  if (std::string(chosen) == "none") {
    auto response = client.call("init");
    ASSERT_TRUE(response.isError());
    EXPECT_EQ(response.error().code, "internal");
    EXPECT_EQ(response.error().message, noDecoderMessage);
    // The texture stays registered; feeding does nothing without a decoder.
    ASSERT_TRUE(client.decoder().textureId().has_value());
    client.feed(stream.front());
    EXPECT_FALSE(client.decoder().hasKeyFrame());
    return;
  }
  client.init();
  EXPECT_EQ(client.decoder().decoderFactory(), chosen);
  for (const Bytes& frame : stream) {
    client.feed(frame);
    spinFor(33ms);
  }
  ASSERT_TRUE(spinUntil([&] { return client.frames > 0; }, 5s));
  EXPECT_EQ(client.sizes(), (std::vector<std::string>{"size 1280x720"}));
}

}  // namespace
}  // namespace vessa::runner::test

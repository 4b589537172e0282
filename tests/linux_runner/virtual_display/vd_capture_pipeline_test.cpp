/*
 * Checks the path from a capture source through an H.264 encoder to the frame events an
 * application receives. The first tests compare the launch text for sources and encoders as plain
 * strings; the later ones create a virtual display through PluginHarness and read properties back
 * from the running pipeline. Frame tests listen first, then spin the main loop until enough events
 * have arrived in the harness. Picture checks draw known bars on the X screen, request a key
 * frame, decode it on its own and compare it with the screen. The encoder choice is tested in
 * child processes, because hidden plugins must be missing before GStreamer starts.
 */
#include "vd_tests/plugin_test_fixture.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <array>
#include <cstdio>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vessa::runner::test {
namespace {

using engine::Bytes;
using engine::Value;
using engine::ValueMap;

TEST(EncoderDescription, carries_rate_group_and_buffer_for_each_encoder) {
  struct Case {
    const char* factory;
    int fps;
    int64_t bitrate;
    const char* expected;
  };
  // The group length is six seconds of frames: 30 fps gives 180, 60 gives 360, and a rate of 0
  // still gives 1. x264enc takes kilobits per second, so 6000000 becomes 6000, while 999 comes out
  // as 1 and not 0. Its buffer is one frame interval in milliseconds, rounded up: 1000 / 30 gives
  // 34 and 1000 / 60 gives 17.
  const Case cases[] = {
      {"openh264enc", 30, 6000000, "openh264enc name=video_encoder bitrate=6000000 gop-size=180"},
      {"openh264enc", 0, 6000000, "openh264enc name=video_encoder bitrate=6000000 gop-size=1"},
      {"x264enc", 30, 6000000,
       "x264enc name=video_encoder bitrate=6000 speed-preset=ultrafast tune=zerolatency byte-stream=true bframes=0 "
       "vbv-buf-capacity=34 key-int-max=180"},
      {"x264enc", 60, 999, "x264enc name=video_encoder bitrate=1 speed-preset=ultrafast tune=zerolatency "
                           "byte-stream=true bframes=0 vbv-buf-capacity=17 key-int-max=360"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.factory) + " at " + std::to_string(c.fps));
    EXPECT_EQ(encoderDescription(c.factory, c.fps, c.bitrate), c.expected);
  }
}

TEST(CaptureSource, addresses_x_areas_and_portal_streams) {
  PluginState state;
  CaptureTarget monitor;
  monitor.x = 1920;
  monitor.pixelWidth = 2560;
  monitor.pixelHeight = 1600;
  // The end coordinates are inclusive: 1920 + 2560 - 1 = 4479 across and 0 + 1600 - 1 = 1599 down.
  EXPECT_EQ(sourceDescription(state, monitor, ":0"),
            "ximagesrc display-name=\":0\" use-damage=false show-pointer=true startx=1920 starty=0 endx=4479 endy=1599");

  CaptureTarget portal;
  portal.isPortal = true;
  state.portal.pipewireFd = 7;
  state.portal.nodeId = 42;
  EXPECT_EQ(sourceDescription(state, portal, ""), "pipewiresrc fd=7 path=\"42\" do-timestamp=true");
  // Once a serial is set it takes the place of the node id, although nodeId still holds 42. The
  // value needs more than 32 bits, so a narrowing on the way into the text would show.
  state.portal.pipewireSerial = 1234567890123ull;
  EXPECT_EQ(sourceDescription(state, portal, ""), "pipewiresrc fd=7 target-object=\"1234567890123\" do-timestamp=true");

  // Both forms parse, with the PipeWire source installed, even where it cannot stream.
  gst_init(nullptr, nullptr);
  // The path form is written out because the state now has a serial and yields only the
  // target-object form. Parsing builds the elements without starting them, so descriptor 7 need
  // not exist.
  for (const std::string& source : {std::string("pipewiresrc fd=7 path=\"42\" do-timestamp=true"),
                                    sourceDescription(state, portal, "")}) {
    GError* error = nullptr;
    GstElement* parsed = gst_parse_launch((source + " ! fakesink").c_str(), &error);
    EXPECT_EQ(error, nullptr) << (error != nullptr ? error->message : "");
    // gst_parse_launch can return an element and set an error in the same call, so each is
    // released independently of the other.
    g_clear_error(&error);
    if (parsed != nullptr) gst_object_unref(parsed);
  }
}

TEST(CaptureSource, launch_string_converts_to_4_2_0_before_the_encoder) {
  std::string launch = captureLaunchString("videotestsrc", 30, "x264enc name=video_encoder");
  // The search text joins the caps to the encoder, so I420 is found only when it is the last thing
  // before x264enc. Caps placed further up would leave the encoder free to negotiate another
  // format.
  size_t caps = launch.find("video/x-raw,format=I420,framerate=30/1 ! x264enc");
  EXPECT_NE(caps, std::string::npos) << launch;
  EXPECT_NE(launch.find("appsink name=encoded emit-signals=true sync=false max-buffers=2 drop=true"), std::string::npos);
}

// The named element of the running pipeline.
GstElement* element(const PluginState& state, const char* name) {
  // Returns a new reference that the caller must release, or null when the pipeline has no element
  // of that name.
  return gst_bin_get_by_name(GST_BIN(state.capturePipeline.get()), name);
}

std::string factoryOf(GstElement* element) { return GST_OBJECT_NAME(gst_element_get_factory(element)); }

// g_object_get writes through the pointer with the property's own type, so this suits only
// properties that are 32 bits wide.
guint uintProperty(GstElement* element, const char* name) {
  guint value = 0;
  g_object_get(element, name, &value, nullptr);
  return value;
}

// Finds the source without knowing its name by taking the first element the bin's source iterator
// gives. The result is null when there is none.
GstElement* sourceOf(const PluginState& state) {
  GstIterator* sources = gst_bin_iterate_sources(GST_BIN(state.capturePipeline.get()));
  GValue item = G_VALUE_INIT;
  GstElement* found = nullptr;
  if (gst_iterator_next(sources, &item) == GST_ITERATOR_OK) {
    // The GValue holds its own reference, which the unset drops; the duplicate keeps the element
    // alive for the caller, who must release it.
    found = GST_ELEMENT(g_value_dup_object(&item));
    g_value_unset(&item);
  }
  gst_iterator_free(sources);
  return found;
}

TEST(CapturePipeline, prefers_openh264_with_both_installed) {
  PluginHarness plugin;
  ASSERT_TRUE(plugin.call("create", virtualCreate(320, 240)).isSuccess());
  GstElement* encoder = element(plugin.state(), "video_encoder");
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(factoryOf(encoder), "openh264enc");
  // The request names no bitrate, so this is the default. The group of 180 follows from
  // virtualCreate's default of 30 fps.
  EXPECT_EQ(uintProperty(encoder, "bitrate"), 6000000u);
  EXPECT_EQ(uintProperty(encoder, "gop-size"), 180u);
  gst_object_unref(encoder);
}

TEST(CapturePipeline, a_2560_by_1600_headless_capture_grabs_its_whole_screen) {
  PluginHarness plugin;
  // Width and height are given before scaling: 1280 x 800 at scale 2 needs a screen of 2560 x 1600
  // pixels. The answer repeats the unscaled size, while the X screen and the grabbed area are in
  // pixels.
  auto response = plugin.call("create", virtualCreate(1280, 800, 2));
  ASSERT_TRUE(response.isSuccess()) << errorMessage(response);
  const auto& answer = response.value().get<ValueMap>();
  EXPECT_EQ(answer["w"], Value(1280));
  EXPECT_EQ(answer["h"], Value(800));
  EXPECT_EQ(answer["scale"], Value(2.0));
  Display* display = XOpenDisplay(plugin.state().virtualDisplayName.c_str());
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(DisplayWidth(display, 0), 2560);
  EXPECT_EQ(DisplayHeight(display, 0), 1600);
  XCloseDisplay(display);

  GstElement* source = sourceOf(plugin.state());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(factoryOf(source), "ximagesrc");
  std::array<guint, 4> area{};
  g_object_get(source, "startx", &area[0], "starty", &area[1], "endx", &area[2], "endy", &area[3], nullptr);
  EXPECT_EQ(area, (std::array<guint, 4>{0, 0, 2559, 1599}));
  gst_object_unref(source);
}

TEST(CapturePipeline, set_video_bitrate_accepts_only_a_positive_32_bit_rate_on_a_running_encoder) {
  PluginHarness plugin;
  // With no capture created there is no encoder to change, so even a valid rate is answered with
  // false.
  EXPECT_EQ(plugin.call("setVideoBitrate", Value(ValueMap{{"videoBps", 2500000}})).value(), Value(false));
  ASSERT_TRUE(plugin.call("create", virtualCreate(320, 240)).isSuccess());
  struct Case {
    const char* what;
    Value arguments;
    bool accepted;
  };
  // The order matters: the refused cases run first, against the starting rate, and the double
  // comes last, so the check after the loop sees its value cut to 2500000. The pair around 2^31
  // pins the upper limit at the largest signed 32-bit number.
  const Case cases[] = {
      {"missing", Value(ValueMap{}), false},
      {"zero", Value(ValueMap{{"videoBps", 0}}), false},
      {"negative", Value(ValueMap{{"videoBps", -5}}), false},
      {"2^31", Value(ValueMap{{"videoBps", int64_t{2147483648}}}), false},
      {"a string", Value(ValueMap{{"videoBps", "2500000"}}), false},
      {"2^31 - 1", Value(ValueMap{{"videoBps", int64_t{2147483647}}}), true},
      {"a double", Value(ValueMap{{"videoBps", 2500000.7}}), true},
  };
  GstElement* encoder = element(plugin.state(), "video_encoder");
  ASSERT_NE(encoder, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Read anew for each case, so that a refusal is shown to leave the encoder's rate alone as
    // well as to answer false.
    guint before = uintProperty(encoder, "bitrate");
    EXPECT_EQ(plugin.call("setVideoBitrate", c.arguments).value(), Value(c.accepted));
    if (!c.accepted) {
      EXPECT_EQ(uintProperty(encoder, "bitrate"), before);
    }
  }
  // openh264 takes bits per second.
  EXPECT_EQ(uintProperty(encoder, "bitrate"), 2500000u);
  gst_object_unref(encoder);
}

// One decoded picture, RGBx.
struct Picture {
  int width = 0;
  int height = 0;
  // Four bytes a pixel, rows from the top without padding, so pixel (x, y) starts at (y * width +
  // x) * 4.
  std::vector<uint8_t> pixels;
};

// Decodes the events in order; the last picture.
std::optional<Picture> decode(const std::vector<const Bytes*>& units, const std::string& decoder) {
  // The caps promise one whole access unit per buffer, which is how the events are pushed below:
  // one buffer for each event.
  std::string launch = "appsrc name=in caps=video/x-h264,stream-format=byte-stream,alignment=au ! h264parse ! " + decoder +
                       " ! videoconvert ! video/x-raw,format=RGBx ! appsink name=out sync=false";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(launch.c_str(), &error);
  if (error != nullptr) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return std::nullopt;
  }
  GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
  GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  for (const Bytes* unit : units) {
    // The first nine bytes of an event are a header and not H.264 data, so an event must be at
    // least that long. The bytes are copied, and appsrc takes over the new buffer.
    gst_app_src_push_buffer(GST_APP_SRC(in), gst_buffer_new_memdup(unit->data() + 9, unit->size() - 9));
  }
  // The end of stream makes the parser and decoder give out pictures they still hold, which
  // matters when a single key frame is all they get. It also ends the pull loop below without
  // waiting for its time limit.
  gst_app_src_end_of_stream(GST_APP_SRC(in));
  std::optional<Picture> picture;
  // Null means end of stream or ten seconds without a picture. Each sample replaces the one
  // before, and if none comes the result stays empty.
  while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(out), 10 * GST_SECOND)) {
    GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    Picture decoded;
    gst_structure_get_int(caps, "width", &decoded.width);
    gst_structure_get_int(caps, "height", &decoded.height);
    GstMapInfo map;
    gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ);
    decoded.pixels.assign(map.data, map.data + map.size);
    gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
    gst_sample_unref(sample);
    picture = std::move(decoded);
  }
  // An element must be back in the NULL state before its last reference goes. The two named
  // elements carry references of their own.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(in);
  gst_object_unref(out);
  gst_object_unref(pipeline);
  return picture;
}

// Colour bars over the whole screen, above the terminal, and the pointer in
// a corner.
void drawBars(const std::string& name) {
  Display* display = XOpenDisplay(name.c_str());
  // A fatal assertion leaves only this helper; the calling test goes on.
  ASSERT_NE(display, nullptr);
  int width = DisplayWidth(display, 0);
  int height = DisplayHeight(display, 0);
  XSetWindowAttributes attributes{};
  // Keeps a window manager from moving, resizing or framing the window, so the bars cover the
  // screen exactly.
  attributes.override_redirect = True;
  Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
  XMapRaised(display, window);
  XSync(display, False);
  GC gc = XCreateGC(display, window, 0, nullptr);
  const unsigned long colours[] = {0xffffff, 0xffff00, 0x00ffff, 0x00ff00, 0xff00ff, 0xff0000, 0x0000ff, 0x202020};
  for (int bar = 0; bar < 8; ++bar) {
    XSetForeground(display, gc, colours[bar]);
    // The extra pixel closes gaps left by integer division: at width 100 bar 1 starts at 12 and is
    // 13 wide, which reaches bar 2 at 25. The lower half uses the colours in reverse, so a picture
    // flipped vertically would not match.
    XFillRectangle(display, window, gc, bar * width / 8, 0, width / 8 + 1, height / 2);
    XSetForeground(display, gc, colours[7 - bar]);
    XFillRectangle(display, window, gc, bar * width / 8, height / 2, width / 8 + 1, height - height / 2);
  }
  // The capture draws the pointer but XGetImage leaves it out, so in the corner it adds little to
  // the measured difference.
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, width - 1, height - 1);
  XFreeGC(display, gc);
  XSync(display, False);
  // Left open until the process ends: closing it would unmap the bars.
}

// Mean absolute difference per channel between the decoded picture and the
// screen as X holds it.
double differenceFromScreen(const Picture& picture, const std::string& name) {
  Display* display = XOpenDisplay(name.c_str());
  // 255 is the largest possible difference, so a display that cannot be opened fails the caller's
  // limit.
  if (display == nullptr) return 255;
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, picture.width, picture.height, AllPlanes, ZPixmap);
  double total = 0;
  int stride = picture.width * 4;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      // Reads the screen pixel as red, green and blue from the high byte down, against the decoded
      // bytes in R, G, B order; the fourth decoded byte is ignored.
      unsigned long pixel = XGetPixel(image, x, y);
      const uint8_t* decoded = picture.pixels.data() + y * stride + x * 4;
      total += std::abs(int(decoded[0]) - int((pixel >> 16) & 0xff)) + std::abs(int(decoded[1]) - int((pixel >> 8) & 0xff)) +
               std::abs(int(decoded[2]) - int(pixel & 0xff));
    }
  }
  XDestroyImage(image);
  XCloseDisplay(display);
  return total / (3.0 * picture.width * picture.height);
}

// The NAL unit types of an access unit in byte-stream form.
std::vector<int> nalTypes(const Bytes& event, std::vector<int>* profiles = nullptr) {
  std::vector<int> types;
  // Starts after the nine-byte header and looks for 00 00 01. A four-byte start code matches too,
  // one byte later. The type is the low five bits of the next byte: 0x67 gives 7, a sequence
  // parameter set, and 0x65 gives 5, an IDR slice.
  for (size_t at = 9; at + 3 < event.size(); ++at) {
    if (event[at] == 0 && event[at + 1] == 0 && event[at + 2] == 1) {
      int type = event[at + 3] & 0x1f;
      types.push_back(type);
      // The byte after the header of a sequence parameter set is its profile number.
      if (type == 7 && profiles != nullptr && at + 4 < event.size()) profiles->push_back(event[at + 4]);
      at += 3;
    }
  }
  return types;
}

bool holdsIdr(const Bytes& event) {
  auto types = nalTypes(event);
  return std::find(types.begin(), types.end(), 5) != types.end();
}

// Waits for the next key frame after the screen settled and checks it
// against the screen.
void expectKeyFrameMatchesScreen(PluginHarness& plugin, const std::string& decoder) {
  std::string name = plugin.state().virtualDisplayName;
  drawBars(name);
  // Gives the capture time to pick up the bars, so that the key frame requested next shows them
  // and not the earlier screen.
  spinFor(500ms);
  // Only events from this index on count, which keeps out key frames received before the request.
  size_t seen = plugin.received.size();
  ASSERT_TRUE(plugin.call("requestKeyframe").isSuccess());
  ASSERT_TRUE(spinUntil(
      [&] {
        for (size_t at = seen; at < plugin.received.size(); ++at) {
          if (plugin.received[at][0] == 1) return true;
        }
        return false;
      },
      10s));
  const Bytes* key = nullptr;
  // The pointer refers into the received vector and holds only until another event is appended, so
  // the main loop must not run before decode is done with it.
  for (size_t at = seen; at < plugin.received.size() && key == nullptr; ++at) {
    if (plugin.received[at][0] == 1) key = &plugin.received[at];
  }
  // Decoding the one event alone also shows that the key frame carries its parameter sets and
  // needs no earlier frame.
  auto picture = decode({key}, decoder);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, plugin.state().capture.pixelWidth);
  EXPECT_EQ(picture->height, plugin.state().capture.pixelHeight);
  // The limit is a mean per channel on a scale of 0 to 255. It leaves room for lossy coding and
  // halved colour resolution, but not for a wrong picture.
  EXPECT_LT(differenceFromScreen(*picture, name), 6.0) << decoder;
}

TEST(EncodedFrames, decode_to_the_captured_screen_with_key_frames_flagged) {
  PluginHarness plugin;
  plugin.listenFrames();
  ASSERT_TRUE(plugin.call("create", virtualCreate(640, 400)).isSuccess());
  ASSERT_TRUE(spinUntil([&] { return plugin.received.size() >= 10; }, 20s));
  expectKeyFrameMatchesScreen(plugin, "avdec_h264");
  expectKeyFrameMatchesScreen(plugin, "openh264dec");
  for (const Bytes& event : plugin.received) {
    ASSERT_GT(event.size(), 9u);
    // Checked in both directions: a flagged event must hold an IDR slice, and an unflagged one
    // must not.
    EXPECT_EQ(event[0], holdsIdr(event) ? 1 : 0);
  }
}

TEST(EncodedFrames, the_frame_after_a_key_frame_request_is_a_key_frame) {
  PluginHarness plugin;
  plugin.listenFrames();
  ASSERT_TRUE(plugin.call("create", virtualCreate(320, 240)).isSuccess());
  // Well inside the six-second group: no key frame comes by itself.
  ASSERT_TRUE(spinUntil([&] { return plugin.received.size() >= 15; }, 20s));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    size_t seen = plugin.received.size();
    ASSERT_TRUE(plugin.call("requestKeyframe").isSuccess());
    // Four frames allow for three that had left the encoder before the request. At 30 fps the
    // rounds use about 15 + 3 * (4 + 9) = 54 frames, far below the group of 180.
    ASSERT_TRUE(spinUntil([&] { return plugin.received.size() >= seen + 4; }, 10s));
    bool key = false;
    // The frames already past the encoder when the request reached it.
    for (size_t at = seen; at < seen + 4; ++at) key = key || plugin.received[at][0] == 1;
    EXPECT_TRUE(key);
    spinFor(300ms);
  }
}

TEST(EncodedFrames, a_busy_main_loop_gets_at_most_one_frame_in_flight) {
  PluginHarness plugin;
  plugin.listenFrames();
  ASSERT_TRUE(plugin.call("create", virtualCreate(320, 240, 1, 60)).isSuccess());
  ASSERT_TRUE(spinUntil([&] { return plugin.received.size() >= 5; }, 20s));
  size_t before = plugin.received.size();
  // Sleeps without running the main context, so nothing can be delivered. At 60 fps about 30
  // frames fall due meanwhile, yet at most one may be waiting afterwards.
  g_usleep(500'000);
  // Everything queued while the loop was held is delivered now.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_LE(plugin.received.size() - before, 1u);
  // Delivery must pick up again once the loop runs; a frame still counted as in flight would stop
  // it for good.
  ASSERT_TRUE(spinUntil([&] { return plugin.received.size() >= before + 5; }, 10s));
}

TEST(EncodedFrames, without_a_listener_frames_are_dropped_until_one_listens) {
  PluginHarness plugin;
  ASSERT_TRUE(plugin.call("create", virtualCreate(320, 240)).isSuccess());
  spinFor(500ms);
  EXPECT_TRUE(plugin.received.empty());
  // A dropped frame must not leave the flag set, or the listener that joins next would wait for a
  // delivery that never ends.
  EXPECT_FALSE(plugin.state().frameInFlight.load());
  plugin.listenFrames();
  ASSERT_TRUE(spinUntil([&] { return plugin.received.size() >= 3; }, 10s));
}

// The encoder choice with some plugins hidden: GStreamer reads its plugin
// set once per process, so each set runs in a child of this program.
TEST(EncoderChoice, follows_the_encoders_installed) {
  std::string system = gstPluginFolderOf("coreelements");
  for (const std::string& chosen : {std::string("x264"), std::string("none")}) {
    SCOPED_TRACE(chosen);
    TempFolder folder;
    std::vector<std::string> hidden = {"libgstopenh264.so"};
    // Hiding openh264 alone leaves x264 as the choice; hiding both leaves no encoder.
    if (chosen == "none") hidden.push_back("libgstx264.so");
    ChildRun child = runWithPluginsHidden(folder, hidden,
                                          "VESSA_VD_ENCODER_CASE=" + chosen + " VESSA_VD_HIDDEN_PLUGIN=" + system +
                                              "/libgstopenh264.so",
                                          "EncoderChoiceInChild.*");
    EXPECT_EQ(child.status, 0) << child.output;
    // The exit status is also 0 when the child's test is skipped or the filter matches nothing, so
    // the output must show that one test really passed.
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
  }
}

TEST(EncoderChoiceInChild, reports_the_encoder_used) {
  const char* chosen = std::getenv("VESSA_VD_ENCODER_CASE");
  // An ordinary run of the whole program has no such variable and skips here.
  if (chosen == nullptr) GTEST_SKIP() << "run by EncoderChoice with some plugins hidden";
  PluginHarness plugin;
  if (std::string(chosen) == "none") {
    auto response = plugin.call("create", virtualCreate(320, 240));
    ASSERT_TRUE(response.isError());
    EXPECT_EQ(response.error().message, "install a GStreamer H.264 encoder (openh264enc or x264enc)");
    // The failed create must leave no pipeline behind.
    EXPECT_FALSE(plugin.state().capturePipeline);
    return;
  }
  ASSERT_TRUE(plugin.call("create", virtualCreate(320, 240, 1, 60)).isSuccess());
  GstElement* encoder = element(plugin.state(), "video_encoder");
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(factoryOf(encoder), "x264enc");
  EXPECT_EQ(uintProperty(encoder, "vbv-buf-capacity"), 17u);
  gst_object_unref(encoder);

  plugin.listenFrames();
  // A second create on the same plugin replaces the capture, this time at the default 30 fps, so
  // the buffer goes from 17 to 34. The encoder is looked up again because the earlier one belonged
  // to the old pipeline.
  ASSERT_TRUE(plugin.call("create", virtualCreate(640, 400)).isSuccess());
  encoder = element(plugin.state(), "video_encoder");
  EXPECT_EQ(uintProperty(encoder, "bitrate"), 6000u);
  EXPECT_EQ(uintProperty(encoder, "vbv-buf-capacity"), 34u);
  EXPECT_EQ(uintProperty(encoder, "key-int-max"), 180u);
  ASSERT_TRUE(plugin.call("setVideoBitrate", Value(ValueMap{{"videoBps", 2500000}})).value() == Value(true));
  // The call takes bits per second and x264enc kilobits: 2500000 / 1000 = 2500.
  EXPECT_EQ(uintProperty(encoder, "bitrate"), 2500u);
  gst_object_unref(encoder);

  ASSERT_TRUE(spinUntil([&] { return plugin.received.size() >= 5; }, 20s));
  std::vector<int> profiles;
  for (const Bytes& event : plugin.received) nalTypes(event, &profiles);
  // Without this the profile loop below would pass with nothing to look at.
  ASSERT_FALSE(profiles.empty());
  // Not High 4:4:4, which openh264dec and phones cannot play.
  for (int profile : profiles) EXPECT_NE(profile, 244);
  // The decoder comes back only now, after the encoder was chosen without it.
  GError* error = nullptr;
  GstPlugin* openh264 = gst_plugin_load_file(std::getenv("VESSA_VD_HIDDEN_PLUGIN"), &error);
  ASSERT_NE(openh264, nullptr) << (error != nullptr ? error->message : "");
  // Loading the file is not enough for decode, whose launch string finds openh264dec by name
  // through the registry.
  gst_registry_add_plugin(gst_registry_get(), openh264);
  // A viewer that joins later starts from the key frame it asks for, alone.
  drawBars(plugin.state().virtualDisplayName);
  spinFor(1s);
  expectKeyFrameMatchesScreen(plugin, "openh264dec");
}

}  // namespace
}  // namespace vessa::runner::test

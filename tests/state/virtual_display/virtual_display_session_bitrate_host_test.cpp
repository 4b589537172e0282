/*
 * Runs the viewer's bitrate ladder against a real host session, first with video on the forwarded
 * stream and then with video as datagrams that get lost. The connection is built on a connector
 * whose handles wrap the local ones; a forward opened through them copies the viewer's control
 * messages into one shared list and passes the bytes on. Tests push frames through the scripted
 * plugin and compare that list, the plugin's setVideoBitrate calls and the bitrate the session
 * keeps. The wrapper has to be in place before the connection starts, so the fixture creates its
 * own connection. The datagram fixture also registers its host link before the session starts and
 * removes it afterwards.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/virtual_display/vd_datagram_registry.h"
#include "services/virtual_display/vd_session_internal.h"
#include "state/virtual_display/virtual_display_session.h"
#include "support/loopback_datagram_link.h"
#include "support/real_iroh_library.h"
#include "support/real_time_run.h"
#include "datagram_session_params.h"
#include "virtual_display_session_fixture.h"

namespace vessa {
namespace {

// Reads the control messages the viewer writes to the host on their way.
class TappedForward final : public ForwardChannel {
 public:
  // The sink refers to the channel through inner_, not through the parameter, which has been moved
  // from by then. This works because inner_ is declared, and so initialised, before sink_.
  TappedForward(std::shared_ptr<ForwardChannel> inner, std::shared_ptr<std::vector<Json>> written)
      : inner_(std::move(inner)), sink_(*inner_, std::move(written)) {}
  // What the host sends is handed on untouched; only the writing side is read.
  Stream<Bytes> stream() override { return inner_->stream(); }
  ByteSink& sink() override { return sink_; }
  Future<void> done() const override { return inner_->done(); }
  void close() override { inner_->close(); }

 private:
  class Sink final : public ByteSink {
   public:
    Sink(ForwardChannel& inner, std::shared_ptr<std::vector<Json>> written)
        : inner_(inner), written_(std::move(written)) {}
    void add(Bytes bytes) override {
      // Parsing comes first because the bytes are moved into the real sink below and are gone
      // after that.
      parser_.add(bytes, [this](VdFrame frame) {
        // Frames of other kinds give a null pointer here and are not recorded, though their bytes
        // are still forwarded.
        if (auto* control = std::get_if<VdControl>(&frame)) written_->push_back(control->message);
      });
      inner_.sink().add(std::move(bytes));
    }
    void close() override { inner_.sink().close(); }
    Future<void> ready() override { return inner_.sink().ready(); }

   private:
    // Owned by the enclosing TappedForward, which holds the channel for as long as this sink
    // exists.
    ForwardChannel& inner_;
    std::shared_ptr<std::vector<Json>> written_;
    // Kept between calls instead of being created in add, as one write need not hold whole frames.
    VdFrameParser parser_;
  };

  std::shared_ptr<ForwardChannel> inner_;
  Sink sink_;
};

// Passes everything to the wrapped handle except forward, whose channel it wraps, since that is
// where the viewer's messages travel.
class TappedHandle final : public SshHandle {
 public:
  TappedHandle(std::shared_ptr<SshHandle> inner, std::shared_ptr<std::vector<Json>> written)
      : inner_(std::move(inner)), written_(std::move(written)) {}
  SshHandleKind kind() const override { return inner_->kind(); }
  Future<void> done() const override { return inner_->done(); }
  void close() override { inner_->close(); }
  Task<std::string> run(std::string command) override { return inner_->run(std::move(command)); }
  Task<RunWithInputResult> runWithInput(std::string command, std::string input) override {
    return inner_->runWithInput(std::move(command), std::move(input));
  }
  Task<std::shared_ptr<ExecStream>> openExecStream(std::string command) override {
    return inner_->openExecStream(std::move(command));
  }
  Task<std::shared_ptr<TerminalChannel>> openPtyExec(std::string command, TerminalSize size) override {
    return inner_->openPtyExec(std::move(command), size);
  }
  Task<std::shared_ptr<UploadSink>> openUploadSink(std::string command) override {
    return inner_->openUploadSink(std::move(command));
  }
  Task<std::shared_ptr<ForwardChannel>> forward(std::string host, int port) override {
    return tapped(inner_, written_, std::move(host), port);
  }

 private:
  // Static and given its own copies of the pointers, so the coroutine does not depend on the
  // handle still existing when the inner forward completes.
  static Task<std::shared_ptr<ForwardChannel>> tapped(std::shared_ptr<SshHandle> inner,
                                                      std::shared_ptr<std::vector<Json>> written, std::string host,
                                                      int port) {
    std::shared_ptr<ForwardChannel> channel = co_await inner->forward(std::move(host), port);
    co_return std::make_shared<TappedForward>(std::move(channel), std::move(written));
  }

  std::shared_ptr<SshHandle> inner_;
  std::shared_ptr<std::vector<Json>> written_;
};

class TappedLinks final : public SshConnector {
 public:
  Task<std::shared_ptr<SshHandle>> connect(HostConfig, std::string) override {
    // Each connect gives a new handle but the same list, so messages written after a reconnect are
    // appended to the earlier ones.
    co_return std::make_shared<TappedHandle>(openLocalHandle(), written);
  }
  std::shared_ptr<std::vector<Json>> written = std::make_shared<std::vector<Json>>();
};

// The viewer session against the real host session and the scripted plugin,
// with what the viewer writes read on the way.
class VdViewerBitrateHostTest : public test::VirtualDisplaySessionTest {
 protected:
  void SetUp() override {
    // Stands in for the base fixture's connection and differs by using tapped_ as its connector.
    // The session made later needs it connected, hence the wait.
    connection_ = std::make_shared<HostConnection>(channel_, tapped_, nullptr, kHere, [](std::string, Json) {}, "");
    connection_->start();
    ASSERT_TRUE(runUntil([&] { return connection_->currentState().phase == ConnPhase::connected; }));
  }

  // Returns a copy in the order of writing, so front() is the first message of that kind and
  // back() the latest.
  std::vector<Json> written(std::string_view op) const {
    std::vector<Json> found;
    for (const auto& message : *tapped_->written) {
      if (vdOp(message) == op) found.push_back(message);
    }
    return found;
  }
  // What arrived at the far end: a request counts here only after it has passed through the host
  // session to the plugin.
  std::vector<std::int64_t> pluginBitrates() const {
    std::vector<std::int64_t> asked;
    for (const auto& call : plugin_.callsOf("setVideoBitrate")) {
      asked.push_back(vdJsonOfValue(call.arguments)["videoBps"].get<std::int64_t>());
    }
    return asked;
  }

  std::shared_ptr<TappedLinks> tapped_ = std::make_shared<TappedLinks>();
};

// Five seconds with a drop in each are more than the three steps available, so the last two show
// that the ladder stops at 1.5 Mbit/s and does not ask for it again.
TEST_F(VdViewerBitrateHostTest, a_host_that_drops_video_is_asked_for_lower_rungs_down_to_the_last) {
  startRealHost();
  (void)makeSession()->start();
  ASSERT_TRUE(settle([&] { return session_->videoSize.value().has_value() && plugin_.framesListening(); }));
  plugin_.pushFrame(true, 33'000, std::vector<std::uint8_t>{0, 0, 0, 1, 0x65});
  ASSERT_TRUE(settle([&] { return session_->phase.value() == VdPhase::streaming; }));

  // A unit too large to send makes the host drop it and every delta after it
  // until a key frame, which this plugin never sends again.
  plugin_.pushFrame(false, 66'000, std::vector<std::uint8_t>(kVdMaxAccessUnit + 1, 0x41));
  for (int second = 1; second <= 5; ++second) {
    SCOPED_TRACE("second " + std::to_string(second));
    // Dropped as well, because it follows the lost unit without a key frame. It gives the host
    // something to report in every one of the five seconds.
    plugin_.pushFrame(false, 66'000 + second * 33'000, std::vector<std::uint8_t>{0, 0, 0, 1, 0x41});
    // Before the first statistics arrive, a default VdStats supplies the serial to compare with.
    const std::size_t statsSeen = session_->stats.value().value_or(VdStats{}).serial;
    advance(seconds(1));
    ASSERT_TRUE(settle([&] { return session_->stats.value().value_or(VdStats{}).serial > statsSeen; }));
    const std::size_t asked = written("bitrate").size();
    if (asked > 0) {
      // Waits until the request has reached the plugin and its confirmation has come back. A
      // request still pending in the next second would hold back the next step and break the count
      // of one rung a second.
      ASSERT_TRUE(settle([&] { return written("bitrate").size() == asked && plugin_.count("setVideoBitrate") == asked &&
                                      session_->videoBitrate() == written("bitrate").back()["videoBps"]; }));
    }
  }
  EXPECT_EQ(pluginBitrates(), (std::vector<std::int64_t>{4'000'000, 2'500'000, 1'500'000}))
      << "one rung a second, then the last one stays";
  EXPECT_EQ(session_->videoBitrate(), 1'500'000);
  EXPECT_TRUE(written("videoFeedback").empty()) << "stream video reports no shard loss";
}

// The same over datagrams, with the transport library's erasure code.
class VdViewerBitrateDatagramHostTest : public VdViewerBitrateHostTest {
 protected:
  void SetUp() override {
    // Skipping returns before the base SetUp runs, so no connection exists then; TearDown tests
    // connection_ for that reason.
    if (!test::realIrohLibraryBuilt()) GTEST_SKIP() << "the transport library is not built";
    NativeIrohBridge::setSharedLibraryCandidates({test::realIrohLibraryPath()});
    auto initialized = test::RealIrohLibrary::initialize();
    // The library finishes its work in real time, so the wait cannot be done on the virtual clock
    // alone.
    ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return initialized.isCompleted(); },
                                       std::chrono::seconds(60)));
    VdViewerBitrateHostTest::SetUp();
  }
  void TearDown() override {
    // A test that was skipped or failed early has no link to remove.
    if (links_.host) VdDatagramRegistry::unregisterLink(links_.host);
    if (connection_) VdViewerBitrateHostTest::TearDown();
  }

  // The impairments apply to what the host sends, so video is lost while the viewer's own
  // datagrams are not affected by them. The host's end is registered before the session starts, so
  // it can be found when the viewer asks for datagram video.
  void startOverDatagrams(test::DatagramImpairments hostSends) {
    startRealHost();
    links_ = test::LoopbackDatagramLink::pair("viewer-link", hostSends);
    VdDatagramRegistry::registerLink(links_.host);
    channel_->setValue(ConnectionChannel::iroh);
    session_ = VirtualDisplaySession::create(test::datagramSessionParams(
        connection_, std::make_unique<test::RecordingDecoder>(decoder_), port_, links_.viewer));
    (void)session_->start();
    ASSERT_TRUE(realTime([&] { return session_->datagramMode() && plugin_.framesListening(); }));
  }
  // Used in place of settle wherever the library's coding is involved, since that needs real time
  // to pass.
  bool realTime(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return test::runUntilRealTime(loop(), clock(), done, limit);
  }

  test::LoopbackDatagramLink::Pair links_;
};

TEST_F(VdViewerBitrateDatagramHostTest, ten_percent_loss_is_reported_and_steps_the_datagram_ladder_down) {
  test::DatagramImpairments lossy;
  lossy.lossRate = 0.1;
  // A fixed seed makes the link draw the same losses for the same sequence of sends.
  lossy.seed = 11;
  startOverDatagrams(lossy);
  // Thirty frames a second of 20,000 bytes, about twenty shards each, until
  // three reports went out.
  std::int64_t pts = 1000;
  // The cap of 600 frames at 33 ms ends the loop after about 20 seconds if no reports come; the
  // assertion on the number of reports then fails.
  for (int frame = 0; written("videoFeedback").size() < 3 && frame < 600; ++frame) {
    plugin_.pushFrame(frame == 0, pts, std::vector<std::uint8_t>(20'000, static_cast<std::uint8_t>(frame)));
    pts += 33'000;
    // The condition never holds, so this waits the full 33 ms and keeps the real pace in step with
    // the 33,000 µs added to the time stamps.
    realTime([] { return false; }, std::chrono::milliseconds(33));
  }
  const std::vector<Json> reports = written("videoFeedback");
  ASSERT_GE(reports.size(), 3u);
  std::int64_t missing = 0;
  std::int64_t received = 0;
  for (const auto& report : reports) {
    EXPECT_EQ(report["sessionId"], written("create").front()["sessionId"]);
    missing += report["missingShards"].get<std::int64_t>();
    received += report["receivedShards"].get<std::int64_t>();
  }
  // Guards the division and also shows that video got through at all.
  ASSERT_GT(received, 0);
  // Summed over the reports instead of averaging their rates, so a report with few shards weighs
  // little. With 12 missing and 108 received the rate is 12 / 120 = 0.1.
  const double rate = static_cast<double>(missing) / static_cast<double>(missing + received);
  // Shards lost on the path from frames that were rebuilt anyway count only
  // when they carried data, so the rate sits a little below the path's.
  EXPECT_GT(rate, 0.05);
  EXPECT_LT(rate, 0.15);
  // The rate the viewer itself worked out for the latest report; a single report varies more than
  // the sum, so 0.04 to 0.16 is accepted.
  EXPECT_NEAR(reports.back()["lossRate"].get<double>(), 0.1, 0.06);
  ASSERT_TRUE(realTime([&] { return !pluginBitrates().empty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(pluginBitrates().front(), 4'000'000) << "the datagram ladder starts at 6 Mbit/s, one rung below its top";
}

}  // namespace
}  // namespace vessa

/*
 * Checks how a list of probe results becomes one line of text, a style class and, when blocked, a
 * help button. The provider reads a vector shared with the fixture; probe() replaces its content,
 * invalidates the provider and drains the loop, after which the widget can be read. What the help
 * callback receives is kept in `helped_`.
 */
#include "ui/device_status/device_direct_connection_status.h"

#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "state/routes/reachable_gua_probes.h"
#include "ui/gtk_test.h"

namespace vessa {
namespace {

const Instant probeTime = Instant::fromSecondsSinceEpoch(1767225600, true);

// Address and port are fixed, so results differ only in time, detail and outcome.
ReachableGuaProbeStatus status(Instant at, std::optional<std::string> detail, ReachableGuaProbeOutcome outcome) {
  return ReachableGuaProbeStatus{
      .address = "2a01:db9::1", .port = 50000, .outcome = outcome, .probedAt = at, .detail = std::move(detail)};
}

// The status in a window, fed the probe results the test sets.
class DeviceDirectConnectionStatusTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        reachableGuaProbeStatusesProvider.overrideWith([probes = probes_](Ref) {
          // Hands out a fresh copy, so a later probe() cannot alter a list the widget already
          // holds.
          return std::make_shared<const std::vector<ReachableGuaProbeStatus>>(*probes);
        })});
    window_ = std::make_unique<Gtk::Window>();
    status_ = std::make_unique<ui::DeviceDirectConnectionStatus>(
        *container_, L10nContext(), [this](const std::vector<ReachableGuaProbeStatus>& probes) { helped_ = probes; });
    window_->add(*status_);
    // Not show_all(), which would also show the status and defeat the check that it starts hidden.
    window_->show();
  }
  void TearDown() override {
    // The widget leaves before its window, and the container it refers to goes last.
    status_.reset();
    window_.reset();
    container_.reset();
  }

  void probe(std::vector<ReachableGuaProbeStatus> probes) {
    *probes_ = std::move(probes);
    // Must follow the assignment, since the recomputed value is read from `*probes_`.
    container_->invalidate(reachableGuaProbeStatusesProvider);
    runUntilIdle();
  }
  // Searches direct children only. A missing name or a wrong type throws, so a test cannot go on
  // with a bad reference.
  template <class W>
  W& part(const std::string& name) {
    for (auto* child : status_->get_children()) {
      if (child->get_name() == name) return dynamic_cast<W&>(*child);
    }
    throw std::runtime_error("no " + name);
  }
  std::string text() { return part<Gtk::Label>("device-direct-connection-text").get_text(); }
  bool toned(const char* tone) {
    return part<Gtk::Label>("device-direct-connection-text").get_style_context()->has_class(tone);
  }
  bool helpShown() { return part<Gtk::Button>("device-direct-connection-help").get_visible(); }

  std::shared_ptr<std::vector<ReachableGuaProbeStatus>> probes_ =
      std::make_shared<std::vector<ReachableGuaProbeStatus>>();
  std::unique_ptr<ProviderContainer> container_;
  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<ui::DeviceDirectConnectionStatus> status_;
  std::vector<ReachableGuaProbeStatus> helped_;
};

TEST_F(DeviceDirectConnectionStatusTest, shows_one_toned_line_per_summary_and_offers_help_only_when_blocked) {
  using Outcome = ReachableGuaProbeOutcome;
  EXPECT_FALSE(status_->get_visible()) << "nothing probed yet";

  // Both are unverified; the text takes "no answer" from the second, probed 30 seconds after
  // "timed out".
  probe({status(probeTime - seconds(30), "timed out", Outcome::unverified),
         status(probeTime, "no answer", Outcome::unverified)});
  EXPECT_TRUE(status_->get_visible());
  EXPECT_EQ(text(), "Direct connection not yet verified (no answer)");
  EXPECT_TRUE(toned("dim-label"));
  EXPECT_FALSE(helpShown());

  // Kept in a variable because the help callback must receive this same list.
  const std::vector<ReachableGuaProbeStatus> blocked = {status(probeTime, "refused", Outcome::refused)};
  probe(blocked);
  EXPECT_EQ(text(), "Your router blocks direct connections");
  EXPECT_TRUE(toned("error"));
  EXPECT_FALSE(toned("dim-label"));
  ASSERT_TRUE(helpShown());
  part<Gtk::Button>("device-direct-connection-help").clicked();
  EXPECT_EQ(helped_, blocked);

  // One reachable result outweighs a refusal from the same instant, and the help button goes away
  // again.
  probe({status(probeTime, std::nullopt, Outcome::reachable), status(probeTime, "refused", Outcome::refused)});
  EXPECT_EQ(text(), "Direct connection verified");
  EXPECT_TRUE(toned("primary"));
  EXPECT_FALSE(helpShown());

  // An empty list hides the whole status again, as before the first probe.
  probe({});
  EXPECT_FALSE(status_->get_visible());
}

}  // namespace
}  // namespace vessa

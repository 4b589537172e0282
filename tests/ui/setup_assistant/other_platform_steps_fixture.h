#pragma once

#include <gtkmm/box.h>
#include <gtkmm/expander.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "core/base/errors.h"
#include "core/providers/provider_container.h"
#include "state/setup_assistant/host_setup_actions.h"
#include "state/kit/kit_paint.h"
#include "state/pairing/pairing_service.h"
#include "ui/setup_assistant/add_phone_section.h"
#include "ui/setup_assistant/other_platform_steps.h"
#include "ui/setup_assistant/setup_step_parts.h"
#include "ui/setup_assistant/windows_host_step.h"
#include "support/golden_image.h"
#include "ui/sheet_window.h"

namespace vessa::test {

// The account's pairing service of a phone-less test: every code it issues
// is the same and lasts ten minutes.
class FixedPairing : public PairingService {
 public:
  explicit FixedPairing(std::string code) : code_(std::move(code)) {}
  // The expiry is counted from the event loop's clock, in microseconds: 600'000'000 is 600
  // seconds. The purpose passed in is ignored, and `issued` lets a test check that a section asked
  // once and not once per widget.
  Task<PairingCode> issue(std::string) override {
    ++issued;
    co_return PairingCode{code_, Instant::fromMicrosecondsSinceEpoch(
                                     EventLoop::current().clock().wallMicrosSinceEpoch() + 600'000'000, true)};
  }
  // There is no co_return here, so this is a plain function and the error leaves the call itself,
  // before any task exists.
  Task<void> consume(std::string) override { throw StateError("a shown code is not consumed here"); }
  int issued = 0;

 private:
  std::string code_;
};

// What the steps reach on this desktop, answering at once; the Windows
// probe answers `windowsAnswer` and every call is written down.
struct RecordedHostActions {
  // Entries are in call order, so a test can compare the whole list and catch an extra call as
  // well as a missing one.
  std::vector<std::string> calls;
  Json windowsAnswer = Json::object();

  // The lambdas keep a pointer to this struct. It has to stay at the same address and outlive
  // whatever holds the returned actions, so declare it before the container.
  std::shared_ptr<const HostSetupActions> actions() {
    auto made = std::make_shared<HostSetupActions>();
    made->installTmux = [this]() -> Task<bool> {
      calls.push_back("installTmux");
      co_return false;
    };
    made->setLoginItemEnabled = [this](bool enabled) -> Task<void> {
      calls.push_back(enabled ? "loginItem on" : "loginItem off");
      co_return;
    };
    made->requestScreenRecording = [this]() -> Task<bool> {
      calls.push_back("requestScreenRecording");
      co_return false;
    };
    made->openScreenRecordingSettings = [this]() -> Task<void> {
      calls.push_back("openScreenRecordingSettings");
      co_return;
    };
    made->relaunch = [this]() -> Task<void> {
      calls.push_back("relaunch");
      co_return;
    };
    // A call without a distribution is written as "probe -", one for Ubuntu as "probe Ubuntu".
    // `windowsAnswer` is read when the probe runs, so a test may still change it after actions()
    // was called.
    made->probeWindowsHost = [this](std::optional<std::string> distribution) -> Task<Json> {
      calls.push_back("probe " + distribution.value_or("-"));
      co_return windowsAnswer;
    };
    // The action's name alone is recorded; the two optional arguments are dropped, so tests can't
    // tell calls apart by them.
    made->configureWindowsHost = [this](std::string action, std::optional<std::string>,
                                        std::optional<std::string>) -> Task<void> {
      calls.push_back(action);
      co_return;
    };
    return made;
  }
};

// The window's surface colour under a step, as the assistant's panel has it.
class StepSurface : public Gtk::Box {
 public:
  explicit StepSurface(std::function<AppTheme()> theme)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL), theme_(std::move(theme)) {
    // Tells GTK that the widget paints its own background, which on_draw does.
    set_app_paintable(true);
    set_border_width(24);
  }

 protected:
  // The colour goes down first and the base class then draws the children over it; the other way
  // round the fill would cover the step. The theme is asked for at each draw.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    setSourceArgb(cr->cobj(), theme_().colorScheme.surface);
    cr->paint();
    return Gtk::Box::on_draw(cr);
  }

 private:
  std::function<AppTheme()> theme_;
};

// Shows `view` on `surface` in `window`, once `ready` holds (when given),
// and compares the surface with the golden file; `pumpUntil` is the
// fixture's. The window and surface let go of the view afterwards.
template <class Pump>
void expectStepMatchesGolden(Gtk::Window& window, StepSurface& surface, Gtk::Widget& view, const std::string& golden,
                             const std::function<bool(Gtk::Widget&)>& ready, Pump pumpUntil) {
  // The view must already be packed in the surface, because it is the surface that goes into the
  // window and is compared. The ASSERT macros below return from the function, which is why it is
  // void.
  window.add(surface);
  window.show_all();
  // No blinking caret in the picture.
  window.unset_focus();
  // GTK gives a widget a width of 1 until its first real allocation, so a larger width shows that
  // layout has run. An empty `ready` adds no condition.
  ASSERT_TRUE(pumpUntil([&] { return view.get_mapped() && view.get_allocated_width() > 1 && (!ready || ready(view)); }));
  // Frames are painted before the comparison so that it sees the laid-out state; the generic
  // lambda passes paintFrames' own condition on to the caller's pump.
  ASSERT_TRUE(paintFrames(window, [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(widgetMatchesGolden(surface, golden));
  // Detached from the outside in: first the surface leaves the window, then the view leaves the
  // surface, so the caller can destroy all three in its own order.
  window.remove();
  surface.remove(view);
}

// The inputs the step pictures and the step window show.
inline std::vector<SetupCheck> doneChecks() {
  // A mix of passed, failed and unsupported checks, with a detail text on the failed one, so one
  // picture of the last step covers all three states.
  return {{"signedIn", SetupCheckStatus::pass, std::nullopt},
          {"loginItem", SetupCheckStatus::unsupported, std::nullopt},
          {"remoteLogin", SetupCheckStatus::pass, std::nullopt},
          {"tmux", SetupCheckStatus::fail, std::string("Vessa Link installs its bundled tmux automatically.")},
          {"screenRecording", SetupCheckStatus::unsupported, std::nullopt},
          {"accessibility", SetupCheckStatus::unsupported, std::nullopt},
          {"fullDiskAccess", SetupCheckStatus::unsupported, std::nullopt}};
}

// Shared by the step tests and the picture. With this answer the step tests expect the label about
// a stopped SSH service and a disable button, so a changed field can alter both a test's result
// and a golden.
inline const Json& windowsReadyAnswer() {
  static const Json answer{{"distributions", Json::array({"Ubuntu", "Debian"})},
                           {"distribution", "Ubuntu"},
                           {"linuxState", "ready"},
                           {"architecture", "x64"},
                           {"wslVersion", 2},
                           {"linuxUser", "dev"},
                           {"configured", true},
                           {"sshRunning", false},
                           {"shellReady", true}};
  return answer;
}

using StepBuilder = std::function<std::unique_ptr<Gtk::Widget>(const ui::SetupStepContext&, ProviderContainer&)>;

inline std::unique_ptr<Gtk::Widget> welcomeStep(const ui::SetupStepContext& context, ProviderContainer&) {
  return std::make_unique<ui::WelcomeStep>(context);
}

inline std::unique_ptr<Gtk::Widget> connectStep(const ui::SetupStepContext& context, ProviderContainer&) {
  // Both checks fail, so the picture has the most to show. The flags say that no install is
  // running and that the automatic attempt is over, the combination in which the step offers its
  // install button.
  return std::make_unique<ui::ConnectStep>(
      context, SetupCheck{"remoteLogin", SetupCheckStatus::fail, std::string("Remote Login is off")},
      SetupCheck{"tmux", SetupCheckStatus::fail, std::string("Vessa Link installs its bundled tmux automatically.")},
      false, true, [] {});
}

inline std::unique_ptr<Gtk::Widget> doneStep(const ui::SetupStepContext& context, ProviderContainer& container) {
  return std::make_unique<ui::DoneStep>(context, container, doneChecks(), true, [](bool) {});
}

inline std::unique_ptr<Gtk::Widget> keepAvailableStep(const ui::SetupStepContext& context, ProviderContainer&) {
  return std::make_unique<ui::KeepAvailableStep>(context, SetupCheck{"loginItem", SetupCheckStatus::pass, std::nullopt},
                                                 false, [](bool) {}, [](bool) {});
}

inline std::unique_ptr<Gtk::Widget> permissionsStep(const ui::SetupStepContext& context,
                                                    ProviderContainer& container) {
  // Two permissions fail, one with a detail text and one without, and one passes, so the picture
  // covers each of these rows.
  return std::make_unique<ui::PermissionsStep>(
      context, container, SetupCheck{"screenRecording", SetupCheckStatus::fail, std::nullopt},
      SetupCheck{"accessibility", SetupCheckStatus::pass, std::nullopt},
      SetupCheck{"fullDiskAccess", SetupCheckStatus::fail,
                 std::string("Also allow full disk access for remote users in Remote Login settings")},
      true, [] {});
}

// Shown with its section open, after the probe answered.
inline std::unique_ptr<Gtk::Widget> windowsHostStep(const ui::SetupStepContext& context,
                                                    ProviderContainer& container) {
  auto step = std::make_unique<ui::WindowsHostStep>(context, container);
  // The first expansion starts the probe, whose answer comes through the event loop. The caller
  // has to pump the loop until it is there, and the container needs recorded actions for the probe
  // to reach.
  for (auto* expander : descendants<Gtk::Expander>(step.get())) expander->set_expanded(true);
  return step;
}

}  // namespace vessa::test

#include "ui/settings/enhanced_input_detection_toggle.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/settings.h>
#include <gtkmm/switch.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "l10n/gen/app_localizations.h"
#include "state/agent_cli/enhanced_input_detection_hosts.h"
#include "state/host_setup/host_edit.h"
#include "state/kit/overlays/snack_bars.h"
#include "support/file_helpers.h"
#include "ui/host_window_test.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/settings/host_form.h"
#include "../../state/agent_cli/sshd_hosts_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// Every widget of type T under `root`, breadth first.
template <class T>
std::vector<T*> widgetsUnder(Gtk::Widget& root) {
  std::vector<T*> found;
  std::vector<Gtk::Widget*> pending{&root};
  for (std::size_t next = 0; next < pending.size(); ++next) {
    if (auto* match = dynamic_cast<T*>(pending[next])) found.push_back(match);
    if (auto* container = dynamic_cast<Gtk::Container*>(pending[next])) {
      for (auto* child : container->get_children()) pending.push_back(child);
    }
  }
  return found;
}

// The host form of a saved host without a name, served by a private sshd,
// with its enhanced input detection switch, under the frame's overlay stack.
class EnhancedInputDetectionToggleTest : public test::HostWindowTest<test::SshdHostsFixture> {
 protected:
  void SetUp() override {
    HostWindowTest::SetUp();
    if (IsSkipped()) return;
    // A switch moves at the end of its slide, on frames this test does not
    // always get; without motion it moves at once.
    Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
    sshd_ = &addHost("box");
    auto theme = [] { return AppTheme::light(0xFF4682B4); };
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*real_->read(snackBarSlotProvider), theme, "OK");
    context_.emplace(ui::FrameContext{*real_, L10nContext{}, theme, *overlay_, [] { return true; }});
    auto draft = HostDraft::fromHost(sshd_->hostConfig());
    draft.id = "box";
    draft.name.clear();
    form_ = std::make_unique<ui::HostForm>(
        *real_, context_->l10n.l10n(), theme, draft,
        ui::HostFormSlots{.enhancedInputSwitch = [this](const std::string& hostId, const std::string& label) {
          return Gtk::make_managed<ui::EnhancedInputDetectionToggle>(*context_, hostId, label);
        }});
    overlay_->add(*form_);
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(700, 900);
    window_->add(*overlay_);
    window_->show_all();
    ASSERT_TRUE(pumpReal([&] { return toggleSwitch() != nullptr && toggleSwitch()->get_allocated_width() > 1; }));
    ASSERT_TRUE(pumpReal([&] { return real_->read(enhancedInputDetectionHostsProvider).hasValue(); }));
  }
  void TearDown() override {
    if (Gtk::Settings::get_default()) Gtk::Settings::get_default()->property_gtk_enable_animations() = true;
    if (overlay_) {
      overlay_->closeAll();
      overlay_->remove();
    }
    form_.reset();
    window_.reset();
    overlay_.reset();
    HostWindowTest::TearDown();
  }

  Gtk::Switch* toggleSwitch() {
    if (!window_) return nullptr;
    return test::HostWidgets::findWidget<Gtk::Switch>(
        *window_, [](Gtk::Switch& widget) { return widget.get_name() == "enhanced-input-detection-switch"; });
  }
  bool dialogShown() {
    return overlay_->routeCount() == 1 && overlay_->topPanel() != nullptr &&
           overlay_->topPanel()->get_allocated_width() > 1;
  }
  bool dialogSays(const std::string& text) {
    for (auto* label : widgetsUnder<Gtk::Label>(*overlay_->topPanel())) {
      if (label->get_text() == text) return true;
    }
    return false;
  }
  static std::string nameOf(Gtk::Button& button) {
    const std::string label = button.get_label();
    return label.empty() ? std::string(button.get_accessible()->get_name()) : label;
  }
  std::vector<std::string> dialogButtons() {
    std::vector<std::string> names;
    for (auto* button : widgetsUnder<Gtk::Button>(*overlay_->topPanel())) names.push_back(nameOf(*button));
    return names;
  }
  void press(const std::string& name) {
    for (auto* button : widgetsUnder<Gtk::Button>(*overlay_->topPanel())) {
      if (nameOf(*button) == name) {
        test::HostWidgets::tapWidget(*button);
        return;
      }
    }
    ADD_FAILURE() << "no button " << name;
  }
  std::set<std::string> enabled() {
    const auto* hosts = real_->read(enhancedInputDetectionHostsProvider).valueOrNull();
    return hosts != nullptr ? *hosts : std::set<std::string>();
  }
  fs::path settings() const { return sshd_->home() / ".claude/settings.json"; }
  bool hookInstalled() const {
    return fs::exists(settings()) && test::readWholeFile(settings()).find("prompt_capture.py") != std::string::npos;
  }
  std::string shownBar() {
    const auto& bar = real_->read(snackBarSlotProvider)->current();
    return bar ? bar->message : std::string();
  }

  test::SshdFixture* sshd_ = nullptr;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::optional<ui::FrameContext> context_;
  std::unique_ptr<ui::HostForm> form_;
  std::unique_ptr<Gtk::Window> window_;
};

TEST_F(EnhancedInputDetectionToggleTest, on_asks_naming_the_address_cancel_leaves_it_off_confirm_installs_off_removes) {
  const std::string address = sshd_->hostConfig().address;
  fs::create_directories(settings().parent_path());
  { std::ofstream(settings()) << R"({"theme":"dark"})"; }
  ASSERT_FALSE(toggleSwitch()->get_active());
  EXPECT_EQ(toggleSwitch()->get_accessible()->get_name(), std::string("Enhanced input detection"));

  test::HostWidgets::tapWidget(*toggleSwitch());
  ASSERT_TRUE(pumpReal([&] { return dialogShown(); }));
  EXPECT_TRUE(dialogSays("Enable enhanced input detection?"));
  EXPECT_TRUE(dialogSays("This adds a small Claude Code hook on \"" + address +
                         "\". It edits ~/.claude/settings.json, backs it up, and removes the hook when disabled."))
      << "a host without a name is named by its address";
  EXPECT_EQ(dialogButtons(), (std::vector<std::string>{"Cancel", "Enable"}));
  EXPECT_FALSE(toggleSwitch()->get_active()) << "the set does not hold the host while the dialog asks";
  press("Cancel");
  ASSERT_TRUE(pumpReal([&] { return overlay_->routeCount() == 0 && !toggleSwitch()->get_active(); }));
  EXPECT_TRUE(enabled().empty());
  EXPECT_EQ(test::readWholeFile(settings()), R"({"theme":"dark"})") << "a cancel reaches nothing";

  test::HostWidgets::tapWidget(*toggleSwitch());
  ASSERT_TRUE(pumpReal([&] { return dialogShown(); }));
  press("Enable");
  ASSERT_TRUE(pumpReal([&] { return enabled() == std::set<std::string>{"box"}; }));
  ASSERT_TRUE(pumpReal([&] { return toggleSwitch()->get_sensitive(); }));
  EXPECT_TRUE(toggleSwitch()->get_active());
  EXPECT_TRUE(hookInstalled());
  EXPECT_EQ(test::readWholeFile(settings().string() + ".vessalink-bak"), R"({"theme":"dark"})");

  test::HostWidgets::tapWidget(*toggleSwitch());
  pumpReal([&] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(overlay_->routeCount(), 0) << "turning off asks nothing";
  ASSERT_TRUE(pumpReal([&] { return enabled().empty() && toggleSwitch()->get_sensitive(); }));
  EXPECT_FALSE(toggleSwitch()->get_active());
  EXPECT_FALSE(hookInstalled());
  EXPECT_EQ(shownBar(), "");
}

TEST_F(EnhancedInputDetectionToggleTest, an_unreachable_host_shows_the_enable_error_and_the_switch_stays_off) {
  sshd_->stop();
  test::HostWidgets::tapWidget(*toggleSwitch());
  ASSERT_TRUE(pumpReal([&] { return dialogShown(); }));
  press("Enable");
  // The connection's attempts back off on the loop's clock, not the wall's.
  ASSERT_TRUE(runUntil([&] { return !shownBar().empty(); }, minutes(5)));
  EXPECT_EQ(shownBar().rfind("Couldn't enable enhanced input detection. Try again. ", 0), 0u) << shownBar();
  ASSERT_TRUE(pumpReal([&] { return toggleSwitch()->get_sensitive(); }));
  EXPECT_FALSE(toggleSwitch()->get_active());
  EXPECT_TRUE(enabled().empty());
}

}  // namespace
}  // namespace vessa

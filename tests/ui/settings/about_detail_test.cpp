/*
 * Puts the about section into the frame's overlay stack with the licence notices registered, then
 * checks its rows and the licence panel. The tests find rows by widget name and read them through
 * their accessible names, so those names are part of what is checked. The panel opens over the
 * section, which is why tear-down closes panels first and only then takes the section out.
 */
#include "ui/settings/about_detail.h"

#include <gtkmm/expander.h>
#include <gtkmm/label.h>

#include <memory>
#include <string>
#include <vector>

#include "services/ime/ime_licenses.h"
#include "services/web_preview/web_vendor_licenses.h"
#include "support/private_keyring.h"
#include "test_paths.h"
#include "ui/settings/settings_rows.h"
#include "../frame/frame_overlay_fixture.h"

namespace vessa {
namespace {

// The about section in the frame's overlay stack, with the notices the
// application registers at start read from the checkout's assets.
class AboutDetailTest : public test::FrameOverlayFixture {
 protected:
  void SetUp() override {
    FrameOverlayFixture::SetUp();
    // A skip in the base set-up returns from that function alone, so it has to be asked for here
    // before overlay_ and context_ are used.
    if (IsSkipped()) return;
    // Set ahead of the two registrations, so that the notices are looked for in the checkout.
    assets_.set("VESSA_ASSETS_DIR", std::string(VESSA_TESTS_DIR) + "/../assets");
    registerImeLicenses();
    registerWebVendorLicenses();
    // The overlay holds one main child, so the fixture's own has to go before the section can take
    // its place.
    overlay_->remove();
    detail_ = std::make_unique<ui::AboutDetail>(*context_);
    overlay_->add(*detail_);
    detail_->show();
    ASSERT_TRUE(pumpUntil([&] { return row("about-support") != nullptr && row("about-support")->get_mapped(); }));
  }
  // Also runs after a skipped set-up, hence the null checks. The section is owned by detail_, so
  // it leaves the overlay before it is destroyed.
  void TearDown() override {
    if (overlay_) overlay_->closeAll();
    if (detail_ && overlay_) overlay_->remove();
    detail_.reset();
    FrameOverlayFixture::TearDown();
  }
  ui::SettingsTapRow* row(const std::string& key) {
    return findWidget<ui::SettingsTapRow>(*window_, [&](ui::SettingsTapRow& widget) { return widget.get_name() == key; });
  }

  test::ScopedEnvironment assets_;
  std::unique_ptr<ui::AboutDetail> detail_;
};

TEST_F(AboutDetailTest, shows_the_rows_in_order_under_their_headings) {
  std::vector<std::string> shown;
  for (auto* widget : descendants<Gtk::Widget>(detail_.get())) {
    // Tap rows are recorded as "name: spoken name". A label counts as a heading by its top margin
    // of 20 alone, so a heading with another margin would be missing from the list.
    if (auto* tap = dynamic_cast<ui::SettingsTapRow*>(widget)) {
      shown.push_back(tap->get_name() + ": " + std::string(tap->get_accessible()->get_name()));
    } else if (auto* label = dynamic_cast<Gtk::Label*>(widget); label != nullptr && label->get_margin_top() == 20) {
      shown.push_back("# " + label->get_text());
    }
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"# Legal", "about-privacy: Privacy", "about-terms: Terms",
                                             "about-licenses: Open-source licenses", "# Help",
                                             "about-support: Support"}));
  EXPECT_EQ(row("about-licenses")->get_accessible()->get_description(),
            std::string("librime, RIME, mozc dictionaries, and more"));
}

TEST_F(AboutDetailTest, the_licences_row_opens_the_registered_notices_under_the_applications_name) {
  tapWidget(*row("about-licenses"));
  ASSERT_TRUE(panelShown());
  EXPECT_TRUE(says("Open-source licenses"));
  EXPECT_TRUE(says("Vessa Link"));
  EXPECT_TRUE(says("© The makers of Vessa Link"));
  std::vector<std::string> packages;
  Gtk::Expander* librime = nullptr;
  for (auto* expander : descendants<Gtk::Expander>(overlay_->topPanel())) {
    packages.push_back(expander->get_accessible()->get_name());
    if (packages.back() == "librime (RIME engine)") librime = expander;
  }
  // Looks for these packages among those listed; further packages or another order do not fail the
  // test.
  for (const char* package : {"librime (RIME engine)", "mozc dictionary (IPADIC / NAIST)",
                              "RIME data: luna_pinyin / prelude / essay", "Mermaid", "Redoc", "Viz.js (Graphviz)"}) {
    EXPECT_NE(std::find(packages.begin(), packages.end(), package), packages.end()) << package;
  }
  ASSERT_NE(librime, nullptr);
  // Has to come before the expander is opened: it shows that the text is not there yet, while the
  // wait below shows that opening brings it.
  EXPECT_FALSE(says("Copyright: 2011-2023, GONG Chen <chen.sst@gmail.com>")) << "texts wait until opened";

  librime->set_expanded(true);
  ASSERT_TRUE(pumpUntil([&] {
    for (const auto& text : texts()) {
      if (text.find("GONG Chen") != std::string::npos) return true;
    }
    return false;
  }));
  press("Done");
  EXPECT_TRUE(closed());
}

}  // namespace
}  // namespace vessa

#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <memory>
#include <string>

#include "state/session_list/tmux_missing_banner.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

class PulseSpinner;

// Above a project's list while its host has no tmux: a rounded, lightly
// tinted line with the explanation and, while the host is connected, the
// "Install" button, a spinner while the install runs. Empty otherwise.
class TmuxMissingBanner : public Gtk::Box {
 public:
  TmuxMissingBanner(FrameContext& context, std::string hostId);
  ~TmuxMissingBanner() override;

  const std::string& hostId() const { return model_->hostId(); }
  const TmuxMissingBannerShape& shape() const { return model_->shape(); }
  Gtk::Button& installButton() { return install_; }

 private:
  class Row;
  void present();
  void install();
  void report(const RemoteTmuxInstallResult& result);

  FrameContext& context_;
  std::unique_ptr<Row> row_;
  Gtk::Label icon_;
  Gtk::Label text_;
  Gtk::Button install_;
  Gtk::Label installLabel_;
  std::unique_ptr<PulseSpinner> spinner_;
  std::unique_ptr<TmuxMissingBannerModel> model_;
};

}  // namespace vessa::ui

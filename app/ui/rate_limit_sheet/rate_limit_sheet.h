#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "l10n/l10n_context.h"
#include "state/kit/pulse/pulse_tick.h"
#include "state/rate_limit_sheet/usage_sections.h"
#include "theme/app_theme.h"

namespace vessa::ui {

struct FrameContext;

// The host's usage windows in a sheet over the frame; completes when it
// closes.
Task<void> showRateLimitSheet(FrameContext& context, std::string hostId);

// Follows the host's usage read: the sections, the retry row or the
// loading placeholder. Reading it runs the probes on the host.
class RateLimitContent : public Gtk::Box {
 public:
  RateLimitContent(ProviderContainer& container, L10nContext l10n, std::function<AppTheme()> theme, std::string hostId);
  ~RateLimitContent() override;
  const std::optional<UsageContent>& shown() const { return shown_; }

 private:
  void show(const AsyncValue<HostUsageLimits>& current);
  Gtk::Widget* retryRow();
  Gtk::Widget* sections(const HostUsageLimits& limits);
  Gtk::Widget* section(const UsageSectionItem& item);

  ProviderContainer& container_;
  L10nContext l10n_;
  std::function<AppTheme()> theme_;
  std::string hostId_;
  std::optional<UsageContent> shown_;
  Gtk::Widget* body_ = nullptr;
  ProviderSubscription usage_;
};

// A rounded placeholder box in the foreground colour at 10 %, breathing
// with the pulse of the scope it is shown in.
class SkeletonBar : public Gtk::DrawingArea {
 public:
  // A width of 0 fills the row.
  SkeletonBar(int width, int height, double radius, int gapBelow, std::function<AppTheme()> theme);

 protected:
  void on_map() override;
  void on_unmap() override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  double radius_;
  int height_;
  std::function<AppTheme()> theme_;
  PulseTick* tick_ = nullptr;
  PulseTick::Subscription pulse_;
};

}  // namespace vessa::ui

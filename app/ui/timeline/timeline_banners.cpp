#include "ui/timeline/timeline_banners.h"

#include "ui/kit/pulse_spinner.h"

namespace vessa::ui {

ChatDateSeparator::ChatDateSeparator(const Instant&, const L10nContext&, std::function<AppTheme()>) {}

HeadTruncatedBanner::HeadTruncatedBanner(std::function<void()> onTap, const L10nContext&, std::function<AppTheme()>)
    : onTap_(std::move(onTap)) {}
void HeadTruncatedBanner::activate() {
  if (onTap_) onTap_();
}
bool HeadTruncatedBanner::on_button_release_event(GdkEventButton*) { return false; }
bool HeadTruncatedBanner::on_key_press_event(GdkEventKey*) { return false; }

LoadingEarlierBanner::LoadingEarlierBanner(const L10nContext&, std::function<AppTheme()>) {}

CacheStatusBanner::CacheStatusBanner(const L10nContext& l10n, std::function<AppTheme()>) : l10n_(l10n) {}
void CacheStatusBanner::setStatus(ChatCacheStatus status) { status_ = status; }

CenteredHint::CenteredHint(KitIcon, const std::string&, std::optional<std::function<void()>>, const L10nContext&,
                           std::function<AppTheme()>) {}

TranscriptDiagnosticCard::TranscriptDiagnosticCard(const TranscriptDiagnostic&, std::function<void()>,
                                                   std::function<void()>, const L10nContext&,
                                                   std::function<AppTheme()>) {}
std::vector<const Gtk::Label*> TranscriptDiagnosticCard::lines() const { return {lines_.begin(), lines_.end()}; }

DelayedSendIndicator::DelayedSendIndicator(std::optional<Instant>, Builder builder)
    : builder_(std::move(builder)), model_([] {}) {}
DelayedSendIndicator::~DelayedSendIndicator() = default;
void DelayedSendIndicator::setStart(std::optional<Instant> start) { model_.setStart(start); }
void DelayedSendIndicator::rebuild() {}

ToolVisibilitySetting::ToolVisibilitySetting(ProviderContainer& container, std::vector<ToolVisibilityCategory> categories,
                                             const L10nContext&, std::function<AppTheme()>)
    : container_(container), categories_(std::move(categories)) {}
ToolVisibilitySetting::~ToolVisibilitySetting() = default;
void ToolVisibilitySetting::follow(const std::set<std::string>&) {}

}  // namespace vessa::ui

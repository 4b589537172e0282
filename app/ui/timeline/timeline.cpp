#include "ui/timeline/timeline.h"

#include "state/terminal/open_tabs.h"

namespace vessa::ui {

struct Timeline::Impl {
  std::shared_ptr<const OpenTab> tab;
  AgentSessionRef session;
  std::map<std::string, WorkViewMode> overrides;
  TimelineCallbacks callbacks;
};

Timeline::Timeline(ProviderContainer&, std::shared_ptr<const OpenTab> tab, AgentSessionRef session,
                   std::map<std::string, WorkViewMode> overrides, TimelineCallbacks callbacks,
                   std::function<AppTheme()>, L10nContext)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      impl_(std::make_unique<Impl>(Impl{std::move(tab), std::move(session), std::move(overrides), std::move(callbacks)})) {}

Timeline::~Timeline() = default;

void Timeline::setInputs(std::shared_ptr<const OpenTab> tab, AgentSessionRef session,
                         std::map<std::string, WorkViewMode> overrides) {
  impl_->tab = std::move(tab);
  impl_->session = std::move(session);
  impl_->overrides = std::move(overrides);
}

const AgentSessionRef& Timeline::session() const { return impl_->session; }

VirtualList* Timeline::list() const { return nullptr; }

}  // namespace vessa::ui

/*
 * A vertical box that keeps the open tab it was last given; both timeline getters return null, so
 * callers need a null check.
 */
#include "ui/chat/chat_screen.h"

#include "state/terminal/open_tabs.h"

namespace vessa::ui {

struct ChatScreen::Impl {
  std::shared_ptr<const OpenTab> tab;
};

ChatScreen::ChatScreen(ProviderContainer&, std::shared_ptr<const OpenTab> tab, std::function<AppTheme()>, L10nContext)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), impl_(std::make_unique<Impl>(Impl{std::move(tab)})) {}

// Defined here, where Impl is complete, as unique_ptr needs that to delete it.
ChatScreen::~ChatScreen() = default;

void ChatScreen::setTab(std::shared_ptr<const OpenTab> tab) { impl_->tab = std::move(tab); }

Timeline* ChatScreen::mainTimeline() const { return nullptr; }

Timeline* ChatScreen::drilledTimeline() const { return nullptr; }

}  // namespace vessa::ui

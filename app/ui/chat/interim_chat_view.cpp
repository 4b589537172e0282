#include "ui/chat/interim_chat_view.h"

#include <algorithm>

#include "services/browser/web_link.h"
#include "state/chat/chat_session_stream.h"
#include "state/kit/snack_bars.h"
#include "state/markdown/chat_markdown_style.h"
#include "state/markdown_images/web_image_loads.h"
#include "state/settings/device_preferences.h"
#include "ui/chat_bubbles/assistant_bubble.h"
#include "ui/chat_bubbles/user_bubble.h"
#include "ui/kit/virtual_list.h"
#include "ui/markdown/chat_markdown.h"
#include "ui/timeline/file_path_link_scope.h"

namespace vessa::ui {

InterimChatView::InterimChatView(ProviderContainer& container, std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), container_(container), theme_(std::move(theme)) {
  VirtualList::Rows rows;
  rows.build = [this](int index) { return build(index); };
  rows.keyForIndex = [this](int index) -> std::optional<std::string> {
    if (index < 0 || index >= static_cast<int>(items_.size())) return std::nullopt;
    return items_[index].id;
  };
  rows.indexForKey = [this](const std::string& key) -> std::optional<int> {
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
      if (items_[i].id == key) return i;
    }
    return std::nullopt;
  };
  VirtualList::Options options;
  options.reversed = true;
  options.center = false;
  options.padding = 12;
  options.estimatedExtent = 120;
  list_ = Gtk::make_managed<VirtualList>(std::move(rows), options);
  list_->setFollowing(true);
  links_ = Gtk::make_managed<FilePathLinkScope>(*list_, FilePathLinkCallbacks{});
  pack_start(*links_, Gtk::PACK_EXPAND_WIDGET);
}

InterimChatView::~InterimChatView() = default;

void InterimChatView::follow(std::optional<ChatSessionKey> key, std::optional<HostFileOrigin> files) {
  if (files != files_) {
    files_ = std::move(files);
    FilePathLinkCallbacks openers;
    if (files_) {
      openers.identity = "interim-chat|" + files_->hostId + "|" + files_->projectId.value_or("");
      openers.openPath = [this](const std::string& path, std::optional<int> line, const FilePathOpenOptions& options) {
        if (files_) openHostFilePath(container_, *files_, line, path, options);
      };
      openers.openWebLink = [this](const std::string& uri) {
        if (files_) showWebLink(uri, files_->hostId);
      };
    }
    links_->setCallbacks(std::move(openers));
  }
  if (key == key_) return;
  key_ = std::move(key);
  chat_ = {};
  show({});
  if (!key_) return;
  chat_ = container_.listen(
      chatSessionProvider(*key_),
      [this](const auto&, const auto& value) {
        // Loading and errors keep what is shown; the stream retries.
        if (const auto* data = value.valueOrNull()) show(interimChatItems(*data));
      },
      true);
}

void InterimChatView::show(std::vector<InterimChatItem> items) {
  if (items == items_) return;
  items_ = std::move(items);
  list_->setItemCount(static_cast<int>(items_.size()));
}

Gtk::Widget* InterimChatView::build(int index) {
  const auto& item = items_[index];
  Gtk::Widget* view = nullptr;
  if (auto prompt = std::dynamic_pointer_cast<const UserTextBlock>(item.block)) {
    UserBubbleInputs inputs;
    inputs.block = std::move(prompt);
    inputs.hostId = key_ ? key_->hostId : std::string();
    const double viewport = list_->get_allocated_height();
    inputs.bubbleView = *container_.read(chatBubbleViewProvider);
    inputs.bubbleHeight =
        container_.read(chatBubbleReplyHeightProvider)->value_or(defaultChatBubbleReplyHeight(viewport));
    inputs.heightLimit = std::max(96.0, viewport - 180);
    if (inputs.bubbleView) {
      inputs.onHeightCommitted = [this](double height) {
        auto stored = container_.read(devicePreferencesProvider.notifier())->setChatBubbleReplyHeight(height);
        spawn([](Future<void> written) -> Task<void> { co_await written; }(std::move(stored)),
              "store the chat bubble height");
      };
    }
    view = Gtk::make_managed<UserBubble>(container_, std::move(inputs), theme_);
  } else if (const auto* reply = item.block->as<AssistantTextBlock>()) {
    auto* bubble = Gtk::make_managed<AssistantBubble>(*reply, true, theme_);
    if (auto* markdown = bubble->markdown()) {
      markdown->setSnackBarSlot(container_.read(snackBarSlotProvider).get());
      // One set of loads for the session: an image asked for once shows in
      // every reply that names its address.
      markdown->setWebImages(container_.read(webImageLoadsProvider));
    }
    view = bubble;
  } else {
    view = Gtk::make_managed<Gtk::Box>();
  }
  view->set_margin_top(6);
  view->set_margin_bottom(6);
  view->set_margin_start(16);
  view->set_margin_end(16);
  view->show();
  return view;
}

}  // namespace vessa::ui

#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "domain/chat/chat_models.h"
#include "l10n/l10n_context.h"
#include "theme/app_theme.h"

namespace vessa {
class WebImageLoads;
}

namespace vessa::ui {

class BubbleTimeMeta;
class ChatMarkdown;
class MemoryCitationTile;
class SelectableBody;

// An agent's text reply as plain rich text across the width: "(summarized)"
// for narration, the markdown, the memory citation tile and the time on the
// right. A reply still streaming in is dimmed; one of only white space and
// no citation takes no room.
class AssistantBubble : public Gtk::Box {
 public:
  // Every markdown view the reply makes shows web images from `webImages`.
  AssistantBubble(const AssistantTextBlock& block, bool showTime, std::function<AppTheme()> theme,
                  L10nContext l10n = {}, std::shared_ptr<WebImageLoads> webImages = nullptr);
  ~AssistantBubble() override;

  // A parent rebuilt the reply: an equal trimmed text keeps the markdown
  // view as it is, an equal citation keeps the tile (open or shut).
  void update(const AssistantTextBlock& block, bool showTime);

  // None while nothing is shown of the kind.
  ChatMarkdown* markdown() const { return markdown_; }
  MemoryCitationTile* citationTile() const { return tile_.get(); }
  BubbleTimeMeta* timeMeta() const { return time_.get(); }
  const Gtk::Label& summarizedLabel() const { return summarized_; }

 private:
  // The one markdown view, told of the text only when its trimmed form
  // changed, so rebuilds for a new time or citation parse nothing again.
  ChatMarkdown& markdownFor(const std::string& text);

  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  std::shared_ptr<WebImageLoads> webImages_;
  Gtk::Label summarized_;
  std::string markdownText_;
  ChatMarkdown* markdown_ = nullptr;
  std::unique_ptr<SelectableBody> body_;
  std::optional<MemoryCitation> citation_;
  std::unique_ptr<MemoryCitationTile> tile_;
  std::optional<Instant> shownTime_;
  std::unique_ptr<BubbleTimeMeta> time_;
};

}  // namespace vessa::ui

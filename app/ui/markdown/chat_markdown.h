#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/listenable.h"
#include "domain/markdown/markdown_anchor_scope.h"
#include "l10n/l10n_context.h"
#include "state/markdown/chat_markdown_model.h"
#include "state/markdown_images/web_image_loads.h"
#include "state/markdown/link_hover_state.h"
#include "theme/app_theme.h"
#include "ui/markdown_body/markdown_body_view.h"
#include "ui/markdown/search_highlight_scope_box.h"

namespace vessa {
class SnackBarSlot;
}

namespace vessa::ui {

class ChatMarkdownBody;
class LinkHoverScope;
class MarkdownLinkActions;

// The one view that draws markdown for the app: prompts, replies, tool
// output and previewed files. Its model decides the layout (one body,
// segments around tables, editable block chunks); each body is parsed with
// the view's one extension set and painted. Selection comes from the
// selectable body the caller wraps it in. Links open through the nearest
// FilePathLinkScope: a tap opens, a right click (or a held touch on a path)
// shows the link's menu, and resting on a path link for 550 ms offers its
// path menu; hovering never opens anything. Hits of the nearest search
// highlight scope's query are marked.
class ChatMarkdown : public Gtk::Box {
 public:
  // `webImages` are the session's (from `webImageLoadsProvider`); without
  // them web images show only their alt text.
  ChatMarkdown(ChatMarkdownInputs inputs, std::function<AppTheme()> theme, L10nContext l10n = {},
               std::shared_ptr<WebImageLoads> webImages = nullptr);
  ~ChatMarkdown() override;

  // A parent rebuilt the view; an equal text keeps every body.
  void update(ChatMarkdownInputs inputs);
  void setSearchQuery(std::optional<std::string> query);

  // Told of every tap on a link, before the view acts on it.
  std::function<void(const MarkdownLinkTap&)> onLinkTap;
  // Where a copied link is confirmed.
  void setSnackBarSlot(SnackBarSlot* slot);
  const LinkHoverState& linkHover() const;

  ChatMarkdownModel& model() { return *model_; }
  std::vector<ChatMarkdownBody*> bodies() const { return bodies_; }

 protected:
  void on_realize() override;
  void on_unrealize() override;
  void on_hierarchy_changed(Gtk::Widget* previousTopLevel) override;

 private:
  void rebuild();
  // Each takes the texts out of its plan.
  Gtk::Widget* itemView(ChatMarkdownItem& item);
  ChatMarkdownBody* bodyView(ChatMarkdownBodyPlan& plan);
  Gtk::Widget* tableView(ChatMarkdownTablePlan& plan);
  Gdk::Point pointIn(ChatMarkdownBody& body, double x, double y);
  bool scrollToAnchor(const std::string& id);
  Future<void> nextFrame();

  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  std::shared_ptr<MarkdownAnchorScope> anchors_ = std::make_shared<MarkdownAnchorScope>();
  std::unique_ptr<ChatMarkdownModel> model_;
  ListenerRegistration changed_;
  ListenerRegistration overridesChanged_;
  std::shared_ptr<WebImageLoads> webImages_;
  // What the shown views are made of: a rebuild that would make the same
  // ones keeps them (and their selection). Texts are compared only when a
  // rebuild asks, so a first build reads none of a long reply.
  struct ViewSignature {
    std::vector<std::string> parts;
    std::vector<SharedText> texts;
    bool operator==(const ViewSignature& other) const;
  };
  static ViewSignature signatureOf(const ChatMarkdownLayout& layout, const ChatMarkdownInputs& inputs,
                                   const ChatMarkdownModel& model);
  ViewSignature signature_;
  std::optional<MarkdownTextStyle> shownStyle_;
  std::vector<ChatMarkdownBody*> bodies_;
  Gtk::Widget* content_ = nullptr;
  std::optional<std::function<void()>> selectAllPreparation_;
  std::unique_ptr<MarkdownLinkActions> links_;
  // Around everything the view draws: the hovered link for its bodies.
  LinkHoverScope* hoverScope_ = nullptr;
  SearchHighlightWatch search_{[this](const std::optional<std::string>& query) { setSearchQuery(query); }};
};

}  // namespace vessa::ui

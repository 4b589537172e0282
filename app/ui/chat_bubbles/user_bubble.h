#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/provider_container.h"
#include "domain/chat/chat_models.h"
#include "l10n/l10n_context.h"
#include "state/chat_bubbles/bubble_decoration.h"
#include "state/chat_bubbles/user_bubble_model.h"
#include "state/markdown/markdown_text_style.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class BubbleAttachments;
class BubbleMetaRow;
class BubbleResizeEdges;
class ChatMarkdown;
class HeadClipWindow;
class PeerAccentBar;
class PeerOriginChip;
class TrailingMetaLayout;

struct UserBubbleInputs {
  std::shared_ptr<const UserTextBlock> block;
  std::string hostId;
  // Beside the spinner while pending; none picks "Queuing" or "Delivering".
  std::optional<std::string> pendingLabel;
  // Present: the send failed, and the badge beside the bubble runs it.
  std::function<void()> onFailure;
  std::optional<std::string> failureReason;
  // The chat's bubble view; the detailed view, the outbox and the launcher
  // pass false.
  bool bubbleView = false;
  // The collapsed height, and the largest a drag can make it.
  double bubbleHeight = 240;
  double heightLimit = 4000;
  // Receives the height a resize drag ended on; without it nothing resizes.
  std::function<void(double)> onHeightCommitted;
};

// A box painted with a bubble decoration, at most `maxWidth` wide, its
// child inside a padding.
class BubbleFrame : public Gtk::Bin {
 public:
  BubbleFrame(BubbleDecoration decoration, double maxWidth, int paddingX, int paddingY);
  void setDecoration(BubbleDecoration decoration);

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  BubbleDecoration decoration_;
  double maxWidth_;
  int paddingX_, paddingY_;
};

// The round error mark beside a prompt whose send failed, in a 44 px target;
// a tap (or Enter) runs the failure action. Read out as a button named by
// the reason, which its tooltip shows too.
class SendFailureBadge : public Gtk::DrawingArea {
 public:
  SendFailureBadge(std::function<void()> onTap, std::optional<std::string> reason, std::function<AppTheme()> theme);
  void tap();

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  std::function<void()> onTap_;
  std::function<AppTheme()> theme_;
};

// A slash command's output under its prompt: the command's name over the
// output, plain and in the error colour when the command failed, else as
// markdown.
class CommandOutputPanel : public Gtk::Box {
 public:
  CommandOutputPanel(const std::string& commandName, const std::string& output, bool isError,
                     std::function<AppTheme()> theme, const L10nContext& l10n);
  // The output's own view: a label for an error, else the markdown.
  Gtk::Widget& outputView() { return *output_; }

 private:
  Gtk::Widget* output_ = nullptr;
};

// The content of a prompt bubble as one tap target that opens and closes a
// clipped prompt; read out as a button with an expanded state.
class BubbleExpandToggle : public Gtk::EventBox {
 public:
  explicit BubbleExpandToggle(std::function<void()> onToggle);
  ~BubbleExpandToggle() override;
  // Off, it takes no taps and is not a button.
  void setActive(bool active, bool expanded, const std::string& label);
  bool active() const { return active_; }
  bool expanded() const { return expanded_; }

 protected:
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_key_press_event(GdkEventKey* event) override;
  Glib::RefPtr<Atk::Object> get_accessible_vfunc() override;

 private:
  std::function<void()> onToggle_;
  bool active_ = false;
  bool expanded_ = false;
  Glib::RefPtr<Atk::Object> accessible_;
};

// One prompt of the chat: the user's own on the right, one another session
// sent on the left with its origin and accent, or a slash command with its
// output. Long prompts show their head (the bubble view opens them on a tap
// and lets them be resized by their edges); pending ones are dimmed with a
// spinner, failed ones carry a badge that resends.
class UserBubble : public Gtk::Box {
 public:
  UserBubble(ProviderContainer& container, UserBubbleInputs inputs, std::function<AppTheme()> theme,
             L10nContext l10n = {});
  ~UserBubble() override;

  // A parent rebuilt it; an equal display text keeps its markdown view.
  void setInputs(UserBubbleInputs inputs);

  const UserBubbleState& state() const { return state_; }
  const UserBubbleContent& content() const { return content_; }
  void toggleExpanded();
  // The whole prompt in the "Prompt" overlay.
  void showFullBody();

  // Its parts, for the views around it and for tests; null when not shown.
  BubbleFrame& frame() { return *frame_; }
  HeadClipWindow* clipWindow() { return clip_; }
  BubbleResizeEdges& resizeEdges() { return *edges_; }
  BubbleExpandToggle& expandToggle() { return *toggle_; }
  Gtk::Button* showMorePill() { return showMore_; }
  BubbleMetaRow* metaRow() { return meta_; }
  Gtk::Label* pendingLabel() { return pending_; }
  SendFailureBadge* failureBadge() { return badge_; }
  CommandOutputPanel* commandOutputPanel() { return outputPanel_; }
  BubbleAttachments* attachments() { return attachments_; }
  PeerOriginChip* originChip() { return originChip_; }
  PeerAccentBar* accentBar() { return accentBar_; }
  // The prompt's text view: the markdown of a prompt, the label of a command.
  Gtk::Widget* bodyView() { return body_; }
  // Over the body while collapsed, so its taps reach the toggle.
  Gtk::EventBox* bodyShield() { return bodyShield_; }
  // What is seen of the opacity of the bubble (0.68 while pending).
  double bubbleOpacity() const;

 private:
  void build();
  void refresh();
  Gtk::Widget* clippedBody(Argb textColour);
  void makeShowMorePill();
  Gtk::Widget* markdownFor(const std::string& text, const MarkdownTextStyle& style);
  void onClip(bool windowCollapsed, bool clipped);

  ProviderContainer& container_;
  UserBubbleInputs inputs_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  UserBubbleState state_;
  UserBubbleContent content_;

  // The last markdown view with the text and style it was built for; kept
  // referenced so a rebuild can place it again without parsing anew.
  struct CachedMarkdown {
    std::string text;
    MarkdownTextStyle style;
    ChatMarkdown* view = nullptr;
  };
  std::optional<CachedMarkdown> markdown_;

  Gtk::Box* row_ = nullptr;
  Gtk::Widget* placed_ = nullptr;
  BubbleFrame* frame_ = nullptr;
  BubbleResizeEdges* edges_ = nullptr;
  BubbleExpandToggle* toggle_ = nullptr;
  HeadClipWindow* clip_ = nullptr;
  Gtk::EventBox* bodyShield_ = nullptr;
  Gtk::Overlay* bodyStack_ = nullptr;
  Gtk::Button* showMore_ = nullptr;
  BubbleMetaRow* meta_ = nullptr;
  TrailingMetaLayout* metaLayout_ = nullptr;
  Gtk::Label* pending_ = nullptr;
  SendFailureBadge* badge_ = nullptr;
  CommandOutputPanel* outputPanel_ = nullptr;
  BubbleAttachments* attachments_ = nullptr;
  PeerOriginChip* originChip_ = nullptr;
  PeerAccentBar* accentBar_ = nullptr;
  Gtk::Widget* body_ = nullptr;
};

}  // namespace vessa::ui

/*
 * Builds the bubble of a prompt, with its attachments, clipped text, footer, failure badge and
 * command output, plus an origin chip and accent bar when another session sent it.
 * UserBubble::build() makes the widget tree from the inputs, and refresh() carries the decisions
 * of state_ into that tree. Toggling, dragging an edge and reports from the clip window change
 * state_ first and then call refresh(), so the widgets keep no rules of their own. The rendered
 * markdown is cached across builds. The smaller classes here supply the frame, the badge, the
 * output panel and the toggle with its accessible.
 */
#include "ui/chat_bubbles/user_bubble.h"

#include <gtk/gtk-a11y.h>
#include <gtkmm/overlay.h>

#include <algorithm>
#include <cmath>

#include "core/text/text_trim.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/markdown_images/web_image_loads.h"
#include "ui/chat_bubbles/bubble_attachments.h"
#include "ui/chat_bubbles/bubble_resize_edges.h"
#include "ui/chat_bubbles/chat_bars.h"
#include "ui/chat_bubbles/chat_tiles.h"
#include "ui/chat_bubbles/head_clip_window.h"
#include "ui/chat_bubbles/peer_chips.h"
#include "ui/chat_bubbles/trailing_meta_layout.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit_input/activation_keys.h"
#include "ui/markdown/chat_markdown.h"
#include "ui/markdown/selectable_body.h"

// The toggle's accessible: a container's, with the expandable and expanded
// states its widget holds.
extern "C" {
// The parent struct has to be the first member: GObject casts between the two types by address.
typedef struct {
  GtkContainerAccessible parent;
} VessaExpandToggleAccessible;
typedef struct {
  GtkContainerAccessibleClass parent;
} VessaExpandToggleAccessibleClass;
}

// Defines the _get_type() function and the _parent_class pointer used below, and expects
// _class_init and _init functions under the same prefix.
G_DEFINE_TYPE(VessaExpandToggleAccessible, vessa_expand_toggle_accessible, GTK_TYPE_CONTAINER_ACCESSIBLE)

static AtkStateSet* vessaExpandToggleStates(AtkObject* object) {
  // Starts from the parent's set, so the usual states such as focusable and visible are kept. The
  // call returns a new reference, which passes on to the caller.
  AtkStateSet* states = ATK_OBJECT_CLASS(vessa_expand_toggle_accessible_parent_class)->ref_state_set(object);
  // An accessible can outlive its widget; the widget is then null and the parent's states are all
  // there is to report.
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(object));
  if (widget && g_object_get_data(G_OBJECT(widget), "vessa-expandable")) {
    atk_state_set_add_state(states, ATK_STATE_EXPANDABLE);
    // Looked at only inside the expandable case, so a toggle that is switched off never reads as
    // expanded.
    if (g_object_get_data(G_OBJECT(widget), "vessa-expanded")) atk_state_set_add_state(states, ATK_STATE_EXPANDED);
  }
  return states;
}

static void vessa_expand_toggle_accessible_class_init(VessaExpandToggleAccessibleClass* klass) {
  ATK_OBJECT_CLASS(klass)->ref_state_set = vessaExpandToggleStates;
}

// Has nothing to set up, but the type definition above refers to it by name.
static void vessa_expand_toggle_accessible_init(VessaExpandToggleAccessible*) {}

namespace vessa::ui {
namespace {

constexpr int bubblePaddingX = 12;
constexpr int bubblePaddingY = 8;
// The free side of the chat beside a bubble.
constexpr int oppositeMargin = 48;

// The result is also half of the key in markdownFor(): another font family or colour in the theme
// makes a new markdown view.
MarkdownTextStyle promptBodyStyle(const AppTheme& theme, Argb colour) {
  MarkdownTextStyle style;
  style.family = theme.fontFamily;
  style.size = 14;
  style.lineHeight = 1.5;
  style.color = colour;
  return style;
}

KitTextStyle commandStyle() {
  return KitTextStyle{AppTheme::monoFamilyList(), 13, 400, 0};
}

// Plain text in the command style: never markup, whatever the host sent.
Gtk::Label* commandLabel(const std::string& text, Argb colour) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_text(text);
  label->set_line_wrap(true);
  // Breaks inside a word only when the word is longer than the line, so a long path wraps instead
  // of widening the bubble.
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label->set_xalign(0);
  // Styling goes through attributes, which leaves characters such as < and & in the text as they
  // are.
  setLabelAttributes(*label, commandStyle(), colour);
  return label;
}

// Adds what a prompt's markdown needs from the container: the loads of web images and the slot for
// snack bars. Both the bubble and the full view of showFullBody() are made here.
ChatMarkdown* markdownView(ProviderContainer& container, ChatMarkdownInputs inputs, std::function<AppTheme()> theme,
                           const L10nContext& l10n) {
  auto* markdown = Gtk::make_managed<ChatMarkdown>(std::move(inputs), std::move(theme), l10n,
                                                   container.read(webImageLoadsProvider));
  markdown->setSnackBarSlot(container.read(snackBarSlotProvider).get());
  return markdown;
}

}  // namespace

BubbleFrame::BubbleFrame(BubbleDecoration decoration, double maxWidth, int paddingX, int paddingY)
    : decoration_(std::move(decoration)), maxWidth_(maxWidth), paddingX_(paddingX), paddingY_(paddingY) {
  // Without a window of its own the frame draws into its parent's, and its allocation counts from
  // that window.
  set_has_window(false);
  // Found by tools by what it is, without a name read out to the user.
  atk_object_set_accessible_id(gtk_widget_get_accessible(GTK_WIDGET(gobj())), "chat-bubble");
}

void BubbleFrame::setDecoration(BubbleDecoration decoration) {
  if (decoration == decoration_) return;
  decoration_ = std::move(decoration);
  // A redraw is enough, because padding and width limit do not come from the decoration.
  queue_draw();
}

Gtk::SizeRequestMode BubbleFrame::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void BubbleFrame::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = 2 * paddingX_;
  if (const auto* child = get_child(); child && child->get_visible()) {
    int childMin = 0, childNat = 0;
    child->get_preferred_width(childMin, childNat);
    minimum += childMin;
    natural += childNat;
  }
  // The cap includes the padding. With a limit of 600 and 12 on either side, a child that wants
  // 700 makes 724, which is reported as 600 and leaves it 576 to wrap in. The minimum is capped
  // too, so wide content cannot push the bubble past its limit.
  const int cap = static_cast<int>(maxWidth_);
  minimum = std::min(minimum, cap);
  natural = std::min(natural, cap);
}

void BubbleFrame::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = 2 * paddingY_;
  if (const auto* child = get_child(); child && child->get_visible()) {
    int childMin = 0, childNat = 0;
    // The child is measured at the width left inside the padding: 300 with 12 on either side gives
    // 276. The lower bound of 1 keeps a very narrow request from turning zero or negative.
    const int inner = std::max(1, std::min(width, static_cast<int>(maxWidth_)) - 2 * paddingX_);
    child->get_preferred_height_for_width(inner, childMin, childNat);
    minimum += childMin;
    natural += childNat;
  }
}

// With no width given, the height is the one needed at the capped natural width.
void BubbleFrame::get_preferred_height_vfunc(int& minimum, int& natural) const {
  int ignored = 0, width = 0;
  get_preferred_width_vfunc(ignored, width);
  get_preferred_height_for_width_vfunc(width, minimum, natural);
}

void BubbleFrame::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

void BubbleFrame::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  auto* child = get_child();
  if (!child || !child->get_visible()) return;
  // The child's box is in the same window as the frame's, so the padding is added to the frame's
  // position and not to zero.
  Gtk::Allocation inner(allocation.get_x() + paddingX_, allocation.get_y() + paddingY_,
                        std::max(1, allocation.get_width() - 2 * paddingX_),
                        std::max(1, allocation.get_height() - 2 * paddingY_));
  child->size_allocate(inner);
}

bool BubbleFrame::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // Painted before the base class draws the child, so the content lies on top. The context already
  // starts at the frame's corner, hence the rectangle from 0, 0.
  paintBubbleDecoration(cr->cobj(), KitRect{0, 0, double(get_allocated_width()), double(get_allocated_height())},
                        decoration_);
  return Gtk::Bin::on_draw(cr);
}

SendFailureBadge::SendFailureBadge(std::function<void()> onTap, std::optional<std::string> reason,
                                   std::function<AppTheme()> theme)
    : onTap_(std::move(onTap)), theme_(std::move(theme)) {
  // The area that takes the pointer is larger than the mark: on_draw centres a circle of 20 in it,
  // which leaves 12 on each side at this size.
  set_size_request(44, 44);
  set_can_focus(true);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK);
  auto accessible = get_accessible();
  accessible->set_role(Atk::ROLE_PUSH_BUTTON);
  // Without a reason from the outbox it bears the accessibility toolkit's
  // own name for an alert, in the user's language.
  accessible->set_name(reason ? *reason : atk_role_get_localized_name(ATK_ROLE_ALERT));
  // The alert name is only for assistive tools; without a reason no tooltip is set.
  if (reason) set_tooltip_text(*reason);
}

void SendFailureBadge::tap() {
  if (onTap_) onTap_();
}

bool SendFailureBadge::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // The theme is asked for at each draw, so a changed theme shows with the next redraw.
  const auto& scheme = theme_().colorScheme;
  const double size = 20;
  const double x = (get_allocated_width() - size) / 2, y = (get_allocated_height() - size) / 2;
  setSourceArgb(cr->cobj(), scheme.error);
  cr->arc(x + size / 2, y + size / 2, size / 2, 0, 2 * M_PI);
  cr->fill();
  KitText mark(cr->cobj(), "!", KitTextStyle{theme_().fontFamily, 14, 700, 0});
  // Centred by the measured size of the glyph, which varies with the theme's font.
  mark.paint(cr->cobj(), x + (size - mark.width()) / 2, y + (size - mark.height()) / 2, scheme.onError);
  return true;
}

bool SendFailureBadge::on_button_release_event(GdkEventButton* event) {
  // Other buttons are left unhandled, so widgets further up can still react to them.
  if (event->button != GDK_BUTTON_PRIMARY) return false;
  tap();
  return true;
}

bool SendFailureBadge::on_key_press_event(GdkEventKey* event) {
  if (!isActivationKey(event->keyval)) return false;
  tap();
  return true;
}

// Colours and frame are taken from the theme once, here, while the function itself goes on to the
// children. Showing the frame in another theme takes a new panel, which UserBubble::build() makes.
CommandOutputPanel::CommandOutputPanel(const std::string& commandName, const std::string& output, bool isError,
                                       std::function<AppTheme()> theme, const L10nContext& l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0) {
  set_name("command-output-panel");
  set_halign(Gtk::ALIGN_START);
  const auto shown = theme();
  const auto& scheme = shown.colorScheme;
  const Argb accent = isError ? scheme.error : scheme.onSurfaceVariant;
  BubbleDecoration decoration;
  decoration.fill = withOpacity(scheme.onSurface, 0.04);
  decoration.border = BorderSide{1, withOpacity(scheme.outlineVariant, 0.6)};
  decoration.radii = {10, 10, 10, 10};
  auto* frame = Gtk::make_managed<BubbleFrame>(decoration, userBubbleMaxWidth, 10, 8);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  auto* glyph = Gtk::make_managed<PaintedLine>(PaintedLine::Painter{
      [](double) { return 16.0; }, [] { return std::optional<double>(14); },
      [accent](cairo_t* cr, double) { KitText::icon(cr, KitIcon::terminal, 14).paint(cr, 0, 1, accent); }});
  header->pack_start(*glyph, Gtk::PACK_SHRINK);
  header->pack_start(*commandLabel(commandName, accent), Gtk::PACK_SHRINK);
  column->pack_start(*header, Gtk::PACK_SHRINK);
  const std::string text(trimWhiteSpace(output));
  // Error text stays literal in the command style and the error colour, so signs in it are not
  // read as formatting. Other output is rendered as markdown, with table cards, which the prompt's
  // own text does without.
  if (isError) {
    output_ = commandLabel(text, scheme.error);
  } else {
    ChatMarkdownInputs inputs;
    inputs.text = text;
    inputs.density = MarkdownDensity::chat;
    inputs.tableCards = true;
    output_ = Gtk::make_managed<ChatMarkdown>(std::move(inputs), theme, l10n);
  }
  column->pack_start(*Gtk::make_managed<SelectableBody>(*output_, theme), Gtk::PACK_SHRINK);
  frame->add(*column);
  pack_start(*frame, Gtk::PACK_SHRINK);
  // GTK 3 widgets start hidden, so the tree built above needs this to appear.
  show_all_children();
}

BubbleExpandToggle::BubbleExpandToggle(std::function<void()> onToggle) : onToggle_(std::move(onToggle)) {
  // Only catches input and paints no background, which leaves the bubble's decoration behind it
  // visible.
  set_visible_window(false);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK);
}

BubbleExpandToggle::~BubbleExpandToggle() {
  // Assistive tools may still hold the accessible. With the widget cleared, a later state query
  // finds null instead of a destroyed widget.
  if (accessible_) gtk_accessible_set_widget(GTK_ACCESSIBLE(accessible_->gobj()), nullptr);
}

void BubbleExpandToggle::setActive(bool active, bool expanded, const std::string& label) {
  // Worked out before the fields are overwritten; below it decides whether assistive tools are
  // notified.
  const bool changed = active != active_ || expanded != expanded_;
  active_ = active;
  expanded_ = expanded;
  set_can_focus(active);
  // Kept as object data because the C accessible sees only the GtkWidget. Both values must be
  // stored before the notifications, as a listener may query the states at once.
  g_object_set_data(G_OBJECT(gobj()), "vessa-expandable", GINT_TO_POINTER(active ? 1 : 0));
  g_object_set_data(G_OBJECT(gobj()), "vessa-expanded", GINT_TO_POINTER(active && expanded ? 1 : 0));
  auto accessible = get_accessible();
  // While there is nothing to expand, the toggle presents itself as a plain, unnamed panel instead
  // of a button that does nothing.
  accessible->set_role(active ? Atk::ROLE_PUSH_BUTTON : Atk::ROLE_PANEL);
  accessible->set_name(active ? label : "");
  // refresh() comes through here on each step of a drag, mostly with the same values, and those
  // steps should announce nothing.
  if (changed) {
    atk_object_notify_state_change(accessible->gobj(), ATK_STATE_EXPANDABLE, active);
    atk_object_notify_state_change(accessible->gobj(), ATK_STATE_EXPANDED, active && expanded);
  }
}

Glib::RefPtr<Atk::Object> BubbleExpandToggle::get_accessible_vfunc() {
  // Made on first request and then kept, so repeated calls return the same object. The wrapper
  // takes over the reference that g_object_new returned, and the destructor relies on accessible_
  // to detach it.
  if (!accessible_) {
    auto* object = ATK_OBJECT(g_object_new(vessa_expand_toggle_accessible_get_type(), "widget", gobj(), nullptr));
    atk_object_initialize(object, gobj());
    accessible_ = Glib::wrap(object);
  }
  return accessible_;
}

// Taps on the meta row's own controls stop there and never reach here.
bool BubbleExpandToggle::on_button_release_event(GdkEventButton* event) {
  // When inactive, the click stays unhandled and travels on to the parents.
  if (!active_ || event->button != GDK_BUTTON_PRIMARY) return false;
  if (onToggle_) onToggle_();
  return true;
}

bool BubbleExpandToggle::on_key_press_event(GdkEventKey* event) {
  if (!active_ || !isActivationKey(event->keyval)) return false;
  if (onToggle_) onToggle_();
  return true;
}

UserBubble::UserBubble(ProviderContainer& container, UserBubbleInputs inputs, std::function<AppTheme()> theme,
                       L10nContext l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6),
      container_(container),
      inputs_(std::move(inputs)),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      state_(UserBubbleState::Inputs{inputs_.bubbleView, inputs_.bubbleHeight, inputs_.heightLimit,
                                     bool(inputs_.onHeightCommitted)}) {
  // Last, because build() reads both the inputs and state_, which is made from inputs_ and not
  // from the parameter that was moved away.
  build();
}

UserBubble::~UserBubble() {
  // Gives back the extra reference that markdownFor() took for the cache.
  if (markdown_) markdown_->view->unreference();
}

void UserBubble::setInputs(UserBubbleInputs inputs) {
  inputs_ = std::move(inputs);
  // state_ has to know the new inputs before build(), which takes the window height and the meta's
  // placement from it.
  state_.setInputs(UserBubbleState::Inputs{inputs_.bubbleView, inputs_.bubbleHeight, inputs_.heightLimit,
                                           bool(inputs_.onHeightCommitted)});
  build();
}

double UserBubble::bubbleOpacity() const { return edges_ ? edges_->get_opacity() : 1; }

Gtk::Widget* UserBubble::markdownFor(const std::string& text, const MarkdownTextStyle& style) {
  // Text and style must both match for the view to be used again, so a change to something else,
  // such as the pending flag, does not parse and lay out the same prompt anew.
  if (markdown_ && markdown_->text == text && markdown_->style == style) {
    // A widget can have only one parent, so the view leaves its old one first. The cache's own
    // reference keeps it alive in between.
    if (auto* parent = markdown_->view->get_parent()) dynamic_cast<Gtk::Container&>(*parent).remove(*markdown_->view);
    return markdown_->view;
  }
  if (markdown_) markdown_->view->unreference();
  ChatMarkdownInputs inputs;
  inputs.text = text;
  inputs.density = MarkdownDensity::chat;
  inputs.tableCards = false;
  inputs.bodyStyle = style;
  auto* view = markdownView(container_, std::move(inputs), theme_, l10n_);
  // The cache's own reference, on top of the parent's, so that the view survives removal from a
  // tree. It is dropped when another text or style replaces the entry, or in the destructor.
  view->reference();
  markdown_ = CachedMarkdown{text, style, view};
  return view;
}

// Nests the body from the inside out: the text, a selectable wrapper, an event box as shield, the
// clip window and an overlay. content_ must be set before, as it decides between a command label
// and markdown.
Gtk::Widget* UserBubble::clippedBody(Argb textColour) {
  if (content_.command) {
    body_ = commandLabel(content_.displayText, textColour);
  } else {
    body_ = markdownFor(content_.displayText, promptBodyStyle(theme_(), textColour));
  }
  auto* selectable = Gtk::make_managed<SelectableBody>(*body_, theme_);
  // Lies over the text or under it, as refresh() decides. Over it, the shield takes the clicks and
  // leaves them unhandled, so they rise to the expand toggle; under it, the text gets them for
  // selection.
  bodyShield_ = Gtk::make_managed<Gtk::EventBox>();
  bodyShield_->set_visible_window(false);
  bodyShield_->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  bodyShield_->add(*selectable);
  // The report is passed on with the collapsed state at that moment, so state_ can tell which
  // window height the result belongs to.
  clip_ = Gtk::make_managed<HeadClipWindow>(*bodyShield_, state_.windowMaxHeight(),
                                            [this](bool clipped) { onClip(state_.collapsed(), clipped); });
  // An overlay lets the pill float over the lower end corner without adding to the bubble's
  // height.
  bodyStack_ = Gtk::make_managed<Gtk::Overlay>();
  bodyStack_->add(*clip_);
  return bodyStack_;
}

void UserBubble::makeShowMorePill() {
  // Made when first shown: most prompts never need it.
  showMore_ = Gtk::make_managed<Gtk::Button>(std::string(l10n_.l10n()->chatShowMore()));
  showMore_->set_halign(Gtk::ALIGN_END);
  showMore_->set_valign(Gtk::ALIGN_END);
  showMore_->get_style_context()->add_class("pill");
  showMore_->signal_clicked().connect([this] { showFullBody(); });
  // Keeps a show_all() from above from revealing the pill; only refresh() decides whether it is
  // visible.
  showMore_->set_no_show_all(true);
  bodyStack_->add_overlay(*showMore_);
}

void UserBubble::build() {
  for (auto* child : get_children()) {
    remove(*child);
    delete child;
  }
  // Parts such as the clip window, the shield and the meta layout exist for some prompts only, and
  // refresh() tests their pointers for null.
  clip_ = nullptr;
  bodyShield_ = nullptr;
  showMore_ = nullptr;
  bodyStack_ = nullptr;
  meta_ = nullptr;
  metaLayout_ = nullptr;
  pending_ = nullptr;
  badge_ = nullptr;
  outputPanel_ = nullptr;
  attachments_ = nullptr;
  originChip_ = nullptr;
  accentBar_ = nullptr;
  body_ = nullptr;
  if (!inputs_.block) return;
  // The cached markdown leaves the old tree before it goes.
  if (markdown_ && markdown_->view->get_parent()) {
    dynamic_cast<Gtk::Container&>(*markdown_->view->get_parent()).remove(*markdown_->view);
  }

  const auto& block = *inputs_.block;
  const auto theme = theme_();
  const auto& scheme = theme.colorScheme;
  // A prompt from another session gets its own colours, an origin chip and an accent bar, and sits
  // on the opposite side of the chat.
  const bool peer = block.peerOrigin.has_value();
  const Argb textColour = peer ? scheme.onTertiaryContainer : scheme.onSurface;
  // Kept in a member because clippedBody() reads it now and showFullBody() reads it on a later
  // click.
  content_ = userBubbleContent(block, inputs_.hostId);

  auto* contentColumn = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  contentColumn->set_halign(Gtk::ALIGN_START);
  if (!content_.command && content_.attachmentTotal > 0) {
    attachments_ = Gtk::make_managed<BubbleAttachments>(container_, content_.attachments, theme_, l10n_);
    contentColumn->pack_start(*attachments_, Gtk::PACK_SHRINK);
  }
  // Without text, as in a prompt of attachments only, there is no clip window, shield or pill.
  if (!content_.displayText.empty()) contentColumn->pack_start(*clippedBody(textColour), Gtk::PACK_SHRINK);

  // Whatever goes into the bubble below the origin chip: the bare content, or a footer widget that
  // wraps it.
  Gtk::Widget* footed = contentColumn;
  switch (userBubbleFooter(block.pending, inputs_.bubbleView, block.createdAt.has_value())) {
    case UserBubbleFooter::pending: {
      auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
      column->pack_start(*contentColumn, Gtk::PACK_SHRINK);
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
      const Argb dimmed = withOpacity(textColour, 0.6);
      row->pack_start(*Gtk::make_managed<PulseSpinner>(nullptr, theme_, 12, dimmed, 1200), Gtk::PACK_SHRINK);
      pending_ = Gtk::make_managed<Gtk::Label>();
      pending_->set_text(userBubblePendingLabel(inputs_.pendingLabel, peer, *l10n_.l10n()));
      // Takes the room beside the spinner and is cut with an ellipsis, so a long label cannot
      // widen the bubble.
      pending_->set_ellipsize(Pango::ELLIPSIZE_END);
      pending_->set_xalign(0);
      setLabelAttributes(*pending_, KitTextStyle{theme.fontFamily, 12, 400, 0}, dimmed);
      row->pack_start(*pending_, Gtk::PACK_EXPAND_WIDGET);
      column->pack_start(*row, Gtk::PACK_SHRINK);
      footed = column;
      break;
    }
    case UserBubbleFooter::meta:
      meta_ = Gtk::make_managed<BubbleMetaRow>(block.createdAt, block.id, content_.displayText,
                                               peer ? std::optional<Argb>(textColour) : std::nullopt, theme, l10n_);
      // The whole content column is the body here, so the layout can search it for the last line
      // of text and set the time beside it.
      metaLayout_ = Gtk::make_managed<TrailingMetaLayout>(*contentColumn, *meta_, state_.metaOnLastLineAllowed());
      footed = metaLayout_;
      break;
    case UserBubbleFooter::none:
      break;
  }

  auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  if (peer) {
    originChip_ =
        Gtk::make_managed<PeerOriginChip>(container_, *block.peerOrigin, inputs_.hostId, textColour, theme_, l10n_);
    inner->pack_start(*originChip_, Gtk::PACK_SHRINK);
  }
  inner->pack_start(*footed, Gtk::PACK_SHRINK);
  // Wraps the origin chip, the content and the footer, so a click on a free spot in any of them
  // toggles. The accent bar is placed beside it, outside.
  toggle_ = Gtk::make_managed<BubbleExpandToggle>([this] { toggleExpanded(); });
  toggle_->add(*inner);

  Gtk::Widget* framed = toggle_;
  if (peer) {
    auto* beside = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    accentBar_ = Gtk::make_managed<PeerAccentBar>(peerBubbleAccent(scheme, *block.peerOrigin));
    beside->pack_start(*accentBar_, Gtk::PACK_SHRINK);
    beside->pack_start(*toggle_, Gtk::PACK_EXPAND_WIDGET);
    framed = beside;
  }
  frame_ = Gtk::make_managed<BubbleFrame>(peer ? chatPeerBubbleDecoration(scheme) : chatBubbleDecoration(scheme, true),
                                          userBubbleMaxWidth, bubblePaddingX, bubblePaddingY);
  frame_->add(*framed);
  edges_ = Gtk::make_managed<BubbleResizeEdges>(
      false,
      [this](double delta) {
        // Each step only changes the height shown; the owner hears of it when the drag ends.
        state_.dragBy(delta);
        refresh();
      },
      [this] {
        // endDrag() runs in the initializer, so the drag is closed in state_ even if it yields no
        // height or no callback is set.
        if (auto height = state_.endDrag(); height && inputs_.onHeightCommitted) inputs_.onHeightCommitted(*height);
      },
      *frame_, theme_);
  edges_->set_halign(peer ? Gtk::ALIGN_START : Gtk::ALIGN_END);
  edges_->set_valign(Gtk::ALIGN_CENTER);
  // Set on the edges, which hold the frame and its content, so a pending bubble fades as a whole
  // while the failure badge beside it stays solid.
  edges_->set_opacity(block.pending ? pendingUserBubbleOpacity : 1);
  // The margin goes on the side the bubble is not aligned to, which keeps a strip free even at
  // full width. Start and end swap in a right-to-left layout.
  if (peer) {
    edges_->set_margin_end(oppositeMargin);
  } else {
    edges_->set_margin_start(oppositeMargin);
  }

  row_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  // The badge depends on the callback alone; a missing reason only changes its name and tooltip.
  if (inputs_.onFailure) {
    badge_ = Gtk::make_managed<SendFailureBadge>(inputs_.onFailure, inputs_.failureReason, theme_);
    badge_->set_valign(Gtk::ALIGN_CENTER);
  }
  if (peer) {
    row_->pack_start(*edges_, Gtk::PACK_EXPAND_WIDGET);
    if (badge_) row_->pack_start(*badge_, Gtk::PACK_SHRINK);
  } else {
    // The badge lies on the free side of the bubble. One child has to take the leftover width: the
    // badge if there is one, aligned to the end of its share, otherwise the bubble.
    if (badge_) row_->pack_start(*badge_, Gtk::PACK_EXPAND_WIDGET);
    if (badge_) badge_->set_halign(Gtk::ALIGN_END);
    row_->pack_start(*edges_, badge_ ? Gtk::PACK_SHRINK : Gtk::PACK_EXPAND_WIDGET);
  }
  pack_start(*row_, Gtk::PACK_SHRINK);
  // This test has to guarantee both the command name and the output, as the next lines dereference
  // them unchecked.
  if (commandOutputPanelShown(block)) {
    outputPanel_ = Gtk::make_managed<CommandOutputPanel>(*block.commandName, *block.commandOutput,
                                                         block.commandOutputIsError, theme_, l10n_);
    pack_start(*outputPanel_, Gtk::PACK_SHRINK);
  }
  show_all_children();
  // Comes after show_all_children(), so that the visibility it sets is the one that stays, and
  // brings the new widgets in line with state_.
  refresh();
}

// Can run at any time after a change of state_, since it sets each widget from the current state
// and not from the last step.
void UserBubble::refresh() {
  if (!edges_) return;
  if (clip_) clip_->setMaxHeight(state_.windowMaxHeight());
  if (bodyShield_) bodyShield_->set_above_child(!state_.bodyTakesPointer());
  // Needs the body's overlay to sit in, so a prompt without text gets no pill.
  if (!showMore_ && bodyStack_ && state_.showMorePill()) makeShowMorePill();
  if (showMore_) showMore_->set_visible(state_.showMorePill());
  if (metaLayout_) metaLayout_->setEnabled(state_.metaOnLastLineAllowed());
  edges_->setEnabled(state_.resizeEnabled());
  const auto texts = l10n_.l10n();
  // The name tells what a click will do, so an expanded bubble offers to collapse.
  toggle_->setActive(state_.expandToggle(), state_.expanded(),
                     std::string(state_.expanded() ? texts->chatCollapseMessage() : texts->chatExpandMessage()));
}

void UserBubble::onClip(bool windowCollapsed, bool clipped) {
  // A refresh may change the clip height and so bring another report. Refreshing only when state_
  // returns true lets that exchange come to rest.
  if (state_.reportClip(windowCollapsed, clipped)) refresh();
}

void UserBubble::toggleExpanded() {
  state_.toggleExpanded();
  refresh();
}

void UserBubble::showFullBody() {
  auto* overlay = overlayAbove(*this);
  // Without an overlay above, or without a block, the click has no effect.
  if (!overlay || !inputs_.block) return;
  // A second view is made because the cached one sits in the bubble and cannot have two parents.
  // It carries no prompt style or peer colour, as it is shown on the overlay's surface and not in
  // the bubble.
  Gtk::Widget* whole = nullptr;
  if (content_.command) {
    whole = commandLabel(content_.displayText, theme_().colorScheme.onSurface);
  } else {
    ChatMarkdownInputs inputs;
    inputs.text = content_.displayText;
    inputs.density = MarkdownDensity::chat;
    inputs.tableCards = false;
    whole = markdownView(container_, std::move(inputs), theme_, l10n_);
  }
  auto* content = Gtk::make_managed<SelectableBody>(*whole, theme_);
  // The content is outside the bubble's tree, so show_all_children() there does not reach it.
  content->show_all();
  OverlayOptions options;
  options.title = std::string(l10n_.l10n()->sessionPrompt());
  options.content = content;
  options.expandContent = true;
  options.fillHeight = true;
  options.titleScrolls = true;
  (void)overlay->show(std::move(options));
}

}  // namespace vessa::ui

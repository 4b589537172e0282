/*
 * Builds one tool call's card as a painted frame around a column of parts. Changes of inputs, open
 * state or link scope lead to refresh(), which derives the flags and the form from the block,
 * updates the frame and then lets buildNormal() or buildAgentHeader() fill the column. Taps travel
 * the other way: the header row calls tapHeader() or tapTitle(), and a toggle goes through
 * toggleKeepingAnchor() to setExpanded() and back into refresh(). The part pointers double as the
 * record of what the column holds, so a part must leave it through drop(), which also clears its
 * pointer.
 */
#include "ui/tool_cards/tool_card.h"

#include <gtkmm/overlay.h>
#include <gtkmm/settings.h>
#include <gtkmm/tooltip.h>

#include <cmath>

#include "state/kit/pulse/pulse_tick.h"
#include "state/tool_cards/tool_card_painter.h"
#include "ui/chat_bubbles/painted_line.h"
#include "ui/chat_bubbles/peer_chips.h"
#include "ui/chat_bubbles/user_bubble.h"
#include "ui/kit/pulse/pulse_icons.h"
#include "ui/kit/pulse/pulse_scope.h"
#include "ui/kit/virtual_list.h"
#include "ui/chat_links/file_path_link_scope.h"
#include "ui/tool_cards/subagent_headers.h"
#include "ui/timeline_scroll/toggle_keeping_anchor.h"
#include "ui/tool_cards/tool_card_body.h"

namespace vessa::ui {

namespace {

// A widget without a settings object counts as animated.
bool animationsEnabled(Gtk::Widget& widget) {
  auto settings = widget.get_settings();
  return !settings || settings->property_gtk_enable_animations().get_value();
}

}  // namespace

// The card's painted frame around its column: fill, error border, and the
// shadow or breathing glow reaching past its edges. Children are clipped
// to the rounded shape.
class ToolCardFrameBox : public Gtk::Bin {
 public:
  // Without a window of its own the frame draws on its parent's, which lets the glow and the
  // shadow reach outside the allocation.
  explicit ToolCardFrameBox(std::function<AppTheme()> theme) : theme_(std::move(theme)) { set_has_window(false); }

  // An equal frame returns early, so a refresh that changes nothing neither restarts the pulse
  // subscription nor causes a new layout. Margins are whole pixels, rounded half away from zero: a
  // space of 7.5 becomes 8.
  void setFrame(const ToolCardFrame& frame) {
    if (frame == frame_) return;
    frame_ = frame;
    set_margin_top(static_cast<int>(std::lround(frame_.spaceAbove)));
    set_margin_bottom(static_cast<int>(std::lround(frame_.spaceBelow)));
    // The glow may have started or stopped breathing with the new frame.
    listen();
    queue_resize();
    queue_draw();
  }
  const ToolCardFrame& frame() const { return frame_; }
  // listen() leaves tick_ set even when animations are off, so both are tested here. Without a
  // pulse to follow, the opacity is the one breathingGlowOpacity() gives for no value.
  double glowOpacity() const {
    if (tick_ == nullptr || !animationsEnabled(*const_cast<ToolCardFrameBox*>(this))) return breathingGlowOpacity(std::nullopt);
    return breathingGlowOpacity(tick_->value());
  }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override {
    set_allocation(allocation);
    if (auto* child = get_child(); child && child->get_visible()) child->size_allocate(allocation);
    // The glow and the shadow draw outside the card's own box.
    Gtk::Allocation clip = allocation;
    // GTK cuts drawing to the clip, so it has to grow by the reach on each side. With a reach of
    // 12, a card of 100 by 40 at (20, 30) gets a clip of 124 by 64 at (8, 18).
    if (frame_.glow != ToolCardGlow::none) {
      const int reach = static_cast<int>(toolCardGlowReach);
      clip = Gtk::Allocation(allocation.get_x() - reach, allocation.get_y() - reach,
                             allocation.get_width() + 2 * reach, allocation.get_height() + 2 * reach);
    }
    set_clip(clip);
  }

  // The frame is painted before the rounded clip is set, as the clip would cut off the glow and
  // the shadow. The clip then holds for the children alone and is undone by restore().
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const KitRect rect{0, 0, static_cast<double>(get_allocated_width()), static_cast<double>(get_allocated_height())};
    paintToolCardFrame(cr->cobj(), rect, frame_, theme_(), glowOpacity());
    cr->save();
    clipToolCardShape(cr->cobj(), rect, frame_);
    Gtk::Bin::on_draw(cr);
    cr->restore();
    return true;
  }

  // The base call comes first because listen() gives up while get_mapped() is still false.
  void on_map() override {
    Gtk::Bin::on_map();
    listen();
  }
  // An unmapped card takes no ticks. Mapping it again subscribes anew through on_map().
  void on_unmap() override {
    listening_.cancel();
    tick_ = nullptr;
    Gtk::Bin::on_unmap();
  }

 private:
  // Only a breathing glow follows the pulse, and only its rim repaints.
  void listen() {
    // Cancelling first makes repeated calls harmless: there is at most one subscription, and it
    // matches the present frame.
    listening_.cancel();
    tick_ = nullptr;
    if (!get_mapped() || frame_.glow != ToolCardGlow::breathingGlow) return;
    tick_ = pulseTickFor(nullptr, *this);
    if (tick_ == nullptr || !animationsEnabled(*this)) return;
    listening_ = tick_->listen([this](std::int64_t) { queueRim(); });
  }
  // Four strips around the box, without overlap. For a box of 100 by 40 and a reach of 12, top and
  // bottom are 124 by 12 at y -12 and y 40, left and right are 12 by 40 at x -12 and x 100. The
  // children inside are not asked to repaint on each tick.
  void queueRim() {
    const int reach = static_cast<int>(toolCardGlowReach);
    const int width = get_allocated_width(), height = get_allocated_height();
    queue_draw_area(-reach, -reach, width + 2 * reach, reach);
    queue_draw_area(-reach, height, width + 2 * reach, reach);
    queue_draw_area(-reach, 0, reach, height);
    queue_draw_area(width, 0, reach, height);
  }

  std::function<AppTheme()> theme_;
  ToolCardFrame frame_;
  PulseTick* tick_ = nullptr;
  PulseTick::Subscription listening_;
};

// The header row: one tap target that opens and closes the card, read out
// as a button named by the title with its expanded state. A tap on a title
// that opens its file stops at the title.
class ToolCardHeaderRow : public BubbleExpandToggle {
 public:
  // The toggle callback is used twice, by the base class and by taps on the painted line, so it is
  // taken by reference and copied. The line starts with an empty painter and gets the real one in
  // the body, as that one captures this row.
  ToolCardHeaderRow(const std::function<void()>& onToggle, std::function<void()> onTitle,
                    std::function<AppTheme()> theme)
      : BubbleExpandToggle(onToggle),
        onToggle_(onToggle),
        onTitle_(std::move(onTitle)),
        theme_(std::move(theme)),
        line_(PaintedLine::Painter{}) {
    // The painter reads face_ and the theme when it runs, so setFace() only has to store the new
    // face and queue a resize and a redraw.
    line_.setPainter({[this](double width) { return layoutToolCardHeader(face_, width, theme_()).height; }, {},
                      [this](cairo_t* cr, double width) {
                        // A breathing status glyph repaints in a widget of its own.
                        paintToolCardHeader(cr, face_, width, theme_(),
                                            breathing_ ? std::nullopt : std::optional(GlyphBreath{}));
                      }});
    // The title is tested first, so a tap on a tappable title never toggles the card. Elsewhere a
    // tap counts only while the row is active.
    line_.setOnTap([this](double x, double y) {
      if (titleTappable_ && titleArea().contains(x, y)) {
        onTitle_();
      } else if (active()) {
        onToggle_();
      }
    });
    // GTK asks for a tooltip only when this is set. The handler then answers for the title area
    // alone and shows none over the rest of the row.
    line_.set_has_tooltip(true);
    line_.signal_query_tooltip().connect([this](int x, int y, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
      if (!titleTappable_ || !titleArea().contains(x, y)) return false;
      tooltip->set_text(tooltipText_);
      return true;
    });
    // setFace() repeats the 10 of the start margin when it places the breathing glyph, which is
    // positioned in the overlay and not in the line. Change both together.
    line_.set_margin_start(10);
    line_.set_margin_end(10);
    line_.set_margin_bottom(7);
    overlay_.add(line_);
    add(overlay_);
    show_all_children();
  }

  // Takes over a new face and brings the breathing glyph in line with it. `padTop` is true when
  // the header is the first part of the column and needs its own space above.
  void setFace(const ToolCardHeaderFace& face, bool padTop, bool toggles, bool titleTappable,
               std::string tooltipText) {
    face_ = face;
    titleTappable_ = titleTappable;
    tooltipText_ = std::move(tooltipText);
    line_.set_margin_top(padTop ? 7 : 0);
    const bool breathes = face.status == ToolStatusMark::running || face.status == ToolStatusMark::backgroundRunning;
    // Size range and colour are fixed when the glyph is made, so going from running to
    // backgroundRunning needs a new one. An unchanged live mark keeps its widget.
    if (breathing_ && (!breathes || breathingMark_ != face.status)) {
      static_cast<Gtk::Container&>(overlay_).remove(*breathing_);
      breathing_ = nullptr;
    }
    if (breathes && !breathing_) {
      const auto range = toolStatusBreathing(face.status);
      const auto& scheme = theme_().colorScheme;
      breathing_ = Gtk::make_managed<BreathingIcon>(
          nullptr, toolStatusIcon(face.status),
          face.status == ToolStatusMark::running ? scheme.secondary : scheme.tertiary, toolStatusGlyphSize,
          Breathing{range.minScale, range.maxScale, range.minOpacity});
      breathing_->set_halign(Gtk::ALIGN_START);
      breathing_->set_valign(Gtk::ALIGN_START);
      overlay_.add_overlay(*breathing_);
      // Pointer events pass through the glyph to the line below, so a tap on it still toggles the
      // card.
      overlay_.set_overlay_pass_through(*breathing_, true);
      breathing_->show();
      breathingMark_ = face.status;
    }
    // The overlay glyph is moved to where the painted header leaves room for it. A status place of
    // (2.9, 4.6) with top padding gives a start margin of 10 + 2 = 12 and a top margin of 7 + 5 =
    // 12: x is cut off, y is rounded. The width is kept at 1 or more for the layout.
    if (breathing_) {
      const auto geometry = layoutToolCardHeader(face_, std::max(1, line_.get_allocated_width()), theme_());
      breathing_->set_margin_start(10 + static_cast<int>(geometry.status.x));
      breathing_->set_margin_top((padTop ? 7 : 0) + static_cast<int>(std::lround(geometry.status.y)));
    }
    setActive(toggles, face.bodyShown, face.title);
    if (!toggles) get_accessible()->set_name(face.title);
    line_.queue_resize();
    line_.queue_draw();
  }

  const BreathingIcon* breathing() const { return breathing_; }

 private:
  // Laid out again at the line's present width, so hits are tested against the same geometry that
  // is painted, in the line's own coordinates.
  KitRect titleArea() const {
    return layoutToolCardHeader(face_, line_.get_allocated_width(), theme_()).title;
  }

  std::function<void()> onToggle_;
  std::function<void()> onTitle_;
  std::function<AppTheme()> theme_;
  ToolCardHeaderFace face_;
  bool titleTappable_ = false;
  std::string tooltipText_;
  Gtk::Overlay overlay_;
  PaintedLine line_;
  BreathingIcon* breathing_ = nullptr;
  ToolStatusMark breathingMark_ = ToolStatusMark::none;
};

// refresh() comes last, since it needs the frame and the column. The card has no parent yet, so
// scopeAbove_ is false and the title becomes tappable only through on_hierarchy_changed().
ToolCard::ToolCard(ProviderContainer& container, ToolCardInputs inputs, std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), container_(container), inputs_(std::move(inputs)), theme_(std::move(theme)) {
  frame_ = Gtk::make_managed<ToolCardFrameBox>(theme_);
  column_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  frame_->add(*column_);
  pack_start(*frame_, Gtk::PACK_SHRINK);
  frame_->show();
  column_->show();
  refresh();
}

ToolCard::~ToolCard() = default;

// buildNormal() makes a body only when there is none, so the old one has to go before the refresh
// for the new block to show. expanded_ is left alone.
void ToolCard::setInputs(ToolCardInputs inputs) {
  inputs_ = std::move(inputs);
  // The body shows the block it was made with.
  drop(body_);
  refresh();
}

bool ToolCard::titleTappable() const { return scopeAbove_ && inputs_.block && filePreviewTarget(*inputs_.block); }

Gtk::Widget* ToolCard::headerRow() { return header_; }

Gtk::Widget* ToolCard::preview() const { return preview_; }

// A header that is not mapped has no place on screen to hold on to, so the card itself stands in.
Gtk::Widget& ToolCard::anchor() { return header_ && header_->get_mapped() ? static_cast<Gtk::Widget&>(*header_) : *this; }

// Rows that lead into agent work have their own tap action and do not toggle.
void ToolCard::tapHeader() {
  if (form_ != ToolCardForm::normal || !flags_.headerToggles()) return;
  toggleKeepingAnchor(anchor(), [this] { setExpanded(!expanded_); });
}

// Unlike tapHeader() this does not ask whether the header toggles. Closing a closed card does
// nothing. Closing an open one destroys the body that asked for it.
void ToolCard::closeFromBody() {
  toggleKeepingAnchor(anchor(), [this] { setExpanded(false); });
}

// Does nothing unless the block names a file and the link scope above offers openPath. The line is
// passed on only when the target has one.
void ToolCard::tapTitle() {
  if (!titleTappable()) return;
  const auto target = filePreviewTarget(*inputs_.block);
  auto* scope = FilePathLinkScope::maybeOf(*this);
  if (!target || scope == nullptr || !scope->callbacks().openPath) return;
  FilePathOpenOptions options;
  options.diff = target->diff;
  std::optional<int> line;
  if (target->line) line = static_cast<int>(*target->line);
  scope->callbacks().openPath(target->path, line, options);
}

// The list is told after the rebuild, and only when the value differs from the one it was last
// given.
void ToolCard::setExpanded(bool expanded) {
  if (expanded == expanded_) return;
  expanded_ = expanded;
  refresh();
  if (keptAlive_ != expanded_) {
    keptAlive_ = expanded_;
    VirtualList::keepAlive(*this, expanded_);
  }
}

void ToolCard::on_hierarchy_changed(Gtk::Widget* previousTopLevel) {
  Gtk::Box::on_hierarchy_changed(previousTopLevel);
  // The title is tappable only under a link scope, so it depends on where
  // the card was placed.
  const bool above = FilePathLinkScope::maybeOf(*this) != nullptr;
  // Moving the card within or between places that agree on having a scope needs no rebuild. Agent
  // rows do not use the scope, so for them only the new value is kept.
  if (above == scopeAbove_) return;
  scopeAbove_ = above;
  if (form_ == ToolCardForm::normal) refresh();
}

// The order matters: the peer target completes the flags, the form is chosen from the flags, and
// the frame and the parts read the result. Without a block the card stays as it is.
void ToolCard::refresh() {
  if (!inputs_.block) return;
  const auto& block = *inputs_.block;
  flags_ = toolCardFlags(block, expanded_, inputs_.isLastVisible, inputs_.links);
  flags_.peerTarget = toolCardPeerTarget(inputs_.block, inputs_.links);
  form_ = toolCardForm(block, flags_);
  frame_->setFrame(toolCardFrame(inputs_.groupPosition, inputs_.isLastVisible, block, flags_, theme_().colorScheme));
  if (form_ == ToolCardForm::normal) {
    buildNormal();
  } else {
    buildAgentHeader();
  }
}

// Agent rows are built anew on each refresh, because their face and action are fixed at
// construction.
void ToolCard::buildAgentHeader() {
  drop(body_);
  drop(preview_);
  drop(header_);
  drop(chip_);
  drop(agentHeader_);
  const auto block = inputs_.block;
  const bool live = toolCardHeaderLive(form_, *block, flags_);
  std::function<void()> onTap;
  // A form relies on its flag being set: spawnedTask, codexThreadRoute and, below, spawnedSession
  // are read without a check. The lambdas share ownership of the block or hold a copy of the
  // target, so these survive new inputs, while the link callbacks are looked up in inputs_ at the
  // time of the tap.
  switch (form_) {
    case ToolCardForm::spawnedTaskHeader:
      onTap = [this, block, task = *flags_.spawnedTask] { inputs_.links.onOpenSpawnedTask(*block, task); };
      break;
    case ToolCardForm::codexThreadHeader:
      onTap = [this, thread = *flags_.codexThreadRoute] { inputs_.links.onOpenCodexThread(thread); };
      break;
    default:
      onTap = [this, block] { inputs_.links.onOpenSubagent(*block); };
      break;
  }
  if (form_ == ToolCardForm::spawnedSessionHeader) {
    agentHeader_ = Gtk::make_managed<SpawnedSessionHeader>(*block, *flags_.spawnedSession, std::move(onTap), theme_,
                                                           inputs_.l10n);
  } else {
    agentHeader_ = Gtk::make_managed<SubagentHeader>(*block, live, std::move(onTap), theme_, inputs_.l10n);
  }
  column_->pack_start(*agentHeader_, Gtk::PACK_SHRINK);
  agentHeader_->show();
}

// The column runs from top to bottom as body, preview, header, chip. Body, preview and header are
// kept from one refresh to the next where they still apply, so their positions are set by index
// and not by the order of packing.
void ToolCard::buildNormal() {
  drop(agentHeader_);
  const auto l10n = inputs_.l10n.l10n();
  const auto& block = *inputs_.block;
  const bool canOpenFile = titleTappable();
  face_ = toolCardHeaderFace(block, flags_, canOpenFile, *l10n);
  face_.rightToLeft = get_direction() == Gtk::TEXT_DIR_RTL;

  // An existing body is kept, and with it the state of its widgets, such as a scroll position.
  if (flags_.bodyShown && !body_) {
    ToolCardBodyInputs bodyInputs;
    bodyInputs.block = inputs_.block;
    bodyInputs.close = [this] { closeFromBody(); };
    bodyInputs.hostId = inputs_.hostId;
    bodyInputs.cacheKey = inputs_.cacheKey;
    bodyInputs.session = inputs_.session;
    bodyInputs.onUserAnswer = inputs_.onUserAnswer;
    bodyInputs.l10n = inputs_.l10n;
    body_ = Gtk::manage(new ExpandedBody(container_, std::move(bodyInputs), theme_));
    body_->set_margin_top(8);
    column_->pack_start(*body_, Gtk::PACK_SHRINK);
    // pack_start() appends, which would put the body below the header.
    column_->reorder_child(*body_, 0);
    body_->show();
  } else if (!flags_.bodyShown) {
    drop(body_);
  }

  // The painter holds its own copy of the text, since flags_ is replaced by the next refresh. The
  // same text becomes the accessible name, as painted text has none.
  if (flags_.previewText) {
    if (!preview_) {
      preview_ = Gtk::make_managed<PaintedLine>(PaintedLine::Painter{});
      preview_->set_margin_top(8);
      column_->pack_start(*preview_, Gtk::PACK_SHRINK);
      preview_->show();
    }
    const auto text = *flags_.previewText;
    preview_->setPainter({[this, text](double width) { return measureInactivePreview(text, width, theme_()); }, {},
                          [this, text](cairo_t* cr, double width) { paintInactivePreview(cr, text, width, theme_()); }});
    preview_->get_accessible()->set_name(text);
    column_->reorder_child(*preview_, body_ ? 1 : 0);
  } else {
    drop(preview_);
  }

  // The header is made once and then updated. A toggle starts inside its own tap handler, so
  // replacing it here would destroy the widget that is still handling the event.
  if (!header_) {
    header_ = Gtk::manage(new ToolCardHeaderRow([this] { tapHeader(); }, [this] { tapTitle(); }, theme_));
    column_->pack_start(*header_, Gtk::PACK_SHRINK);
    header_->show();
  }
  // The index counts the parts above: 0 with neither, 1 with one of them, 2 with body and preview.
  // Only at 0 does the header get its own top padding.
  column_->reorder_child(*header_, (body_ ? 1 : 0) + (preview_ ? 1 : 0));
  header_->setFace(face_, !body_ && !preview_, flags_.headerToggles(), canOpenFile,
                   std::string(l10n->chatOpenFilePreview()));

  // The chip is rebuilt each time for the present target and colour. Being packed last, it lands
  // below the header without a reorder.
  drop(chip_);
  if (flags_.peerTarget) {
    auto* chip = Gtk::make_managed<PeerSendChip>(container_, *flags_.peerTarget, inputs_.hostId,
                                                 theme_().colorScheme.onSurface, theme_, inputs_.l10n);
    chip->set_halign(Gtk::ALIGN_START);
    chip->set_margin_start(10);
    chip->set_margin_end(10);
    chip->set_margin_bottom(7);
    column_->pack_start(*chip, Gtk::PACK_SHRINK);
    chip->show();
    chip_ = chip;
  }
}

}  // namespace vessa::ui

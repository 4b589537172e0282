/*
 * Lays the turns of a reply out as one flat run of rows and shows them through a TailScrollWindow
 * inside a resizable bubble. A rebuild plans each turn, gives its rows keys that change when their
 * content does, and hands the keys to the window, which calls back by index for the widgets.
 * Follow and overflow reports from the window go into the shared model, and a change of follow
 * schedules another rebuild. Sections and rows are replaced together, because each row finds its
 * section by position.
 */
#include "ui/reply_preview/reply_preview.h"

#include <glibmm/main.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <set>

#include "state/chat_bubbles/bubble_decoration.h"
#include "state/kit/kit_icon.h"
#include "state/work_runs/work_summary_texts.h"
#include "ui/chat_bubbles/bubble_resize_edges.h"
#include "ui/chat_bubbles/user_bubble.h"
#include "ui/kit/label_attributes.h"
#include "ui/reply_preview/tail_scroll_window.h"
#include "ui/turn_section/turn_section.h"
#include "ui/kit/icon_glyph.h"

namespace vessa::ui {
namespace {

constexpr double kReplyMaxWidth = 720;

// Without a key the row is named by its position, so index 3 gives "#3" and the name moves if rows
// are inserted before it. A key pair with base "a" and occurrence 2 gives "a#2".
std::string rowKeyText(const TurnRow& row, std::size_t index) {
  if (!row.key) return "#" + std::to_string(index);
  if (const auto* text = std::get_if<std::string>(&*row.key)) return *text;
  const auto& pair = std::get<TurnRowKey>(*row.key);
  return pair.base + "#" + std::to_string(pair.occurrence);
}

// How a built row shows its block; a row whose signature or block changes
// is built again under its key.
std::string rowSignature(const TurnSectionPlan& plan, const TurnRow& row) {
  std::string signature = std::to_string(static_cast<int>(row.kind)) + "|" +
                          std::to_string(static_cast<int>(row.view.groupPosition)) + "|" +
                          (row.view.isLastVisible ? "1" : "0") + "|" + row.view.sessionTotalText.value_or("") + "|" +
                          std::to_string(row.hiddenBlocks.size());
  // The header's content sits on the plan and not on the row, so a changed summary or count would
  // go unnoticed if it were not added here.
  if (row.kind == TurnRowKind::workHeader && plan.header) {
    signature += "|" + plan.header->summary.text + "|" + std::to_string(plan.header->view.hash()) + "|" +
                 std::to_string(plan.header->hidden.hidden) + "|" + std::to_string(plan.header->hidden.running) +
                 (plan.header->questionShown ? "|q" : "");
  }
  if ((row.kind == TurnRowKind::conclusionBar || row.kind == TurnRowKind::mergedConclusion) && plan.conclusion) {
    signature += "|" + plan.conclusion->text + (plan.conclusion->merged ? "|m" : "");
  }
  return signature;
}

}  // namespace

// Keeps a turn's inputs next to the plan made from them, since the window asks for rows long after
// the rebuild, while scrolling, and buildRow needs both.
struct ReplyPreview::Section {
  std::string key;
  TurnSectionInputs inputs;
  TurnSectionPlan plan;
  double topGap = 0;
  double bottomGap = 0;
};

ReplyPreview::ReplyPreview(ProviderContainer& container, ReplyPreviewInputs inputs, std::function<AppTheme()> theme,
                           L10nContext l10n)
    : container_(container), inputs_(std::move(inputs)), theme_(std::move(theme)), l10n_(std::move(l10n)) {
  // Without a visible window the box paints no background of its own, yet it still receives the
  // crossing events behind the hover state.
  set_visible_window(false);
  add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
  set_halign(Gtk::ALIGN_FILL);

  TailScrollWindowInputs window;
  // Only the height is known here; the rows and callbacks follow with the rebuild at the end of
  // the constructor.
  window.height = model_.effectiveHeight(inputs_.height, inputs_.maxHeight);
  window_ = Gtk::make_managed<TailScrollWindow>(std::move(window));
  window_->show();
  auto* frame = Gtk::make_managed<BubbleFrame>(chatBubbleDecoration(theme_().colorScheme, false), kReplyMaxWidth, 0, 10);
  frame->add(*window_);
  frame->show();
  edges_ = Gtk::make_managed<BubbleResizeEdges>(
      false,
      [this](double delta) {
        // During the drag only the model's height changes and the window is resized from it. The
        // owner hears of a height once, when the grip ends with one to commit.
        model_.gripDelta(delta, inputs_.height, inputs_.maxHeight);
        refreshWindow();
      },
      [this] {
        if (auto height = model_.gripEnd(); height && inputs_.onHeightCommitted) inputs_.onHeightCommitted(*height);
      },
      *frame, theme_);
  edges_->set_halign(Gtk::ALIGN_START);
  edges_->set_valign(Gtk::ALIGN_START);
  edges_->set_margin_end(48);
  edges_->show();

  auto* glyph = Gtk::make_managed<Gtk::Label>(std::string(kitIconText(KitIcon::openInNew)));
  silenceIconGlyph(*glyph);
  setLabelAttributes(*glyph, {.family = std::string(kitIconFontFamily), .size = 17}, theme_().colorScheme.onSurface);
  glyph->set_size_request(28, 28);
  glyph->show();
  auto* badge = Gtk::make_managed<Gtk::EventBox>();
  badge->set_size_request(40, 40);
  badge->add(*glyph);
  badge->set_tooltip_text(std::string(l10n_.l10n()->chatOpenFullReply()));
  badge->set_halign(Gtk::ALIGN_END);
  badge->set_valign(Gtk::ALIGN_START);
  // The same end margin as the edges, so at the overlay's natural width the badge lines up with
  // the bubble's right side.
  badge->set_margin_end(48);
  badge->get_accessible()->set_name(std::string(l10n_.l10n()->chatOpenFullReply()));
  badge->get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
  badge->add_events(Gdk::BUTTON_RELEASE_MASK);
  badge->signal_button_release_event().connect([this](GdkEventButton* event) {
    // Returning false lets a release with another button, or one with nobody to tell, travel on to
    // the parent widgets.
    if (event->button != 1 || !inputs_.onOpenFull) return false;
    inputs_.onOpenFull();
    return true;
  });
  // The cursor belongs to the GDK window, which exists only once the badge is realized.
  badge->signal_realize().connect([badge] {
    if (auto window = badge->get_window()) {
      window->set_cursor(Gdk::Cursor::create(badge->get_display(), "pointer"));
    }
  });
  // Shown only while the reply overflows; a list showing its rows whole
  // must not show it.
  badge->set_no_show_all(true);
  badge_ = badge;
  auto* overlay = Gtk::make_managed<Gtk::Overlay>();
  overlay->add(*edges_);
  overlay->add_overlay(*badge);
  overlay->set_halign(Gtk::ALIGN_START);
  overlay->set_no_show_all(true);
  overlay->show();
  add(*overlay);
  // Has to come last: it reaches the window, the edges, the badge and the overlay child, all of
  // which must exist by now.
  rebuild();
}

// The idle callback holds a plain this and would otherwise run on a destroyed preview.
ReplyPreview::~ReplyPreview() { pending_.disconnect(); }

void ReplyPreview::setInputs(ReplyPreviewInputs inputs) {
  inputs_ = std::move(inputs);
  model_.heightGiven(inputs_.height);
  rebuild();
}

void ReplyPreview::setMouseConnected(bool connected) {
  mouseConnected_ = connected;
  refreshChrome();
}

bool ReplyPreview::on_enter_notify_event(GdkEventCrossing* event) {
  model_.setHovered(true);
  refreshChrome();
  return Gtk::EventBox::on_enter_notify_event(event);
}

bool ReplyPreview::on_leave_notify_event(GdkEventCrossing* event) {
  // An inferior crossing means the pointer went into a child window and is still inside the
  // preview, so the hover stays.
  if (event->detail != GDK_NOTIFY_INFERIOR) {
    model_.setHovered(false);
    refreshChrome();
  }
  return Gtk::EventBox::on_leave_notify_event(event);
}

void ReplyPreview::scheduleRebuild() {
  // A run card's tap unfolds the run; its row goes with the rebuild, so not
  // inside its own click.
  pending_.disconnect();
  // Each request replaces the one before it, so several in a row lead to a single rebuild;
  // returning false makes it run once.
  pending_ = Glib::signal_idle().connect(
      [this] {
        rebuild();
        return false;
      },
      Glib::PRIORITY_HIGH_IDLE);
}

void ReplyPreview::rebuild() {
  // With no items the window is still refreshed, so that it drops its old keys before the overlay
  // is hidden.
  if (inputs_.items.empty()) {
    model_.clear();
    sections_.clear();
    rows_.clear();
    refreshWindow();
    get_child()->hide();
    return;
  }
  get_child()->show();
  const auto texts = workSummaryTextsOf(*l10n_.l10n());
  std::map<std::string, const FlatRow*> before;
  // Must live until the loop is done, because the map of earlier rows points into its elements.
  auto previous = std::move(rows_);
  for (const auto& row : previous) before.emplace(row.pairKey, &row);
  sections_.clear();
  rows_.clear();
  std::set<std::string> present;
  for (const auto& item : inputs_.items) {
    auto section = std::make_shared<Section>();
    section->key = item.plan.key;
    section->inputs = item.inputs;
    section->topGap = item.plan.topGap;
    section->bottomGap = item.plan.bottomGap;
    present.insert(section->key);
    const auto build = model_.beginSection(section->key, item.inputs.workView, item.inputs.hasOverride);
    TurnRowsOptions options;
    options.workRunState = build.runState;
    options.onWorkRunChanged = [this] { scheduleRebuild(); };
    options.frozenView = build.frozenView;
    const std::string key = section->key;
    // The callback carries its own copies of the key and of build, so it does not depend on this
    // loop's locals.
    options.onResolvedView = [this, key, build](const WorkViewMode& view) { model_.resolvedView(key, view, build); };
    section->plan = buildTurnRows(section->inputs, texts, options);
    for (std::size_t i = 0; i < section->plan.rows.size(); ++i) {
      FlatRow flat;
      // The section is pushed after its rows, so the present size is the index it is going to
      // have.
      flat.section = sections_.size();
      flat.row = i;
      flat.pairKey = section->key + "|" + rowKeyText(section->plan.rows[i], i);
      flat.signature = rowSignature(section->plan, section->plan.rows[i]);
      flat.block = section->plan.rows[i].block;
      // A row that shows something new gets a new key, so the window builds
      // it again in the same layout pass that places the rows around it.
      if (auto found = before.find(flat.pairKey); found != before.end()) {
        const FlatRow& was = *found->second;
        // Blocks count as the same when they are one object, both null, or equal by value; a fresh
        // copy with equal content does not force a new widget.
        const bool sameBlock = was.block == flat.block || (was.block && flat.block && *was.block == *flat.block);
        // A row "a|#0" that changes once gets the key "a|#0~1", and after the next change
        // "a|#0~2". Unchanged rows carry their revision along, so their key stays and the window
        // can keep the widget.
        flat.revision = was.revision + (was.signature != flat.signature || !sameBlock ? 1 : 0);
      }
      flat.key = flat.revision == 0 ? flat.pairKey : flat.pairKey + "~" + std::to_string(flat.revision);
      rows_.push_back(std::move(flat));
    }
    sections_.push_back(std::move(section));
  }
  model_.prune(present);
  refreshWindow();
}

void ReplyPreview::refreshWindow() {
  TailScrollWindowInputs window;
  for (const auto& row : rows_) window.rows.keys.push_back(row.key);
  // The index counts along the keys given above, which run parallel to rows_. That is why a change
  // to rows_ must be followed by this method.
  window.rows.build = [this](std::size_t index) { return buildRow(index); };
  window.height = model_.effectiveHeight(inputs_.height, inputs_.maxHeight);
  window.onFollowChanged = [this](bool following) {
    // Frozen is the opposite of following. If they already agree the report brings nothing new,
    // and stopping here avoids a needless rebuild.
    if (model_.frozen() == !following) return;
    model_.setFrozen(!following);
    scheduleRebuild();
  };
  window.onOverflowChanged = [this](bool overflow) {
    if (!model_.overflowChanged(overflow)) return;
    refreshChrome();
    if (inputs_.onOverflowChanged) inputs_.onOverflowChanged(overflow);
  };
  window.showScrollHint = inputs_.showScrollHint;
  window.onHintShown = inputs_.onHintShown;
  window.onUserScrolled = inputs_.onUserScrolled;
  window_->setInputs(std::move(window));
  refreshChrome();
}

// Both states are derived, so this has to run after a change of hover, mouse, overflow, height or
// live work.
void ReplyPreview::refreshChrome() {
  edges_->setEnabled(model_.mayResize(inputs_.liveWork));
  badge_->set_visible(model_.openFullVisible(mouseConnected_));
}

Gtk::Widget* ReplyPreview::buildRow(std::size_t index) {
  if (index >= rows_.size()) return nullptr;
  const auto& flat = rows_[index];
  const auto& section = *sections_[flat.section];
  const auto& row = section.plan.rows[flat.row];
  auto* view = TurnSection::rowViewOf(container_, section.inputs, section.plan, row, theme_, l10n_);
  // An empty box of no height stands in for a row without a view. The window takes a missing
  // widget for a row not yet built and would claim its full height.
  if (view == nullptr) {
    view = Gtk::make_managed<Gtk::Box>();
    view->set_size_request(-1, 0);
  }
  // The turn item's own gaps, kept at its first and last row.
  if (flat.row == 0) view->set_margin_top(static_cast<int>(section.topGap));
  // A turn with a single row gets both gaps on it. The cast drops fractions, so 7.5 becomes 7.
  if (flat.row + 1 == section.plan.rows.size()) view->set_margin_bottom(static_cast<int>(section.bottomGap));
  view->set_hexpand(true);
  // Shown whole, as the timeline shows the same views; what they keep
  // hidden they mark so.
  view->show_all();
  return view;
}

}  // namespace vessa::ui

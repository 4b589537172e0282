/*
 * Builds the extensions panel, with tabbed lists of items and a detail view for one item, and the
 * sheet that hosts it. state_ holds the selected tab and the open item; taps, swipes and back
 * change it and then call refresh, which rebuilds content_ from state_ and the inventory read from
 * the container. Changes of the inventory lead to refresh, while changes of an open item's detail
 * lead to refreshDetail, which refills only detailSections_ under the header.
 */
#include "ui/agent_extensions/agent_extensions_sheet.h"

#include <gtkmm/button.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>

#include "l10n/gen/app_localizations.h"
#include "state/agent_extensions/agent_extensions.h"
#include "state/kit/kit_paint.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/kit/action_button.h"
#include "ui/kit/bars/flow3_tab_bar.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {
namespace {

constexpr double kSmallText = 12;
constexpr double kBodyText = 14;
constexpr int kFactLabelWidth = 96;

// A short label on a small rounded background.
class ExtensionChipLabel : public Gtk::Label {
 public:
  // The colours are taken once from the theme; a new theme reaches the chip when the panel builds
  // it again.
  ExtensionChipLabel(const ExtensionChip& chip, const AppTheme& theme)
      : background_(chip.highlighted ? theme.colorScheme.primaryContainer : theme.colorScheme.surfaceContainerHigh) {
    set_text(chip.label);
    set_margin_end(4);
    set_padding(6, 2);
    setLabelAttributes(*this, {.family = theme.fontFamily, .size = 11},
                       chip.highlighted ? theme.colorScheme.onPrimaryContainer : theme.colorScheme.onSurfaceVariant);
  }

 protected:
  // The background goes down first, then the base class draws the text over it.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    setSourceArgb(cr->cobj(), background_);
    roundedRectangle(cr->cobj(), KitRect{0, 0, double(get_allocated_width()), double(get_allocated_height())}, 6);
    cr->fill();
    return Gtk::Label::on_draw(cr);
  }

 private:
  Argb background_;
};

// The body's rounded box.
class RoundedBox : public Gtk::Box {
 public:
  explicit RoundedBox(Argb background) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), background_(background) {
    set_border_width(8);
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    setSourceArgb(cr->cobj(), background_);
    roundedRectangle(cr->cobj(), KitRect{0, 0, double(get_allocated_width()), double(get_allocated_height())}, 8);
    cr->fill();
    return Gtk::Box::on_draw(cr);
  }

 private:
  Argb background_;
};

// Breaking inside words when needed lets a long path wrap; otherwise it would widen the sheet,
// since scrolling() allows no horizontal scrolling.
Gtk::Label* textLabel(const std::string& text, const KitTextStyle& style, Argb color) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_xalign(0);
  label->set_line_wrap(true);
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  setLabelAttributes(*label, style, color);
  return label;
}

// Starts from textLabel and turns wrapping off again, so text too long for the row ends in an
// ellipsis.
Gtk::Label* oneLine(const std::string& text, const KitTextStyle& style, Argb color) {
  auto* label = textLabel(text, style, color);
  label->set_line_wrap(false);
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  return label;
}

// get_children returns its own list, so removing children does not disturb the loop. The children
// are managed and go away with their removal.
void clear(Gtk::Box& box) {
  for (auto* child : box.get_children()) box.remove(*child);
}

Gtk::ScrolledWindow* scrolling(Gtk::Widget& inside) {
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->set_vexpand(true);
  scroller->add(inside);
  return scroller;
}

}  // namespace

// tabs_ is made from texts_, so the class must declare texts_ first: members are initialised in
// declaration order. The tab bar is packed after content_ and so sits below it.
AgentExtensionsPanel::AgentExtensionsPanel(FrameContext& context, std::string hostId, std::string projectPath)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      context_(context),
      texts_(context.l10n.l10n()),
      hostId_(std::move(hostId)),
      projectPath_(std::move(projectPath)),
      tabs_(extensionsTabs(*texts_)) {
  content_.set_vexpand(true);
  pack_start(content_, Gtk::PACK_EXPAND_WIDGET);
  std::vector<Flow3TabSpec> specs;
  for (const auto& tab : tabs_) specs.push_back({tab.label, tab.icon});
  tabBar_ = Gtk::make_managed<Flow3TabBar>(specs, context_.theme, [this](int index) { selectTab(index); });
  pack_start(*tabBar_, Gtk::PACK_SHRINK);
  // The widget does not keep the gesture alive, so its RefPtr is held in a member. swipeTarget
  // gives an index or nothing, and nothing leaves the tab as it is.
  swipe_ = Gtk::GestureSwipe::create(content_);
  swipe_->signal_swipe().connect([this](double velocityX, double velocityY) {
    if (const auto next = state_.swipeTarget(velocityX, velocityY, static_cast<int>(tabs_.size()))) selectTab(*next);
  });
  // The callback ignores its arguments, because refresh reads the current value itself; the direct
  // call below gives the panel its first content.
  inventory_ = context_.container.listen(agentExtensionsProvider({hostId_, projectPath_}),
                                         [this](const auto&, const auto&) { refresh(); });
  refresh();
  show_all();
}

AgentExtensionsPanel::~AgentExtensionsPanel() = default;

// Returns whether the panel used the step, which the sheet's onBack passes on. When it did, the
// item's subscription is closed and the content rebuilt.
bool AgentExtensionsPanel::back() {
  if (!state_.back()) return false;
  detail_.close();
  refresh();
  return true;
}

// Bar taps and swipes both end here, so the bar's index is set explicitly; after a swipe it would
// otherwise still mark the old tab.
void AgentExtensionsPanel::selectTab(int index) {
  state_.selectTab(index);
  tabBar_->setSelectedIndex(index);
  detail_.close();
  refresh();
}

// The item comes by value because refresh removes the rows, and with them the click handler whose
// copy was passed in. state_ gets it before it is moved into the provider key. Assigning detail_
// replaces the subscription of an earlier item.
void AgentExtensionsPanel::open(AgentExtensionItem item) {
  state_.open(item);
  detail_ = context_.container.listen(agentExtensionDetailProvider({hostId_, std::move(item)}),
                                      [this](const auto&, const auto&) { refreshDetail(); });
  refresh();
}

void AgentExtensionsPanel::refresh() {
  clear(content_);
  // The box went with the cleared content. Without this reset, a later detail update would write
  // to a destroyed widget.
  detailSections_ = nullptr;
  const auto inventory = context_.container.read(agentExtensionsProvider({hostId_, projectPath_}));
  switch (extensionsContent(inventory, state_.openItem().has_value())) {
    case ExtensionsContent::loading: {
      auto* spinner = Gtk::make_managed<Gtk::Spinner>();
      spinner->set_size_request(24, 24);
      spinner->set_halign(Gtk::ALIGN_CENTER);
      spinner->set_valign(Gtk::ALIGN_CENTER);
      spinner->set_vexpand(true);
      spinner->start();
      content_.pack_start(*spinner, Gtk::PACK_EXPAND_WIDGET);
      break;
    }
    case ExtensionsContent::notConnected:
      content_.pack_start(*notice({std::string(texts_->extensionsNotConnected()), std::nullopt}),
                          Gtk::PACK_EXPAND_WIDGET);
      break;
    case ExtensionsContent::detail:
      // The dereference relies on extensionsContent choosing detail only when it was told that an
      // item is open.
      content_.pack_start(*detailView(*state_.openItem()), Gtk::PACK_EXPAND_WIDGET);
      break;
    case ExtensionsContent::lists:
      content_.pack_start(*kindList(tabs_.at(static_cast<std::size_t>(state_.selectedTab())).kind),
                          Gtk::PACK_EXPAND_WIDGET);
      break;
  }
  // Newly made widgets start hidden, so they are shown after each rebuild.
  content_.show_all();
}

Gtk::Widget* AgentExtensionsPanel::kindList(AgentExtensionKind kind) {
  // Dereferences the inventory without a test, so this relies on refresh calling it only in the
  // lists case, with a loaded value.
  const auto list = extensionKindList(**context_.container.read(agentExtensionsProvider({hostId_, projectPath_})).valueOrNull(),
                                      kind, *texts_);
  if (list.empty) return notice(*list.empty);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  column->set_margin_start(12);
  column->set_margin_end(12);
  if (list.leadingNote) column->pack_start(*note(*list.leadingNote), Gtk::PACK_SHRINK);
  for (const auto& item : list.items) column->pack_start(*row(item), Gtk::PACK_SHRINK);
  if (list.trailingNote) column->pack_start(*note(*list.trailingNote), Gtk::PACK_SHRINK);
  return scrolling(*column);
}

Gtk::Widget* AgentExtensionsPanel::row(const AgentExtensionItem& item) {
  const auto theme = context_.theme();
  const auto& colors = theme.colorScheme;
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_relief(Gtk::RELIEF_NONE);
  // The button holds nested boxes instead of a text label, so assistive tools get its name from
  // here.
  button->get_accessible()->set_name(item.name);
  button->get_accessible()->set_description(std::string(texts_->extensionsOpenDetail()));
  auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto* first = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  first->pack_start(*oneLine(item.name, {.family = theme.fontFamily, .size = kBodyText, .weight = 600}, colors.onSurface),
                    Gtk::PACK_SHRINK);
  if (item.detail) {
    auto* detail = oneLine(*item.detail, {.family = theme.fontFamily, .size = kSmallText}, colors.onSurfaceVariant);
    detail->set_valign(Gtk::ALIGN_BASELINE);
    first->pack_start(*detail, Gtk::PACK_EXPAND_WIDGET);
  }
  lines->pack_start(*first, Gtk::PACK_SHRINK);
  lines->pack_start(*oneLine(item.path, {.family = "Monospace", .size = kSmallText}, colors.onSurfaceVariant),
                    Gtk::PACK_SHRINK);
  lines->pack_start(*chipRow(item), Gtk::PACK_SHRINK);
  button->add(*lines);
  // The handler keeps its own copy of item, since the list it refers to is local to kindList and
  // ends before a click.
  button->signal_clicked().connect([this, item] { open(item); });
  return button;
}

Gtk::Widget* AgentExtensionsPanel::chipRow(const AgentExtensionItem& item) {
  const auto chips = extensionChips(item, *texts_);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  const auto theme = context_.theme();
  for (const auto& chip : chips.chips) row->pack_start(*Gtk::make_managed<ExtensionChipLabel>(chip, theme), Gtk::PACK_SHRINK);
  if (chips.tooltip) row->set_tooltip_text(*chips.tooltip);
  return row;
}

// Builds the header and leaves the part below it to refreshDetail, so updates of the detail do not
// disturb the back and copy buttons.
Gtk::Widget* AgentExtensionsPanel::detailView(const AgentExtensionItem& item) {
  const auto theme = context_.theme();
  auto* view = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  header->set_margin_start(8);
  header->set_margin_end(8);
  auto* backButton = Gtk::make_managed<AppActionButton>(std::string(texts_->commonBack()), ActionStyle::transparent,
                                                        context_.theme, KitIcon::arrowBack, true);
  backButton->signal_clicked().connect([this] { back(); });
  header->pack_start(*backButton, Gtk::PACK_SHRINK);
  header->pack_start(*oneLine(item.name, {.family = theme.fontFamily, .size = 16, .weight = 600},
                              theme.colorScheme.onSurface),
                     Gtk::PACK_EXPAND_WIDGET);
  auto* copy = Gtk::make_managed<AppActionButton>(std::string(texts_->commonCopyPath()), ActionStyle::transparent,
                                                  context_.theme, KitIcon::contentCopy, true);
  // The path is copied because item refers into state_, which can change while the button exists.
  copy->signal_clicked().connect([this, copy, path = item.path] {
    Gtk::Clipboard::get_for_display(copy->get_display(), GDK_SELECTION_CLIPBOARD)->set_text(path);
    AppSnackBars::showCopied(context_.overlay.slot(), texts_->extensionsPathCopied(), path);
  });
  header->pack_end(*copy, Gtk::PACK_SHRINK);
  view->pack_start(*header, Gtk::PACK_SHRINK);
  // Must be set before refreshDetail is called, as that returns at once while the pointer is null.
  detailSections_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  view->pack_start(*detailSections_, Gtk::PACK_EXPAND_WIDGET);
  refreshDetail();
  return view;
}

// Runs from detailView and for changes of the open item's detail. With the lists showing, the
// pointer is null and nothing is done.
void AgentExtensionsPanel::refreshDetail() {
  if (!detailSections_ || !state_.openItem()) return;
  const auto& item = *state_.openItem();
  clear(*detailSections_);
  const auto view =
      extensionDetailView(context_.container.read(agentExtensionDetailProvider({hostId_, item})), *texts_);
  // A notice takes the place of everything else, so the path and chips are left out too.
  if (view.notice) {
    detailSections_->pack_start(*notice(*view.notice), Gtk::PACK_EXPAND_WIDGET);
    detailSections_->show_all();
    return;
  }
  const auto theme = context_.theme();
  const auto& colors = theme.colorScheme;
  const KitTextStyle mono{.family = "Monospace", .size = kSmallText};
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  column->set_margin_start(12);
  column->set_margin_end(12);
  auto* path = textLabel(item.path, mono, colors.onSurfaceVariant);
  path->set_selectable(true);
  column->pack_start(*path, Gtk::PACK_SHRINK);
  column->pack_start(*chipRow(item), Gtk::PACK_SHRINK);
  // Unlike a notice, the error note leaves room for the facts and the body after it.
  if (view.errorNote) column->pack_start(*note(*view.errorNote), Gtk::PACK_SHRINK);
  for (const auto& fact : view.facts) {
    auto* factRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    auto* label = textLabel(fact.label, {.family = theme.fontFamily, .size = kSmallText}, colors.onSurfaceVariant);
    // A common width lines up the values: with 8 pixels of spacing they begin at 104 when the
    // label fits in 96.
    label->set_size_request(kFactLabelWidth, -1);
    factRow->pack_start(*label, Gtk::PACK_SHRINK);
    auto* value = textLabel(fact.value, mono, colors.onSurface);
    value->set_selectable(true);
    factRow->pack_start(*value, Gtk::PACK_EXPAND_WIDGET);
    column->pack_start(*factRow, Gtk::PACK_SHRINK);
  }
  if (view.body) {
    auto* body = textLabel(*view.body,
                           view.bodyMonospace ? mono : KitTextStyle{.family = theme.fontFamily, .size = kSmallText},
                           colors.onSurface);
    body->set_selectable(true);
    auto* holder = Gtk::make_managed<RoundedBox>(colors.surfaceContainerHigh);
    holder->pack_start(*body, Gtk::PACK_SHRINK);
    column->pack_start(*holder, Gtk::PACK_SHRINK);
    // The truncation note belongs to the body, so it appears only together with one.
    if (view.truncatedNote) column->pack_start(*note(*view.truncatedNote), Gtk::PACK_SHRINK);
  }
  if (!view.children.empty()) {
    column->pack_start(*textLabel(std::string(texts_->chatMemoryFiles()),
                                  {.family = theme.fontFamily, .size = kBodyText, .weight = 600}, colors.onSurface),
                       Gtk::PACK_SHRINK);
    for (const auto& child : view.children) {
      auto* childRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
      childRow->pack_start(*oneLine(child.name, mono, colors.onSurface), Gtk::PACK_SHRINK);
      if (child.detail) {
        childRow->pack_start(*oneLine(*child.detail, {.family = theme.fontFamily, .size = kSmallText},
                                      colors.onSurfaceVariant),
                             Gtk::PACK_SHRINK);
      }
      column->pack_start(*childRow, Gtk::PACK_SHRINK);
    }
  }
  if (view.emptyNote) column->pack_start(*note(*view.emptyNote), Gtk::PACK_SHRINK);
  detailSections_->pack_start(*scrolling(*column), Gtk::PACK_EXPAND_WIDGET);
  detailSections_->show_all();
}

Gtk::Widget* AgentExtensionsPanel::notice(const ExtensionNotice& notice) {
  const auto theme = context_.theme();
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  box->set_valign(Gtk::ALIGN_CENTER);
  box->set_halign(Gtk::ALIGN_CENTER);
  box->set_vexpand(true);
  auto* text = textLabel(notice.text, {.family = theme.fontFamily, .size = kBodyText}, theme.colorScheme.onSurface);
  // Justify centres wrapped lines against each other, and xalign centres the text in its label;
  // textLabel alone would align it left.
  text->set_justify(Gtk::JUSTIFY_CENTER);
  text->set_xalign(0.5);
  box->pack_start(*text, Gtk::PACK_SHRINK);
  if (notice.secondLine) {
    auto* second = textLabel(*notice.secondLine, {.family = theme.fontFamily, .size = kSmallText},
                             theme.colorScheme.onSurfaceVariant);
    second->set_justify(Gtk::JUSTIFY_CENTER);
    second->set_xalign(0.5);
    box->pack_start(*second, Gtk::PACK_SHRINK);
  }
  return box;
}

Gtk::Widget* AgentExtensionsPanel::note(const std::string& text) {
  const auto theme = context_.theme();
  auto* label = textLabel(text, {.family = theme.fontFamily, .size = kSmallText}, theme.colorScheme.onSurfaceVariant);
  label->set_margin_top(4);
  label->set_margin_bottom(4);
  return label;
}

// Completes when the overlay closes, and drops its result. The panel is managed, so the widget
// tree it is put in owns it, and the pointer in onBack is good only while the panel exists. The
// panel keeps a reference to context, which must outlive it.
Task<void> showAgentExtensionsSheet(FrameContext& context, std::string hostId, std::string projectPath) {
  auto* panel = Gtk::make_managed<AgentExtensionsPanel>(context, std::move(hostId), std::move(projectPath));
  OverlayOptions options;
  options.title = std::string(context.l10n.l10n()->shellExtensions());
  options.content = panel;
  options.expandContent = true;
  options.fillHeight = true;
  options.onBack = [panel] { return panel->back(); };
  (void)co_await context.overlay.show(std::move(options));
}

}  // namespace vessa::ui

/*
 * Turns a markdown document's layout into GTK widgets and replaces them when the model reports a
 * layout that differs. The model plans the items; rebuild compares their signature with the shown
 * one, then itemView makes a body, an editable body, an editor field or a deferred table card for
 * each. Input runs the other way: link events go to links_, block edits and checkbox toggles to
 * the model, whose listeners refresh the view. Checkbox repaints and the anchor search share
 * bodies_, the list of bodies now in the tree. The signature has to be taken before the views are
 * built, because building a body moves the text out of its plan.
 */
#include "ui/markdown/chat_markdown.h"

#include <atkmm/object.h>
#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <glibmm/uriutils.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "domain/kit/animation_curves.h"
#include "domain/markdown/chat_markdown_extension_set.h"
#include "domain/markdown/task_checkbox_scan.h"
#include "state/markdown/markdown_body_render.h"
#include "state/markdown_math/markdown_math_box.h"
#include "ui/selection/selection_chip_region.h"
#include "ui/markdown/chat_markdown_block_views.h"
#include "ui/markdown/chat_markdown_body.h"
#include "ui/markdown/deferred_view.h"
#include "ui/markdown_tables/chat_table_card.h"
#include "ui/markdown_images/markdown_image_factory.h"
#include "ui/kit/child_release.h"
#include "ui/markdown/link_hover_scope.h"
#include "ui/markdown/markdown_link_actions.h"
#include "ui/markdown_editor/markdown_block_edit_field.h"

namespace vessa::ui {
namespace {

// Both heights are guesses in pixels that hold a table's place until its card is made; the card's
// real height does not come from them.
constexpr double kEstimatedTableRowHeight = 34;
constexpr double kEstimatedTableFooterHeight = 40;

// Texts the same whether or not they share their holder; none equals only none.
bool sameText(const SharedText& a, const SharedText& b) {
  // With a null on either side the result is true only if both are null, so the dereferences below
  // are reached with two texts.
  if (!a || !b) return a == b;
  // The same characters at the same address are equal without reading them, which keeps the check
  // cheap for a long unchanged reply; other texts are compared in full.
  return (a->data() == b->data() && a->size() == b->size()) || *a == *b;
}

}  // namespace

// The short parts are compared first. The four-iterator std::equal also returns false when the
// numbers of texts differ, so a longer list never matches its own beginning.
bool ChatMarkdown::ViewSignature::operator==(const ViewSignature& other) const {
  return parts == other.parts && std::equal(texts.begin(), texts.end(), other.texts.begin(), other.texts.end(), sameText);
}

// Collects what a rebuild depends on. Short values become strings in parts, while document texts
// are kept as shared holders in texts, so no long reply is copied. The edit text and caret are
// left out: a notification that changes just those keeps the field being typed in. Whether an edit
// is saving is included, because the editor field takes that value when it is made.
ChatMarkdown::ViewSignature ChatMarkdown::signatureOf(const ChatMarkdownLayout& layout,
                                                      const ChatMarkdownInputs& inputs,
                                                      const ChatMarkdownModel& model) {
  ViewSignature signature;
  signature.parts = {std::to_string(static_cast<int>(layout.kind)), std::to_string(layout.gap),
                     std::to_string(layout.scrolls), std::to_string(static_cast<int>(inputs.density)),
                     std::to_string(model.savingEdit()), std::to_string(layout.padding.left),
                     std::to_string(layout.padding.top), std::to_string(layout.padding.right),
                     std::to_string(layout.padding.bottom)};
  auto& parts = signature.parts;
  for (const auto& item : layout.items) {
    // An item without a block index is written as -1, so a body without one differs from a body at
    // block 0.
    parts.push_back(std::to_string(static_cast<int>(item.kind)) + ":" + std::to_string(item.blockIndex.value_or(-1)));
    parts.push_back(item.body.identityKey);
    signature.texts.push_back(item.body.text);
    parts.push_back(item.body.searchQuery.value_or(""));
    if (item.table) {
      signature.texts.push_back(item.table->source);
      parts.push_back(std::to_string(item.table->tableIndex) + ":" + std::to_string(item.table->cellEditing) + ":" +
                      std::to_string(item.table->structure != nullptr));
    }
  }
  return signature;
}

// The order matters: the link callbacks read model_, hovering needs hoverScope_, and the closing
// rebuild packs into hoverScope_, so each is made before what uses it.
ChatMarkdown::ChatMarkdown(ChatMarkdownInputs inputs, std::function<AppTheme()> theme, L10nContext l10n,
                           std::shared_ptr<WebImageLoads> webImages)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      webImages_(std::move(webImages)) {
  ChatMarkdownServices services;
  services.nextFrame = [this] { return nextFrame(); };
  // The count of ticked tasks is read through the scan pointer, which the result also holds, so
  // both come from one pass over the text.
  services.scanTasks = [](const std::string& text) {
    auto scan = scanRenderedTaskCheckboxes(text);
    return ChatMarkdownTaskScan{scan, static_cast<int>(scan->ticked.size())};
  };
  services.buildExtensions = [this](bool documentMode) {
    return std::make_shared<const ChatMarkdownExtensionSet>(buildChatMarkdownExtensionSet(anchors_, documentMode));
  };
  services.scrollToAnchor = [this](const std::string& id) { return scrollToAnchor(id); };
  model_ = std::make_unique<ChatMarkdownModel>(std::move(inputs), std::move(services));
  links_ = std::make_unique<MarkdownLinkActions>(*this, l10n_);
  links_->jumpToAnchor = [this](const std::string& id) {
    if (!id.empty()) model_->openAnchor(id);
  };
  // The resolver is looked up in the inputs at each call, so an update can add or replace it.
  // Without one the future is already completed with no span, and the caller is not left waiting.
  links_->resolveLinkSpan = [this](const MarkdownNode& link) {
    if (model_->inputs().resolveLinkSpan) return model_->inputs().resolveLinkSpan(link);
    return Future<std::optional<MarkdownLinkSpan>>::fromValue(std::nullopt);
  };
  // Whether links_ gets a handler is settled by the first inputs. The second test inside covers an
  // update that has since taken the handler away.
  if (model_->inputs().onLinkAction) {
    links_->onLinkAction = [this](MarkdownLinkAction action, const MarkdownNode& link,
                                  const std::optional<MarkdownLinkSpan>& span) {
      if (model_->inputs().onLinkAction) model_->inputs().onLinkAction(action, link, span);
    };
  }
  hoverScope_ = Gtk::make_managed<LinkHoverScope>(links_->hoverState());
  links_->hoverState().onHoveredChanged = [this] { hoverScope_->hoverMoved(); };
  pack_start(*hoverScope_, Gtk::PACK_EXPAND_WIDGET);
  changed_ = model_->addListener([this] { rebuild(); });
  // An override changes only how a checkbox is drawn, so the bodies repaint in place and the
  // widgets stay.
  overridesChanged_ = model_->taskOverrides().addListener([this] {
    for (auto* body : bodies_) body->repaintCheckboxes();
  });
  rebuild();
}

// The links are disposed while the model they call is still there. Dropping changed_ before the
// model is disposed keeps a late notification from running rebuild on a view that is going away.
ChatMarkdown::~ChatMarkdown() {
  links_->dispose();
  // Still set only if on_unrealize has not already undone the registration.
  if (selectAllPreparation_) (*selectAllPreparation_)();
  changed_ = {};
  model_->dispose();
}

// Registers the select-all preparation once per realization. The returned function undoes it and
// is kept until on_unrealize or the destructor calls it.
void ChatMarkdown::on_realize() {
  Gtk::Box::on_realize();
  // A lazily built document builds every block before the region above
  // selects it all.
  if (!selectAllPreparation_) {
    selectAllPreparation_ =
        SelectionChipRegion::registerSelectAllPreparation(*this, [this] { return model_->prepareSelectAll(); });
  }
}

void ChatMarkdown::on_unrealize() {
  if (selectAllPreparation_) {
    (*selectAllPreparation_)();
    // Emptied so that the next on_realize registers again and the destructor does not undo the
    // same registration twice.
    selectAllPreparation_.reset();
  }
  Gtk::Box::on_unrealize();
}

void ChatMarkdown::on_hierarchy_changed(Gtk::Widget* previousTopLevel) {
  Gtk::Box::on_hierarchy_changed(previousTopLevel);
  search_.placed(*this);
}

// No widget is touched here; the views change when the model notifies and rebuild finds a
// difference.
void ChatMarkdown::update(ChatMarkdownInputs inputs) { model_->update(std::move(inputs)); }

void ChatMarkdown::setSnackBarSlot(SnackBarSlot* slot) { links_->snackBars = slot; }

const LinkHoverState& ChatMarkdown::linkHover() const { return links_->hover(); }

void ChatMarkdown::setSearchQuery(std::optional<std::string> query) { model_->setSearchQuery(std::move(query)); }

// Runs once from the constructor and then on each model notification. It either keeps the whole
// widget tree or replaces all of it; single items are not patched.
void ChatMarkdown::rebuild() {
  auto layout = model_->layout();
  auto signature = signatureOf(layout, model_->inputs(), *model_);
  // The body style is compared on its own because it is not part of the signature. Returning here
  // keeps the existing widgets along with the state they hold.
  if (content_ && signature == signature_ && model_->inputs().bodyStyle == shownStyle_) return;
  signature_ = std::move(signature);
  shownStyle_ = model_->inputs().bodyStyle;
  if (content_) {
    releaseChild(*hoverScope_, *content_);
    content_ = nullptr;
  }
  // These are plain pointers to bodies inside the content just released, so they go with it;
  // bodyView fills the list again below.
  bodies_.clear();
  auto packing = Gtk::PACK_EXPAND_WIDGET;
  // A scrolling layout needs the column even for a single item, since the padding is set on it. No
  // items at all also takes the other branch, which leaves an empty column and a content_ that is
  // not null.
  if (!layout.scrolls && layout.items.size() == 1) {
    // Most replies are one body: it goes in without a column around it,
    // one widget less to make for every reply a timeline shows.
    content_ = itemView(layout.items.front());
    packing = Gtk::PACK_SHRINK;
  } else {
    // Managed, so the view's own end frees it with everything it holds.
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, static_cast<int>(layout.gap));
    // Each view takes its plan's text; a long reply is not copied again.
    for (auto& item : layout.items) column->pack_start(*itemView(item), Gtk::PACK_SHRINK);
    content_ = column;
    if (layout.scrolls) {
      // The padding becomes margins of the column inside the scroller, so it scrolls along with
      // the text.
      column->set_margin_start(static_cast<int>(layout.padding.left));
      column->set_margin_top(static_cast<int>(layout.padding.top));
      column->set_margin_end(static_cast<int>(layout.padding.right));
      column->set_margin_bottom(static_cast<int>(layout.padding.bottom));
      auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
      scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
      scroller->add(*column);
      content_ = scroller;
    }
  }
  hoverScope_->pack_start(*content_, packing);
  content_->show_all();
}

// Makes the managed widget for one item. The item is not const because a body takes its text away,
// so each item can be turned into a view once.
Gtk::Widget* ChatMarkdown::itemView(ChatMarkdownItem& item) {
  switch (item.kind) {
    case ChatMarkdownItem::Kind::body:
      return bodyView(item.body);
    case ChatMarkdownItem::Kind::editableBody: {
      // Copied before bodyView moves the text out of the plan; the click handler below needs it to
      // start the edit.
      const std::string text(*item.body.text);
      auto* target = Gtk::make_managed<Gtk::EventBox>();
      target->add(*bodyView(item.body));
      const std::string label(l10n_.l10n()->markdownEditBlock());
      target->set_tooltip_text(label);
      // Read as the button it acts as.
      target->get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
      target->get_accessible()->set_name(label);
      const int block = item.blockIndex.value_or(0);
      target->signal_button_release_event().connect([this, block, text](GdkEventButton* event) {
        // Other buttons return false, so their events carry on to the widgets above.
        if (event->button != GDK_BUTTON_PRIMARY) return false;
        model_->beginBlockEdit(block, text);
        return true;
      });
      return target;
    }
    // Text and caret come from the model rather than the item, and onChanged writes each change
    // back there. A field remade in the middle of an edit, such as when saving starts, therefore
    // opens with what was typed.
    case ChatMarkdownItem::Kind::blockEditor: {
      MarkdownBlockEditField::Options options;
      options.text = model_->editText();
      options.caret = model_->editCaret();
      options.saving = model_->savingEdit();
      options.style = model_->inputs().bodyStyle;
      options.onSubmit = [this] { model_->submitBlockEdit(); };
      options.onCancel = [this] { model_->cancelBlockEdit(); };
      options.onChanged = [this](std::string text, std::size_t caret) { model_->setEditText(std::move(text), caret); };
      return Gtk::make_managed<MarkdownBlockEditField>(*l10n_.l10n(), std::move(options));
    }
    case ChatMarkdownItem::Kind::table:
      return tableView(*item.table);
  }
  // Reached only by a kind outside the cases above; the callers dereference the result, so it must
  // not be null.
  return Gtk::make_managed<Gtk::Box>();
}

// Makes a body with its renderer, images, links and checkboxes, and adds it to bodies_. The plan's
// text is moved into the body and is not available afterwards.
ChatMarkdownBody* ChatMarkdown::bodyView(ChatMarkdownBodyPlan& plan) {
  const auto theme = theme_();
  MarkdownBodyRenderOptions options;
  options.sheet = chatMarkdownStyle(theme, model_->inputs().bodyStyle, model_->inputs().density);
  options.inlines.colorScheme = theme.colorScheme;
  options.searchQuery = plan.searchQuery;
  auto extensions = model_->markdownExtensions();
  // The image factory needs the body widget, but the body needs the finished options first. This
  // shared holder breaks the circle: it starts null and is filled once the body exists.
  auto anchor = std::make_shared<Gtk::Widget*>(nullptr);
  installMarkdownImageFactory(options.inlines, [anchor] { return *anchor; },
                              MarkdownImageFactoryInputs{plan.imageBase, plan.imageCount,
                                                         model_->inputs().onImageRatio, webImages_},
                              options.sheet, theme, l10n_);
  options.inlines.mathBox = markdownInlineMathBox;
  // The closure owns copies of the options and of the extensions pointer, so it can be called
  // after this method returns.
  auto render = [extensions, options](std::string_view text) {
    return renderMarkdownBody(text, *extensions, options);
  };
  ChatMarkdownBody::BlockViews blockViews;
  blockViews.builders = chatMarkdownBlockViews();
  blockViews.context.theme = theme;
  blockViews.context.l10n = l10n_;
  blockViews.context.sheet = options.sheet;
  blockViews.context.density = model_->inputs().density;
  blockViews.context.bodyStyle = model_->inputs().bodyStyle;
  blockViews.context.anchors = anchors_;
  auto* body =
      Gtk::make_managed<ChatMarkdownBody>(std::move(plan.text), std::move(render), options.sheet, std::move(blockViews));
  // The body owns every box that reads the anchor.
  *anchor = body;
  // Taps arrive in the body's coordinates, while links_ was made for this widget, so each point is
  // translated first.
  body->onLinkPress = [this, body](const MarkdownLinkTap& press) {
    links_->pressed(press, pointIn(*body, press.x, press.y));
  };
  body->onLinkTap = [this, body](const MarkdownLinkTap& tap) {
    if (onLinkTap) onLinkTap(tap);
    links_->released(tap, pointIn(*body, tap.x, tap.y));
  };
  body->onLinkPressCancel = [this] { links_->cancelPress(); };
  body->onLinkHover = [this](const std::optional<MarkdownLinkHit>& hit) {
    links_->hovered(hit, MarkdownLinkActions::currentPointerIn(*this));
  };
  if (plan.interactiveCheckboxes) {
    ChatMarkdownBody::TaskCheckboxes checkboxes;
    checkboxes.taskBase = plan.taskBase;
    // No value means the task has no override, which is different from an override of false. The
    // map is read at each call, so a repaint picks up the current state without a rebuild.
    checkboxes.overrideOf = [this](int task) -> std::optional<bool> {
      const auto& overrides = model_->taskOverrides().value();
      const auto found = overrides.find(task);
      return found == overrides.end() ? std::nullopt : std::optional<bool>(found->second);
    };
    checkboxes.toggle = [this](int task, bool shown) { model_->toggleTask(task, shown); };
    body->setTaskCheckboxes(std::move(checkboxes));
  }
  bodies_.push_back(body);
  return body;
}

Gtk::Widget* ChatMarkdown::tableView(ChatMarkdownTablePlan& plan) {
  ChatTableCard::Options options;
  options.inputs.tableIndex = plan.tableIndex;
  // Without cell editing the card gets no edit callback, even if the inputs have one.
  if (plan.cellEditing) options.inputs.onEditCell = model_->inputs().onEditCell;
  options.inputs.structure = plan.structure;
  options.theme = theme_;
  options.l10n = l10n_;
  options.openAnchor = [this](const std::string& id) { model_->openAnchor(id); };
  options.webImages = webImages_;
  // A card is costly to make; one far below the screen waits, about as tall
  // as its collapsed rows.
  const std::size_t rows = std::min<std::size_t>(plan.dims.rowCount - 1, chatTableCollapsedRows);
  // The row taken off before the limit is added back here, so it counts beside the collapsed rows.
  // With three rows within the limit this gives (3 + 1) * 34 + 40 = 176 pixels.
  const int estimate = static_cast<int>((rows + 1) * kEstimatedTableRowHeight + kEstimatedTableFooterHeight);
  auto made = std::make_shared<ChatTableCard::Options>(std::move(options));
  // The rows are read when the card is made.
  return Gtk::make_managed<DeferredView>(
      [made, source = plan.source] {
        made->inputs.table = markdownTableOfSpan(*source);
        // Moves the options out of their shared holder, so this builder is good for a single call.
        return Gtk::make_managed<ChatTableCard>(std::move(*made));
      },
      estimate);
}

// Fractions are cut off before translating, so 12.7 becomes 12. The same variables serve as input
// and output, which works because the inputs are passed by value.
Gdk::Point ChatMarkdown::pointIn(ChatMarkdownBody& body, double x, double y) {
  int inX = static_cast<int>(x);
  int inY = static_cast<int>(y);
  body.translate_coordinates(*this, inX, inY, inX, inY);
  return {inX, inY};
}

// Returns false when no body has the anchor, or when none of the body's ancestors is a scroller.
// True means the scroll has been started, not that it has finished.
bool ChatMarkdown::scrollToAnchor(const std::string& id) {
  // An href names its anchor URI-encoded; as written when that finds none.
  const auto placeOf = [this](const std::string& anchor) -> std::optional<std::pair<ChatMarkdownBody*, double>> {
    for (auto* body : bodies_) {
      if (const auto y = body->anchorY(anchor)) return std::pair(body, *y);
    }
    return std::nullopt;
  };
  const auto anchor = markdownAnchorFor("#" + id, [&](const std::string& candidate) {
    return placeOf(candidate).has_value();
  });
  if (!anchor) return false;
  // The dereference relies on markdownAnchorFor returning an id that the test above accepted.
  const auto [body, y] = *placeOf(*anchor);
  // The nearest scroller above brings the anchor 8 % down its viewport.
  for (Gtk::Widget* parent = body->get_parent(); parent; parent = parent->get_parent()) {
    // In a scrolling layout this finds the scroller made in rebuild; otherwise it is one further
    // up, around this view.
    auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(parent);
    if (!scroller) continue;
    int top = 0;
    int ignored = 0;
    body->translate_coordinates(*scroller->get_child(), 0, static_cast<int>(y), ignored, top);
    auto adjustment = scroller->get_vadjustment();
    const double from = adjustment->get_value();
    const double to = std::clamp(top - 0.08 * adjustment->get_page_size(), adjustment->get_lower(),
                                 adjustment->get_upper() - adjustment->get_page_size());
    // Over 240 ms, easing out; the caller does not wait for it.
    auto start = std::make_shared<std::int64_t>(-1);
    // Frame times are in microseconds, so 240000 is the full run. The first tick sets the start
    // and gives t = 0; a tick 120000 later gives 0.5. Returning false once t reaches 1 removes the
    // callback.
    scroller->add_tick_callback([adjustment, from, to, start](const Glib::RefPtr<Gdk::FrameClock>& clock) {
      const std::int64_t now = clock->get_frame_time();
      if (*start < 0) *start = now;
      const double t = std::min(1.0, static_cast<double>(now - *start) / 240000.0);
      adjustment->set_value(from + (to - from) * easeOutCubic(t));
      return t < 1.0;
    });
    return true;
  }
  return false;
}

// The future completes once, after a paint or from an idle callback. The waiting callback owns the
// completer and does not refer to this widget, so it can outlast the view.
Future<void> ChatMarkdown::nextFrame() {
  auto completer = std::make_shared<Completer<void>>();
  auto done = [completer] {
    if (!completer->future().isCompleted()) completer->complete();
  };
  // An unmapped widget may get no frame at all, and waiting for a paint could then last forever; a
  // null clock selects the idle callback instead.
  GdkFrameClock* clock = get_mapped() ? gtk_widget_get_frame_clock(GTK_WIDGET(gobj())) : nullptr;
  if (clock != nullptr) {
    // After this frame's layout and paint, so what it built has its place.
    struct Wait {
      std::function<void()> done;
      gulong handler = 0;
    };
    // A plain C signal handler takes one raw pointer, so the state lives on the heap and the
    // handler deletes it after its single run.
    auto* wait = new Wait{done};
    wait->handler = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* frameClock, gpointer data) {
                                       auto* self = static_cast<Wait*>(data);
                                       // Disconnected before done runs, since completing the
                                       // future can start work that asks for another frame.
                                       g_signal_handler_disconnect(frameClock, self->handler);
                                       self->done();
                                       delete self;
                                     }),
                                     wait);
    // Asks for a paint even when nothing needs redrawing; without it an idle window might not emit
    // after-paint.
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
  } else {
    Glib::signal_idle().connect_once(done);
  }
  return completer->future();
}

}  // namespace vessa::ui

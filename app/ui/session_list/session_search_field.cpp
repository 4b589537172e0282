/*
 * Lets the user type a session search, either in place on the operation bar or in a popover beside
 * it. The state lives in the model: key presses, focus and clicks are passed to it, and its
 * listener runs showModel(), which writes the state back to the widgets. One search box serves
 * both layouts, so placeBox() moves it between the stack and the popover before either is shown.
 * Work that has to wait for GTK to settle is queued as an idle callback holding a weak reference.
 */
#include "ui/session_list/session_search_field.h"

#include <glibmm/main.h>
#include <gtkmm/window.h>
#include <pangomm/attrlist.h>

#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"
#include "ui/ui_scale/ui_scale_scope.h"
#include "ui/kit/action_button.h"
#include "ui/kit/bars/op_bar_group.h"
#include "ui/kit/bars/operation_bar.h"
#include "ui/kit/icon_glyph.h"

namespace vessa::ui {
namespace {

constexpr double kMaxWidth = 180;
constexpr double kHeight = 44;
constexpr double kRadius = 22;
constexpr double kSlot = 40;
constexpr int kFloatingGap = 8;

// Setting attributes replaces the label's whole list, so the icon font and size are given again
// along with each new colour. The alpha byte of the colour is not used.
void colourIcon(Gtk::Label& icon, Argb colour) {
  Pango::AttrList attributes;
  auto family = Pango::Attribute::create_attr_family(std::string(kitIconFontFamily));
  attributes.insert(family);
  auto size = Pango::Attribute::create_attr_size_absolute(20 * PANGO_SCALE);
  attributes.insert(size);
  // Pango takes 16 bits per channel. Multiplying by 257 repeats the byte, so 0xff becomes 65535
  // and 0x80 becomes 0x8080.
  auto foreground = Pango::Attribute::create_attr_foreground(
      static_cast<guint16>(((colour >> 16) & 0xff) * 257), static_cast<guint16>(((colour >> 8) & 0xff) * 257),
      static_cast<guint16>((colour & 0xff) * 257));
  attributes.insert(foreground);
  icon.set_attributes(attributes);
}

void takeOut(Gtk::Widget& widget) {
  if (auto* parent = widget.get_parent()) parent->remove(widget);
}

}  // namespace

SessionSearchBox::SessionSearchBox(const AppLocalizations& texts, std::function<AppTheme()> theme)
    : theme_(std::move(theme)) {
  // Without a visible window of its own the box still takes presses, and the parent's drawing
  // stays visible outside the rounded corners.
  set_visible_window(false);
  set_app_paintable(true);
  get_style_context()->add_class("session-search-box");
  setIconGlyph(icon_, KitIcon::search);
  icon_.set_size_request(static_cast<int>(kSlot), static_cast<int>(kSlot));
  entry_.set_has_frame(false);
  entry_.set_alignment(0.5);
  entry_.set_placeholder_text(std::string(texts.commonSearch()));
  entry_.set_input_purpose(Gtk::INPUT_PURPOSE_FREE_FORM);
  // The entry may shrink to one character, so it takes what the fixed width leaves: 180 less two
  // slots of 40 is 100 at scale 1.
  entry_.set_width_chars(1);
  entry_.set_hexpand(true);
  entry_.get_accessible()->set_name(std::string(texts.commonSearch()));
  clear_ = Gtk::make_managed<AppActionButton>(std::string(texts.commonClearSessionSearch()), ActionStyle::bare, theme_,
                                              KitIcon::close, true);
  clear_->set_name("session-search-clear");
  // The slot keeps its width when the button in it is hidden. It balances the icon on the other
  // side, so the centred text does not jump.
  clearSlot_.set_size_request(static_cast<int>(kSlot), static_cast<int>(kSlot));
  clearSlot_.pack_start(*clear_, Gtk::PACK_EXPAND_WIDGET);
  row_.pack_start(icon_, Gtk::PACK_SHRINK);
  row_.pack_start(entry_, Gtk::PACK_EXPAND_WIDGET);
  row_.pack_start(clearSlot_, Gtk::PACK_SHRINK);
  row_.set_valign(Gtk::ALIGN_CENTER);
  add(row_);
  // A press anywhere on the box is a press on the text.
  signal_button_press_event().connect([this](GdkEventButton*) {
    entry_.grab_focus();
    return false;
  });
  show_all();
}

// The box has no listener of its own, so its owner calls this after each change of the model.
// idle_ is kept because on_draw() needs it later.
void SessionSearchBox::follow(const SessionSearchFieldModel& model) {
  idle_ = model.idle();
  const auto scheme = theme_().colorScheme;
  colourIcon(icon_, idle_ ? scheme.onSurfaceVariant : scheme.primary);
  const bool inUse = model.focused() || !model.text().empty();
  clear_->set_visible(inUse);
  // Focus alone shows the button in the muted colour. It takes the primary colour when there is
  // also text to clear.
  clear_->setForeground(model.focused() && !model.text().empty() ? scheme.primary : scheme.onSurfaceVariant);
  queue_draw();
}

void SessionSearchBox::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = UiScaleScope::pixelsOf(*this, kMaxWidth);
}

void SessionSearchBox::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = UiScaleScope::pixelsOf(*this, kHeight);
}

bool SessionSearchBox::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto scheme = theme_().colorScheme;
  const double width = get_allocated_width();
  const double height = get_allocated_height();
  // A line one pixel wide is centred on its path, so the half-pixel inset makes it cover whole
  // pixels. At a width of 180 the path runs from 0.5 to 179.5.
  const KitRect rect{0.5, 0.5, width - 1, height - 1};
  // The radius grows with the UI scale but stops at half the height: a box 30 pixels high gets 15,
  // not 22.
  const double radius = std::min(kRadius * UiScaleScope::factorOf(*this), height / 2);
  setSourceArgb(cr->cobj(), scheme.surface);
  roundedRectangle(cr->cobj(), rect, radius);
  cr->fill();
  if (!idle_) strokeRoundedBorder(cr->cobj(), rect, radius, scheme.primary, 1);
  // The children are drawn last, on top of the background.
  return Gtk::EventBox::on_draw(cr);
}

SessionSearchField::SessionSearchField(ProviderContainer& container, const L10nContext& l10n,
                                       std::function<AppTheme()> theme, ProjectKey project)
    : model_(std::make_unique<SessionSearchFieldModel>(container, std::move(project))) {
  const auto catalogue = l10n.l10n();
  const auto& texts = *catalogue;
  set_name("session-search-field");
  // The stack takes the size of the child it shows, so the closed button does not reserve the
  // field's width.
  set_hhomogeneous(false);
  set_vhomogeneous(false);
  set_valign(Gtk::ALIGN_CENTER);
  group_ = Gtk::make_managed<OpBarGroup>(theme);
  button_ = Gtk::make_managed<AppActionButton>(std::string(texts.commonSearch()), ActionStyle::bare, theme,
                                               KitIcon::search, true);
  button_->setTooltip(std::string(texts.commonSearchSessions()));
  button_->get_accessible()->set_name(std::string(texts.commonSearchSessions()));
  button_->set_name("session-search-button");
  button_->signal_clicked().connect([this] { expand(); });
  group_->append(*button_);
  add(*group_, "button");
  box_ = Gtk::make_managed<SessionSearchBox>(texts, theme);
  add(*box_, "field");
  show_all();

  auto& entry = box_->entry();
  // The text is set before the change handler is connected, so the stored query does not come back
  // to the model as an edit.
  entry.set_text(model_->text());
  entry.signal_changed().connect([this] {
    if (!settingText_) model_->edit(box_->entry().get_text());
  });
  entry.signal_focus_in_event().connect([this](GdkEventFocus*) {
    model_->setFocused(true);
    return false;
  });
  entry.signal_focus_out_event().connect([this](GdkEventFocus*) {
    model_->setFocused(false);
    return false;
  });
  box_->clearButton().signal_clicked().connect([this] { clear(); });
  changed_ = model_->addListener([this] { showModel(); });
  // Comes after show_all(), which also shows the clear button; this hides it again when it is not
  // in use.
  showModel();
}

SessionSearchField::~SessionSearchField() {
  // Idle callbacks still in the queue now find nothing, and the model's listener is dropped before
  // the widgets go.
  weak_.invalidate();
  changed_ = {};
}

void SessionSearchField::setProject(ProjectKey project) { model_->setProject(std::move(project)); }

void SessionSearchField::expand() {
  model_->expand();
  // Once the field is on screen.
  Glib::signal_idle().connect_once([weak = weak_.weakRef()] {
    if (auto* self = weak.get()) self->box_->entry().grab_focus();
  });
}

// Dropping the focus also runs the focus-out handler, which tells the model. The cast gives null
// while the field is in no window.
void SessionSearchField::clear() {
  model_->clear();
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel()); window != nullptr && box_->entry().has_focus()) {
    window->unset_focus();
  }
}

void SessionSearchField::showModel() {
  // While the user types, the entry already holds the model's text, and skipping set_text() leaves
  // the cursor where it is.
  if (box_->entry().get_text() != model_->text()) {
    // set_text() emits the change signal before it returns, so the flag has to surround exactly
    // this call.
    settingText_ = true;
    box_->entry().set_text(model_->text());
    settingText_ = false;
  }
  box_->follow(*model_);
  const bool floating = model_->side() != OpBarSide::bottom;
  // Has to come first: it creates the popover used below, or puts the child named "field" back
  // into the stack.
  placeBox(floating);
  if (floating) {
    set_visible_child("button");
    if (model_->floatingShown() && !popover_->get_visible()) popover_->popup();
    if (!model_->floatingShown() && popover_->get_visible()) popover_->popdown();
  } else {
    set_visible_child(model_->showsOpenField() ? "field" : "button");
  }
}

void SessionSearchField::placeBox(bool floating) {
  const bool inPopover = popover_ != nullptr && box_->get_parent() == popover_;
  // Already in the right place, so a plain text or focus change does not move the box and disturb
  // the entry.
  if (floating == inPopover) return;
  // Held while it has no parent, which would destroy it.
  box_->reference();
  takeOut(*box_);
  if (floating) {
    if (!popover_) {
      popover_ = Gtk::make_managed<Gtk::Popover>(*button_);
      // A modal popover would take the input of the whole window; this one leaves the list usable
      // while the field is open.
      popover_->set_modal(false);
      popover_->get_style_context()->add_class("session-search-floating");
      // A press outside the field takes the focus away from it.
      popover_->signal_closed().connect([this] {
        if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel()); window != nullptr && box_->entry().has_focus()) {
          window->unset_focus();
        }
      });
    }
    popover_->set_position(model_->side() == OpBarSide::right ? Gtk::POS_LEFT : Gtk::POS_RIGHT);
    box_->set_margin_start(kFloatingGap);
    box_->set_margin_end(kFloatingGap);
    popover_->add(*box_);
  } else {
    if (popover_) popover_->popdown();
    box_->set_margin_start(0);
    box_->set_margin_end(0);
    add(*box_, "field");
  }
  // The new parent holds its own reference by now.
  box_->unreference();
  box_->show();
}

// Runs whenever the field gets another parent or toplevel. The new side reaches the widgets
// through the model's listener.
void SessionSearchField::followSide() {
  const OpBarSide side = OpBarAxisScope::sideOf(*this);
  if (side == model_->side()) return;
  // After this frame, when the bar has settled on its new side.
  Glib::signal_idle().connect_once([weak = weak_.weakRef(), side] {
    if (auto* self = weak.get()) self->model_->setSide(side);
  });
}

void SessionSearchField::on_hierarchy_changed(Gtk::Widget* previousToplevel) {
  Gtk::Stack::on_hierarchy_changed(previousToplevel);
  followSide();
}

void SessionSearchField::on_parent_changed(Gtk::Widget* previousParent) {
  Gtk::Stack::on_parent_changed(previousParent);
  followSide();
}

}  // namespace vessa::ui

#include "ui/files/new_entry_button.h"

#include <gtkmm/label.h>

#include "l10n/gen/app_localizations.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"

namespace vessa::ui {
namespace {

// Crossings into and out of a widget's own children are no entering or
// leaving of the widget.
bool crossesTheWidget(const GdkEventCrossing* event) { return event->detail != GDK_NOTIFY_INFERIOR; }

}  // namespace

NewEntryButton::NewEntryButton(std::function<AppTheme()> theme, const AppLocalizations& texts,
                               std::function<void()> onNewFolder, std::function<void()> onNewFile)
    : AppActionButton(std::string(texts.filesNewEntry()), ActionStyle::primary, theme, KitIcon::add, true),
      theme_(std::move(theme)),
      items_(Gtk::ORIENTATION_VERTICAL, 0) {
  setTooltip(std::string(texts.filesNewEntry()));
  add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
  folderItem_ = makeItem(KitIcon::createNewFolder, std::string(texts.filesNewFolder()), std::move(onNewFolder));
  fileItem_ = makeItem(KitIcon::noteAdd, std::string(texts.filesNewFile()), std::move(onNewFile));
  items_.set_margin_top(4);
  items_.set_margin_bottom(4);
  items_.show_all();
  popover_ = Gtk::make_managed<Gtk::Popover>(*this);
  // Not modal: the pointer must reach the button and the items alike.
  popover_->set_modal(false);
  popover_->set_position(Gtk::POS_TOP);
  popover_->add(items_);
  popover_->signal_closed().connect([this] { menu_.close(); });
  menu_.setOnChanged([this] { showMenu(); });
}

NewEntryButton::~NewEntryButton() { menu_.setOnChanged({}); }

Gtk::Button* NewEntryButton::makeItem(KitIcon icon, const std::string& label, std::function<void()> chosen) {
  const auto look = theme_();
  auto* item = Gtk::make_managed<Gtk::Button>();
  item->set_relief(Gtk::RELIEF_NONE);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  auto* glyph = Gtk::make_managed<Gtk::Label>();
  setIconGlyph(*glyph, icon);
  setLabelAttributes(*glyph, {.family = std::string(kitIconFontFamily), .size = 18}, look.colorScheme.onSurfaceVariant);
  auto* text = Gtk::make_managed<Gtk::Label>();
  text->set_text(label);
  text->set_xalign(0);
  setLabelAttributes(*text, {.family = look.fontFamily, .size = 14}, look.colorScheme.onSurface);
  row->pack_start(*glyph, Gtk::PACK_SHRINK);
  row->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
  item->add(*row);
  item->get_accessible()->set_name(label);
  item->add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
  item->signal_enter_notify_event().connect([this](GdkEventCrossing* event) {
    if (crossesTheWidget(event)) menu_.pointerEnteredItem();
    return false;
  }, false);
  item->signal_leave_notify_event().connect([this](GdkEventCrossing* event) {
    if (crossesTheWidget(event)) menu_.pointerLeft();
    return false;
  }, false);
  item->signal_clicked().connect([this, chosen = std::move(chosen)] {
    menu_.close();
    if (chosen) chosen();
  });
  items_.pack_start(*item, Gtk::PACK_SHRINK);
  return item;
}

void NewEntryButton::showMenu() {
  if (menu_.isOpen()) {
    popover_->popup();
  } else {
    popover_->popdown();
  }
}

void NewEntryButton::on_clicked() {
  AppActionButton::on_clicked();
  menu_.tap();
}

bool NewEntryButton::on_enter_notify_event(GdkEventCrossing* event) {
  if (crossesTheWidget(event)) menu_.pointerEnteredButton();
  return AppActionButton::on_enter_notify_event(event);
}

bool NewEntryButton::on_leave_notify_event(GdkEventCrossing* event) {
  if (crossesTheWidget(event)) menu_.pointerLeft();
  return AppActionButton::on_leave_notify_event(event);
}

void NewEntryButton::on_unmap() {
  menu_.close();
  AppActionButton::on_unmap();
}

}  // namespace vessa::ui

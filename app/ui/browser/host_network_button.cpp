/*
 * Keeps a box holding either one icon button or nothing, in step with the network route status and
 * the host list. Both listeners and the constructor go through present(), which computes a face
 * and touches widgets only where it differs from the shown one. Pressing the button builds a menu
 * from that same face, and a chosen entry goes to the route notifier. Nothing is redrawn at that
 * point: the new state returns through the listeners.
 */
#include "ui/browser/host_network_button.h"

#include <gtkmm/checkmenuitem.h>
#include <gtkmm/label.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separatormenuitem.h>

#include <utility>

#include "domain/hosts/host_config.h"
#include "l10n/gen/app_localizations.h"
#include "state/browser/browser_network_route.h"
#include "state/hosts/hosts_provider.h"
#include "state/kit/kit_icon.h"
#include "ui/kit/icon_button.h"

namespace vessa::ui {
namespace {

KitIcon iconOf(HostNetworkIcon icon) {
  switch (icon) {
    case HostNetworkIcon::globe:
      return KitIcon::publicWeb;
    case HostNetworkIcon::globeOff:
      return KitIcon::cloudOff;
    case HostNetworkIcon::laptop:
      return KitIcon::laptop;
  }
  return KitIcon::publicWeb;
}

}  // namespace

HostNetworkButton::HostNetworkButton(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                                     std::function<AppTheme()> theme)
    : container_(container), texts_(std::move(texts)), theme_(std::move(theme)) {
  set_name("browser-host-network");
  watching_.push_back(container_.listen(browserNetworkRouteProvider, [this](const auto&, const auto&) { present(); }));
  watching_.push_back(container_.listen(hostsProvider, [this](const auto&, const auto&) { present(); }));
  present();
}

HostNetworkButton::~HostNetworkButton() {
  // The listeners capture `this`, so they are closed before the members they use go away.
  for (auto& watch : watching_) watch.close();
  if (menu_) menu_->popdown();
}

void HostNetworkButton::present() {
  const auto status = container_.read(browserNetworkRouteProvider);
  const auto hosts = container_.read(hostsProvider);
  // Stands in while the hosts have no value, as when they are still loading; being static, it can
  // be passed by reference without a copy.
  static const std::vector<HostConfig> none;
  const auto* known = hosts.valueOrNull();
  auto face = hostNetworkButtonFace(*status, known != nullptr ? *known : none, *texts_);
  // The second test compares the face with what is really packed, so an equal face still creates
  // or drops the button if the two disagree.
  if (face == face_ && (button_ != nullptr) == face.shown) return;
  face_ = std::move(face);
  if (!face_.shown) {
    // The button is removed, not hidden: a show_all() from a surrounding bar would bring a hidden
    // one back.
    if (button_) remove(*button_);
    button_.reset();
    if (menu_) menu_->popdown();
    return;
  }
  if (!button_) {
    button_ = std::make_unique<IconButton>(face_.tooltip, iconOf(face_.icon), theme_, [this] { openMenu(); });
    button_->set_name("browser-host-network-button");
    pack_start(*button_, Gtk::PACK_SHRINK);
    button_->show();
  }
  button_->setFace(face_.tooltip, iconOf(face_.icon));
  button_->setIconFill(face_.filled ? 1.0 : 0.0);
}

void HostNetworkButton::openMenu() {
  if (!button_) return;
  if (menu_) menu_->popdown();
  menu_ = std::make_unique<Gtk::Menu>();
  for (const auto& entry : face_.menu) {
    Gtk::MenuItem* item = nullptr;
    switch (entry.kind) {
      case HostNetworkEntryKind::header: {
        item = Gtk::make_managed<Gtk::MenuItem>();
        auto* label = Gtk::make_managed<Gtk::Label>(entry.label);
        label->set_xalign(0);
        label->get_style_context()->add_class("dim-label");
        Pango::AttrList small;
        auto scale = Pango::Attribute::create_attr_scale(0.85);
        small.insert(scale);
        label->set_attributes(small);
        item->add(*label);
        item->set_sensitive(false);
        break;
      }
      case HostNetworkEntryKind::mode: {
        auto* check = Gtk::make_managed<Gtk::CheckMenuItem>(entry.label);
        check->set_draw_as_radio(true);
        // Set before the activate handler is connected below, because set_active() itself emits
        // activate and would otherwise choose the mode while the menu is being built.
        check->set_active(entry.checked);
        item = check;
        break;
      }
      case HostNetworkEntryKind::divider:
        item = Gtk::make_managed<Gtk::SeparatorMenuItem>();
        break;
      case HostNetworkEntryKind::recheck:
        item = Gtk::make_managed<Gtk::MenuItem>(entry.label);
        break;
    }
    item->set_size_request(-1, entry.height);
    if (entry.kind == HostNetworkEntryKind::mode || entry.kind == HostNetworkEntryKind::recheck) {
      // The entry is captured by value, since present() may replace face_.menu while this menu is
      // still open.
      item->signal_activate().connect([this, entry] { choose(entry); });
    }
    menu_->append(*item);
  }
  menu_->show_all();
  menu_->attach_to_widget(*button_);
  // Hangs the menu under the button with their left edges aligned.
  menu_->popup_at_widget(button_.get(), Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
}

void HostNetworkButton::choose(const HostNetworkMenuEntry& entry) {
  auto route = container_.read(browserNetworkRouteProvider.notifier());
  if (entry.kind == HostNetworkEntryKind::recheck) {
    route->resetLearnedRoutes();
    return;
  }
  // The preference's listener brings the new mode back to the status.
  if (entry.mode) (void)route->setMode(*entry.mode);
}

}  // namespace vessa::ui

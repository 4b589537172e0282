/*
 * Builds the page that lists the quick dials above an address field, the sheet that can show it,
 * and a switch for address sync. A tapped dial and a typed address meet in open(), which refuses a
 * host-local address without a host and then records the visit before handing the address to the
 * caller. A dial's actions are chosen in an overlay and run afterwards. These operations may
 * outlast the page, so they hold it weakly and look it up again after each wait that precedes its
 * use.
 */
#include "ui/browser/web_home_page.h"

#include <gtkmm/separator.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/providers/providers.h"
#include "domain/browser/host_local_address.h"
#include "domain/browser/web_address.h"
#include "domain/browser/web_uri.h"
#include "domain/kit/overlays/overlay_size_rules.h"
#include "state/auth/auth_providers.h"
#include "state/browser/pinned_link_icon_loader.h"
#include "state/browser/pinned_links.h"
#include "state/browser/web_landing.h"
#include "state/kit/kit_icon.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/settings/device_preferences.h"
#include "ui/browser/quick_dial.h"
#include "ui/kit/action_button.h"
#include "ui/kit/frame_context.h"
#include "ui/kit/icon_button.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/ui_scale/ui_scale_scope.h"

namespace vessa::ui {

namespace {

constexpr char kSignedOutUser[] = "local";
constexpr double kFieldMaxWidth = 240;
constexpr double kSectionGap = 24;
constexpr double kDividerGap = 8;
constexpr double kActionGap = 10;
constexpr double kHeadingSize = 20;
constexpr double kBodySize = 14;
constexpr double kSyncIconSize = 20;

// The operations of the page take a provider's Ref: this one lives as long
// as the container, so an operation started by a page that went away still
// reads its providers.
struct WebHomeRef {
  Ref ref;
};
const Provider<WebHomeRef> webHomeRefProvider("webHomeRef",
                                              [](Ref ref) { return std::make_shared<WebHomeRef>(WebHomeRef{ref}); });

Ref homeRef(ProviderContainer& container) { return container.read(webHomeRefProvider)->ref; }

// The text is the result with which the action sheet closes, and runActions() compares it with the
// same literals, so both have to change together.
std::string actionValue(WebHomeDialAction action) {
  switch (action) {
    case WebHomeDialAction::togglePin: return "togglePin";
    case WebHomeDialAction::syncToCloud: return "syncToCloud";
    case WebHomeDialAction::remove: return "remove";
  }
  return {};
}

// At most `maximum` wide, and that wide whenever there is room.
class CappedWidthBox : public Gtk::Box {
 public:
  explicit CappedWidthBox(double maximum) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), maximum_(maximum) {}

 protected:
  // With a cap of 240, a content of minimum 120 and natural 180 asks for 120 and 240: it can
  // shrink but prefers the full cap. A content minimum of 300 is cut to 240.
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    Gtk::Box::get_preferred_width_vfunc(minimum, natural);
    const int cap = UiScaleScope::pixelsOf(*this, maximum_);
    minimum = std::min(minimum, cap);
    natural = std::max(minimum, cap);
  }

 private:
  double maximum_;
};

// Drops the sheet's result, so a caller learns only that it closed. The future is taken by value
// and lives in the coroutine while it waits.
Task<void> waitClosed(Future<std::optional<std::string>> closed) { co_await closed; }

}  // namespace

// Sync is offered only to a signed-in user, and only for a link with the user id "local". Such a
// link gets three actions; a link of another id, or any link while signed out, gets two.
std::vector<WebHomeDialAction> webHomeDialActions(bool signedIn, const std::string& linkUserId) {
  std::vector<WebHomeDialAction> actions{WebHomeDialAction::togglePin};
  if (signedIn && linkUserId == kSignedOutUser) actions.push_back(WebHomeDialAction::syncToCloud);
  actions.push_back(WebHomeDialAction::remove);
  return actions;
}

WebHomePage::WebHomePage(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                         std::function<AppTheme()> theme, WebHomePageParams params)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      texts_(std::move(texts)),
      theme_(std::move(theme)),
      params_(std::move(params)) {
  set_name("web-home-page");
  const AppTheme look = theme_();
  const ColorScheme& scheme = look.colorScheme;

  if (params_.showHeading) {
    heading_ = Gtk::make_managed<Gtk::Label>(std::string(texts_->homeBrowseDials()));
    heading_->set_name("web-home-heading");
    heading_->set_halign(Gtk::ALIGN_CENTER);
    heading_->set_justify(Gtk::JUSTIFY_CENTER);
    setLabelAttributes(*heading_, KitTextStyle{look.fontFamily, kHeadingSize, 600, 1.2}, scheme.onSurface);
    heading_->set_margin_bottom(static_cast<int>(kSectionGap));
    pack_start(*heading_, Gtk::PACK_SHRINK);
  }

  dialArea_.set_vexpand(true);
  dialArea_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);
  // An empty box stands for loading, so the area stays blank until there is a list.
  dialArea_.add(*Gtk::make_managed<Gtk::Box>(), "loading");
  empty_.set_text(std::string(texts_->homeNoDialsYetOpen()));
  empty_.set_name("web-home-no-dials");
  empty_.set_halign(Gtk::ALIGN_START);
  empty_.set_valign(Gtk::ALIGN_END);
  empty_.set_xalign(0);
  empty_.set_line_wrap(true);
  setLabelAttributes(empty_, KitTextStyle{look.fontFamily, kBodySize, 400, 1.3}, scheme.onSurfaceVariant);
  dialArea_.add(empty_, "empty");
  QuickDialActions actions;
  actions.open = [this](const PinnedLink& link) {
    // A dial without an address, or with one that doesn't parse, does nothing when pressed.
    if (link.url && parseWebUri(*link.url)) open(*link.url);
  };
  actions.showActions = [this](QuickDialTile& tile) { showActions(tile); };
  dial_ = Gtk::make_managed<QuickDial>(theme_, std::move(actions));
  dialArea_.add(*dial_, "dials");
  pack_start(dialArea_, Gtk::PACK_EXPAND_WIDGET);

  auto* divider = Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL);
  divider->set_margin_top(static_cast<int>(kSectionGap));
  divider->set_margin_bottom(static_cast<int>(kDividerGap));
  pack_start(*divider, Gtk::PACK_SHRINK);

  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* field = Gtk::make_managed<CappedWidthBox>(kFieldMaxWidth);
  field->set_hexpand(true);
  field->set_halign(Gtk::ALIGN_START);
  const std::string hint(texts_->homeEnterWebAddress());
  field_.set_name("web-home-address");
  field_.set_placeholder_text(hint);
  field_.get_accessible()->set_name(hint);
  field_.set_input_purpose(Gtk::INPUT_PURPOSE_URL);
  field_.set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_NO_EMOJI);
  // A short entry lets the field shrink on a narrow page; the expand flag lets it fill the cap
  // when there is room.
  field_.set_width_chars(8);
  field_.set_hexpand(true);
  field_.signal_activate().connect([this] { openTyped(); });
  field->pack_start(field_, Gtk::PACK_EXPAND_WIDGET);
  openAddress_ = Gtk::make_managed<IconButton>(std::string(texts_->homeOpenAddress()), KitIcon::keyboardArrowRight,
                                               theme_, [this] { openTyped(); });
  openAddress_->set_name("web-home-open-address");
  field->pack_start(*openAddress_, Gtk::PACK_SHRINK);
  row->pack_start(*field, Gtk::PACK_EXPAND_WIDGET);
  for (Gtk::Widget* action : params_.trailingActions) {
    if (action != nullptr) row->pack_start(*action, Gtk::PACK_SHRINK);
  }
  pack_start(*row, Gtk::PACK_SHRINK);

  scale_ = std::make_unique<UiScaleFollower>(*this, [this] {
    // applyInsets() returns early for a width it has already handled. A change of scale leaves the
    // width alone, so the stored width is made invalid first.
    insetWidth_ = -1;
    applyInsets(get_allocated_width());
  });
  applyInsets(0);
  // Shown first: a stack does not switch to a child that is still hidden,
  // and a list already loaded is chosen right here.
  show_all_children();
  links_ = container_.listen(pinnedLinksProvider, [this](const auto&, const auto&) { followLinks(); });
  followLinks();
}

WebHomePage::~WebHomePage() = default;

Gtk::Button& WebHomePage::openAddressButton() { return *openAddress_; }

std::string WebHomePage::shownDialArea() const { return dialArea_.get_visible_child_name(); }

// Chooses which page of the stack is shown, from the state of the links provider. With no list to
// show, a failure is logged and the area stays on the blank loading page.
void WebHomePage::followLinks() {
  const auto& value = container_.read(pinnedLinksProvider);
  const auto* links = value.valueOrNull();
  if (links == nullptr) {
    if (value.hasError()) logFailure("webHome", "list the dials", value.error());
    dialArea_.set_visible_child("loading");
    return;
  }
  if (links->empty()) {
    dialArea_.set_visible_child("empty");
    return;
  }
  // The dial gets its links before it is shown, so it never appears with the previous list.
  dial_->setLinks(*links);
  dialArea_.set_visible_child("dials");
  // Gets the container and a copy of the list instead of the page, so loading icons doesn't depend
  // on the page staying open.
  spawn(ensureIcons(&container_, *links), "web home icons");
}

Task<void> WebHomePage::ensureIcons(ProviderContainer* container, std::vector<PinnedLink> links) {
  // Held here by shared pointer, so the loader lives through the wait below.
  const std::shared_ptr<PinnedLinkIconLoader> loader = container->read(pinnedLinkIconLoaderProvider);
  try {
    co_await loader->ensure(std::move(links));
  } catch (...) {
    // The dial keeps its marks; the next list tries again.
    logFailure("webHome", "icons", std::current_exception());
  }
}

void WebHomePage::on_size_allocate(Gtk::Allocation& allocation) {
  applyInsets(allocation.get_width());
  Gtk::Box::on_size_allocate(allocation);
}

// Uses the window's width where there is one, and `width` only outside a window. The page's own
// width shrinks with the margins set here, so it can't be the measure for them.
void WebHomePage::applyInsets(int width) {
  int screen = width;
  if (auto* toplevel = get_toplevel(); toplevel != nullptr && toplevel->get_is_toplevel()) {
    screen = toplevel->get_allocated_width();
  }
  if (screen == insetWidth_) return;
  insetWidth_ = screen;
  const double factor = UiScaleScope::factorOf(*this);
  // The padding rule works in unscaled units: a window of 600 at factor 1.5 is looked up as 400,
  // and an answer of 16 becomes 24 pixels. Without a heading the page adds no padding of its own,
  // only the bottom inset.
  const int padding =
      params_.showHeading ? static_cast<int>(std::lround(overlayPaddingFor(screen / factor) * factor)) : 0;
  const int bottom = padding + static_cast<int>(std::lround(params_.bottomInset * factor));
  // Changing a margin asks for a new layout, and this runs during layout, so equal margins are
  // left alone.
  if (get_margin_start() != padding) set_margin_start(padding);
  if (get_margin_end() != padding) set_margin_end(padding);
  if (get_margin_top() != padding) set_margin_top(padding);
  if (get_margin_bottom() != bottom) set_margin_bottom(bottom);
}

// Inside an overlay the message belongs in that overlay's slot; elsewhere the container's slot is
// used.
SnackBarSlot& WebHomePage::snackBars() {
  if (auto* overlay = overlayAbove(*this)) return overlay->slot();
  return *container_.read(snackBarSlotProvider);
}

// There are two ways to be signed out here: no user value is available yet, or the value is there
// but holds no user.
bool WebHomePage::signedIn() {
  const auto* user = container_.read(authUserProvider).valueOrNull();
  return user != nullptr && user->has_value();
}

// The field is cleared only when the address is accepted, so a mistyped one stays there to be
// corrected.
void WebHomePage::openTyped() {
  const std::optional<std::string> address = parseTypedWebLink(field_.get_text().raw());
  if (!address) {
    AppSnackBars::showWarning(snackBars(), std::string(texts_->homeEnterValidWebAddress()));
    return;
  }
  field_.set_text("");
  open(*address);
}

void WebHomePage::open(const std::string& uri) {
  // A host-local address has meaning only together with a host, so without one the user is asked
  // to select a project.
  if (isHostLocalUrl(uri) && params_.hostId.empty()) {
    AppSnackBars::showWarning(snackBars(), std::string(texts_->homeSelectProjectReachDev()));
    return;
  }
  spawn(openWith(weak_.weakRef(), uri), "web home open");
}

// Takes its arguments by value, because the caller has returned by the time the waits end. What
// the recording needs is copied from the page before the first wait. A failed record is logged and
// doesn't stop the address from opening.
Task<void> WebHomePage::openWith(WeakRef<WebHomePage> self, std::string uri) {
  auto* page = self.get();
  if (page == nullptr) co_return;
  const Ref ref = homeRef(page->container_);
  const bool remembers = page->params_.remembersLanding;
  std::optional<std::string> hostId;
  // No host is passed on as an absent value, not as an empty text.
  if (!page->params_.hostId.empty()) hostId = page->params_.hostId;
  try {
    co_await touchStarredLink(ref, uri);
  } catch (...) {
    // Only the dial's order depends on it.
    logFailure("webHome", "touch dial", std::current_exception());
  }
  if (remembers) {
    try {
      co_await rememberWebLanding(ref, uri, hostId);
    } catch (...) {
      logFailure("webHome", "remember landing", std::current_exception());
    }
  }
  // The page may have been destroyed during the waits, so the earlier pointer can't be used.
  page = self.get();
  if (page == nullptr) co_return;
  // Works on a copy, because the call may close the sheet and destroy the page that owns the
  // original.
  const auto open = page->params_.open;
  if (open) open(uri);
}

// Needs an overlay above the tile to show the sheet, and does nothing without one.
void WebHomePage::showActions(QuickDialTile& tile) {
  auto* overlay = overlayAbove(tile);
  if (overlay == nullptr) return;
  const PinnedLink& link = tile.link();
  const std::string url = link.url.value_or("");
  const bool titled = link.title && !link.title->empty();
  const bool pinned = link.dialPinnedAtMs.has_value();

  auto* list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, static_cast<int>(kActionGap));
  list->set_name("web-home-dial-actions");
  for (const WebHomeDialAction action : webHomeDialActions(signedIn(), link.userId)) {
    std::string label;
    KitIcon icon = KitIcon::pushPin;
    ActionStyle style = ActionStyle::normal;
    switch (action) {
      case WebHomeDialAction::togglePin:
        label = std::string(pinned ? texts_->homeUnpinBottom() : texts_->homePinBottom());
        break;
      case WebHomeDialAction::syncToCloud:
        label = std::string(texts_->homeSyncOtherDevices());
        icon = KitIcon::cloudSync;
        break;
      case WebHomeDialAction::remove:
        label = std::string(texts_->homeRemoveDials());
        icon = KitIcon::deleteOutline;
        style = ActionStyle::destructive;
        break;
    }
    auto* button = Gtk::make_managed<AppActionButton>(label, style, theme_, icon);
    const std::string value = actionValue(action);
    button->set_name("web-home-action-" + value);
    if (action == WebHomeDialAction::togglePin) button->setIconFill(pinned ? 1.0 : 0.0);
    // Closing the sheet with this value completes the future that runActions() waits for; the
    // button itself carries out nothing.
    button->signal_clicked().connect([button, value] { UnifiedOverlay::closeRouteOf(*button, value); });
    list->pack_start(*button, Gtk::PACK_SHRINK);
  }
  list->show_all();

  OverlayOptions options;
  options.title = titled ? *link.title : url;
  // The address goes below the title only when there is a title; otherwise it is already the
  // title.
  if (titled) options.description = url;
  options.content = list;
  options.actions = {UnifiedOverlay::cancelAction(*texts_, theme_)};
  auto chosen = overlay->show(std::move(options));
  // The link is copied into the coroutine, since the tile that owns it may be gone before a choice
  // is made.
  spawn(runActions(weak_.weakRef(), std::move(chosen), link), "web home dial action");
}

Task<void> WebHomePage::runActions(WeakRef<WebHomePage> self, Future<std::optional<std::string>> chosen,
                                   PinnedLink link) {
  const std::optional<std::string> choice = co_await chosen;
  // No value means the sheet was closed without choosing an action.
  if (!choice) co_return;
  // The tile may have been rebuilt while the sheet was open (the list
  // reloaded): the action goes by the address, so it still applies.
  auto* page = self.get();
  if (page == nullptr) co_return;
  const Ref ref = homeRef(page->container_);
  // Held separately from the page, so the texts remain usable after the wait.
  const std::shared_ptr<const AppLocalizations> texts = page->texts_;
  const std::string url = link.url.value_or("");
  // Fixed from the link as the sheet showed it, so the action matches the label that was pressed
  // even if the list has changed since.
  const bool pin = !link.dialPinnedAtMs.has_value();
  // Kept beyond the catch blocks, so the failure is logged even if the page is gone and can still
  // choose the message at the end.
  std::exception_ptr failure;
  if (*choice == "togglePin") {
    try {
      co_await toggleDialPinned(ref, pin, url);
    } catch (...) {
      failure = std::current_exception();
    }
  } else if (*choice == "syncToCloud") {
    try {
      co_await syncDialToOtherDevices(ref, url);
    } catch (...) {
      failure = std::current_exception();
    }
  } else if (*choice == "remove") {
    try {
      co_await removeStarredLink(ref, url);
    } catch (...) {
      failure = std::current_exception();
    }
  } else {
    // Any other result is ignored, without a log entry or a message.
    co_return;
  }
  if (failure) logFailure("webHome", *choice, failure);
  // A page closed meanwhile says nothing. The tile is no test: the action
  // itself rebuilds it (pinned) or takes it away (removed), often before
  // the write returns here, and its bar must still show.
  page = self.get();
  if (page == nullptr) co_return;
  // Looked up only now, since the place for messages depends on where the page is at this moment.
  SnackBarSlot& slot = page->snackBars();
  const std::string reason = errorMessage(failure);
  if (*choice == "togglePin") {
    if (failure) AppSnackBars::showError(slot, texts->homeCouldnTUpdateDial(reason));
    else AppSnackBars::showSuccess(slot, std::string(pin ? texts->homePinnedBottom() : texts->homeUnpinned()));
  } else if (*choice == "syncToCloud") {
    if (failure) AppSnackBars::showError(slot, texts->homeCouldnTSyncDial(reason));
    else AppSnackBars::showSuccess(slot, std::string(texts->homeDialSyncOtherDevices()));
  } else {
    if (failure) AppSnackBars::showError(slot, texts->homeCouldnTRemoveDial(reason));
    else AppSnackBars::showSuccess(slot, std::string(texts->previewRemovedDials()));
  }
}

// Shows the page in a full-height sheet; the returned future completes when that sheet closes.
Future<void> showWebHomeDialog(FrameContext& context, std::string hostId,
                               std::function<void(const std::string& uri)> open) {
  auto texts = context.l10n.l10n();
  WebHomePageParams params;
  params.hostId = std::move(hostId);
  params.remembersLanding = true;
  params.trailingActions = {Gtk::make_managed<WebAddressSyncButton>(context.container, *texts, context.theme)};
  // The page lives in the sheet: the sheet closes first, then the caller
  // shows the address.
  auto page = std::make_shared<WeakRef<WebHomePage>>();
  // The page needs this function before it exists, so the function holds a shared slot that is
  // filled once the page is made. The slot refers to the page weakly, so the page doesn't keep
  // itself alive through its own parameters.
  params.open = [page, open = std::move(open)](const std::string& uri) {
    if (auto* shown = page->get()) UnifiedOverlay::closeRouteOf(*shown, std::nullopt);
    if (open) open(uri);
  };
  auto* view = Gtk::make_managed<WebHomePage>(context.container, texts, context.theme, std::move(params));
  *page = view->weakRef();
  // The page's constructor shows its children but not the page itself.
  view->show();
  OverlayOptions options;
  options.title = std::string(texts->homeBrowseDials());
  options.content = view;
  options.expandContent = true;
  options.fillHeight = true;
  return waitClosed(context.overlay.show(std::move(options))).start();
}

WebAddressSyncButton::WebAddressSyncButton(ProviderContainer& container, const AppLocalizations& texts,
                                           std::function<AppTheme()> theme)
    : container_(container),
      theme_(std::move(theme)),
      onText_(texts.homeWebAddressSyncEnd()),
      offText_(texts.homeWebAddressSyncOff()),
      signedOutText_(texts.homeSignSyncWebAddress()) {
  set_name("web-address-sync");
  set_relief(Gtk::RELIEF_NONE);
  // A click on the switch leaves the focus where it was, for example in the address field.
  set_focus_on_click(false);
  add(glyph_);
  glyph_.show();
  // The button's face depends on both the account and the preference, so a change in either
  // redraws all of it.
  watches_.push_back(container_.listen(authUserProvider, [this](const auto&, const auto&) { refresh(); }));
  watches_.push_back(container_.listen(devicePreferencesProvider, [this](const auto&, const auto&) { refresh(); }));
  refresh();
}

WebAddressSyncButton::~WebAddressSyncButton() = default;

// While signed out the button is faded, disabled and explains that signing in is needed, but its
// icon still shows the stored setting.
void WebAddressSyncButton::refresh() {
  const auto* user = container_.read(authUserProvider).valueOrNull();
  const bool signedIn = user != nullptr && user->has_value();
  on_ = container_.read(devicePreferencesProvider)->webAddressSyncEnabled;
  tooltip_ = !signedIn ? signedOutText_ : on_ ? onText_ : offText_;
  setIconGlyph(glyph_, on_ ? KitIcon::sync : KitIcon::syncDisabled);
  const ColorScheme& scheme = theme_().colorScheme;
  setLabelAttributes(glyph_, KitTextStyle{std::string(kitIconFontFamily), kSyncIconSize, 400, 1},
                     signedIn ? scheme.onSurfaceVariant : withOpacity(scheme.onSurface, 0.38));
  set_tooltip_text(tooltip_);
  // The button has only an icon, so the tooltip text also serves as its accessible name.
  get_accessible()->set_name(tooltip_);
  set_sensitive(signedIn);
}

// Asks for the opposite of the state last shown and leaves `on_` alone; the icon changes when the
// preference does, through refresh(). The Ref comes from the container, so the write doesn't
// depend on the button staying open.
void WebAddressSyncButton::on_clicked() {
  spawn(setWebAddressSyncEnabled(homeRef(container_), !on_), "web address sync switch");
}

}  // namespace vessa::ui

/*
 * Lays folder chips above the composer, or a dock file's bar in their place, and carries out what
 * a tap or a long press on a chip asks for. Changes of the device preferences, the dock, the
 * projects or the pins end in refresh, which gathers facts, has planPinnedPathsRow turn them into
 * a plan and shows that plan. By default a tap changes the dock and a confirmed long press the pin
 * store, and the row follows through its listeners. The folders button reads the same preference
 * and dock state, and writes the preference.
 */
#include "ui/composer/pinned_paths_row.h"

#include <gtkmm/adjustment.h>

#include "core/async/task.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/running_dot_painter.h"
#include "state/files/file_dock.h"
#include "state/files/pinned_paths_provider.h"
#include "state/files/pinned_paths_store.h"
#include "state/kit/kit_paint.h"
#include "state/kit/overlays/overlay_actions.h"
#include "state/projects/projects_provider.h"
#include "state/settings/device_preferences.h"
#include "ui/files/file_dock_content.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/icon_glyph.h"

namespace vessa::ui {
namespace {

// With the divider's 1 px line and its 6 px margins above and below, the row asks for at least 18
// + 13 = 31 px while it shows chips and 32 + 13 = 45 px while it shows a bar.
constexpr int kStripHeight = 18;
constexpr int kBarSlotHeight = 32;
constexpr int kChipMaxWidth = 200;
constexpr double kIconSize = 14;
constexpr double kLabelSize = 12;
constexpr double kDot = 5;
constexpr double kDotOverlap = 3;
constexpr int kFoldersButton = 28;
constexpr double kFoldersIcon = 20;

// Waits for the question to close and unpins only on the confirming answer; a question closed
// without a value changes nothing. `unpin` captures the row's bare pointer, so `row` has to be
// tested after the wait and before the call: the row may have gone while the question was open.
Task<void> unpinWhenConfirmed(Future<std::optional<std::string>> closed, WeakRef<PinnedPathsRow> row,
                              std::function<void()> unpin) {
  const auto value = co_await std::move(closed);
  if (!value || *value != overlayConfirmed || !row) co_return;
  unpin();
}

}  // namespace

FolderChip::FolderChip(FolderChipFace face, std::function<void()> onTap, std::function<void()> onLongPress,
                       std::function<AppTheme()> theme)
    : face_(std::move(face)),
      onTap_(std::move(onTap)),
      onLongPress_(std::move(onLongPress)),
      theme_(std::move(theme)),
      content_(Gtk::ORIENTATION_HORIZONTAL, 4) {
  const auto current = theme_();
  const auto& colors = current.colorScheme;
  // Dimming touches the icon alone: it drops to 0.6 opacity, while the label has 0.45 whether the
  // face is dim or not. A presented chip takes the primary colour for both and ignores `dim`.
  const Argb iconColour = face_.presented ? colors.primary
                                          : withOpacity(colors.onSurfaceVariant, face_.dim ? 0.6 : 1.0);
  const Argb labelColour = face_.presented ? colors.primary : withOpacity(colors.onSurface, 0.45);
  setIconGlyph(icon_, face_.icon);
  setLabelAttributes(icon_, KitTextStyle{.family = std::string(kitIconFontFamily), .size = kIconSize}, iconColour);
  label_.set_text(face_.label);
  label_.set_single_line_mode(true);
  label_.set_ellipsize(Pango::ELLIPSIZE_END);
  setLabelAttributes(label_, {.family = current.fontFamily, .size = kLabelSize}, labelColour);
  content_.pack_start(icon_, Gtk::PACK_SHRINK);
  content_.pack_start(label_, Gtk::PACK_SHRINK);
  content_.set_margin_start(6);
  content_.set_margin_end(6);
  add(content_);
  set_name(face_.key);
  set_tooltip_text(face_.tooltip);
  // Keeps Gtk::EventBox::on_draw from painting the style's background over the tint that on_draw
  // has filled in before it.
  set_app_paintable(true);
  set_size_request(-1, kStripHeight);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
  get_accessible()->set_name(face_.label);
  press_ = Gtk::GestureLongPress::create(*this);
  // Ahead of the chip's own release handler, which takes the release: else
  // the gesture never hears it and every click ends in a long press.
  press_->set_propagation_phase(Gtk::PHASE_CAPTURE);
  press_->signal_pressed().connect([this](double, double) {
    // Remembered until the release that ends this press, which on_button_release_event must then
    // not take for a tap.
    pressedLong_ = true;
    longPress();
  });
  show_all_children();
}

void FolderChip::activate() {
  if (onTap_) onTap_();
}

void FolderChip::longPress() {
  if (onLongPress_) onLongPress_();
}

bool FolderChip::on_button_release_event(GdkEventButton* event) {
  // Other buttons are left to the handlers further up.
  if (event->button != 1) return false;
  // A press held long enough asked its own question.
  if (std::exchange(pressedLong_, false)) return true;
  activate();
  return true;
}

bool FolderChip::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto current = theme_();
  const Argb background = current.colorScheme.surface;
  if (face_.presented) {
    const KitRect area{0, 0, static_cast<double>(get_allocated_width()), static_cast<double>(get_allocated_height())};
    roundedRectangle(cr->cobj(), area, area.height / 2);
    setSourceArgb(cr->cobj(), current.colorScheme.primary, 0.12);
    cr->fill();
  }
  // The icon and label are drawn between the two decorations: above the tint, which would
  // otherwise wash over them, and below the dot, which has to cover the icon's corner.
  const bool drawn = Gtk::EventBox::on_draw(cr);
  if (face_.live) {
    const auto icon = icon_.get_allocation();
    const auto origin = get_allocation();
    // The dot reaches 3 px into the icon's lower right corner.
    const double right = icon.get_x() - origin.get_x() + icon.get_width();
    const double bottom = icon.get_y() - origin.get_y() + icon.get_height();
    paintRunningDot(cr->cobj(), right - kDotOverlap + kDot / 2, bottom - kDotOverlap + kDot / 2, kDot,
                    current.statusColors.success, background);
  }
  return drawn;
}

PinnedPathsRow::PinnedPathsRow(ProviderContainer& container, std::string projectId,
                               std::optional<std::string> sessionKind, std::optional<std::string> sessionId,
                               PinnedPathsRowActions actions, std::function<AppTheme()> theme, L10nContext l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      projectId_(std::move(projectId)),
      sessionKind_(std::move(sessionKind)),
      sessionId_(std::move(sessionId)),
      actions_(std::move(actions)),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      chipsBox_(Gtk::ORIENTATION_HORIZONTAL, 4),
      barSlot_(Gtk::ORIENTATION_VERTICAL) {
  set_name("pinned-paths-row");
  chipsBox_.set_halign(Gtk::ALIGN_CENTER);
  strip_.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_NEVER);
  strip_.set_size_request(-1, kStripHeight);
  strip_.add(chipsBox_);
  // The adjustment's changed signal tells of new bounds or a new page size, not of a new value. So
  // the strip jumps to its end when chips or width change, a user's own scrolling is left alone,
  // and setting the value in keepEndInView does not call it again.
  strip_.get_hadjustment()->signal_changed().connect([this] { keepEndInView(); });
  barSlot_.set_size_request(-1, kBarSlotHeight);
  divider_.set_name("pinned-paths-divider");
  divider_.set_size_request(-1, 1);
  divider_.set_margin_top(6);
  divider_.set_margin_bottom(6);
  divider_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
    cr->rectangle(0, 0, divider_.get_allocated_width(), divider_.get_allocated_height());
    setSourceArgb(cr->cobj(), theme_().colorScheme.onSurface, 0.08);
    cr->fill();
    return true;
  });
  pack_start(strip_, Gtk::PACK_SHRINK);
  pack_start(barSlot_, Gtk::PACK_SHRINK);
  pack_start(divider_, Gtk::PACK_SHRINK);
  strip_.show_all();
  barSlot_.show();
  divider_.show();
  // Set only after the show calls above: show_all does nothing on a widget that already has this
  // flag, and chipsBox_ would stay hidden inside the strip. From here on refresh alone decides
  // which parts are visible.
  strip_.set_no_show_all(true);
  barSlot_.set_no_show_all(true);
  divider_.set_no_show_all(true);
  set_no_show_all(true);
  auto refreshed = [this](const auto&, const auto&) { refresh(); };
  watched_.push_back(container_.listen(devicePreferencesProvider, refreshed));
  watched_.push_back(container_.listen(fileDockProvider, refreshed));
  watched_.push_back(container_.listen(projectsProvider, refreshed));
  refresh();
}

// Following no slot makes showDockBar take the bar out of barSlot_ while the box still exists.
PinnedPathsRow::~PinnedPathsRow() {
  // The bar is its preview's: it outlives this row.
  followDockBarSlot(nullptr);
}

// The old slot's listener goes before the slot is replaced, so a slot no longer followed cannot
// change the row. showDockBar is called at once because the new slot may already hold a bar, for
// which no change would be announced.
void PinnedPathsRow::followDockBarSlot(std::shared_ptr<FileDockBarSlot> slot) {
  if (slot == dockBarSlot_) return;
  dockBarChanged_.remove();
  dockBarSlot_ = std::move(slot);
  if (dockBarSlot_) dockBarChanged_ = dockBarSlot_->addListener([this] { showDockBar(); });
  showDockBar();
}

void PinnedPathsRow::showDockBar() {
  const std::shared_ptr<void> next = dockBarSlot_ ? dockBarSlot_->view() : nullptr;
  if (next == dockBar_) return;
  // dockBar_ still holds the old bar here, so the pointer stays valid until the bar has left the
  // box; replacing dockBar_ first could free it too early. The cast from void requires that the
  // view was stored as a Gtk::Widget pointer, not as one to a derived class.
  releaseBar(barSlot_, static_cast<Gtk::Widget*>(dockBar_.get()));
  dockBar_ = next;
  if (auto* bar = dockBarSlot_ ? publishedBar(*dockBarSlot_) : nullptr) adoptBar(barSlot_, *bar);
}

void PinnedPathsRow::setPins(std::vector<PinnedPathChipSource> pins) {
  // An equal list ends here, so a provider that reports the same pins again causes no refresh.
  if (pins == pins_) return;
  pins_ = std::move(pins);
  refresh();
}

// Each call adds a subscription to watched_, where it stays as long as the row does.
void PinnedPathsRow::followPins() {
  const PinnedPathsQuery query{projectId_, sessionKind_, sessionId_};
  watched_.push_back(container_.listen(
      pinnedPathsProvider(query),
      [this](const auto&, const auto& next) {
        setPins(pinnedPathChipSources(*next));
      },
      true));
}

void PinnedPathsRow::openPin(const PinnedPathChipSource& pin) {
  // A caller's own action replaces the dock entirely and runs even while the project is unknown.
  if (actions_.openPin) {
    actions_.openPin(pin);
    return;
  }
  if (!project_) return;
  const PinOrigin origin{pin.id, projectId_};
  const FilePinContext context{projectId_, sessionKind_, sessionId_};
  // A pin already in the dock shows as it was; one that opens anew is first
  // looked for where it moved, when it knows its file's identity.
  if (!pin.device || !pin.inode || container_.read(fileDockProvider)->find(origin) != nullptr) {
    togglePin(container_, pin, origin, context);
    return;
  }
  spawn(locateThenToggle(container_, pin, origin, context, project_->path), "open a pinned path");
}

// Builds the dock's request from its arguments alone. Being static, it can also be called by
// locateThenToggle once the row is gone.
void PinnedPathsRow::togglePin(ProviderContainer& container, const PinnedPathChipSource& pin, const PinOrigin& origin,
                               const FilePinContext& context) {
  PinnedPath pinned;
  pinned.id = pin.id;
  pinned.projectId = origin.projectId;
  pinned.hostId = pin.hostId;
  pinned.scope = pin.sessionScoped ? PinScope::session : PinScope::project;
  pinned.path = pin.path;
  pinned.dev = pin.device;
  pinned.ino = pin.inode;
  pinned.isDir = pin.isDir;
  FileDockRequest request;
  request.hostId = pin.hostId;
  request.pinContext = context;
  request.projectId = origin.projectId;
  request.rootPath = pinRootPath(pin);
  request.seed = pinBrowserSeed(pin);
  request.pinnedPath = std::move(pinned);
  container.read(fileDockProvider.notifier())->toggle(origin, std::move(request));
}

// The pin, origin, context and root are taken by value because the coroutine goes on after its
// caller has returned; references to the row's fields could dangle by then. The container is a
// reference and must outlive the wait.
Task<void> PinnedPathsRow::locateThenToggle(ProviderContainer& container, PinnedPathChipSource pin, PinOrigin origin,
                                            FilePinContext context, std::string projectRoot) {
  auto store = container.read(pinnedPathsStoreProvider.notifier());
  const std::string found = co_await store->locate(pin.id, std::move(projectRoot));
  if (found.empty()) co_return;  // unpinned meanwhile
  // Replaced before the toggle, since the root path and the browser's seed are both worked out
  // from the pin: one saved as old/a.txt and found at new/a.txt opens at new/a.txt.
  pin.path = found;
  togglePin(container, pin, origin, context);
}

void PinnedPathsRow::unpin(const PinnedPathChipSource& pin) {
  if (actions_.unpin) {
    actions_.unpin(pin);
    return;
  }
  spawn(container_.read(pinnedPathsStoreProvider.notifier())->unpin(pin.id), "unpin a pinned path");
}

void PinnedPathsRow::refresh() {
  const auto dock = container_.read(fileDockProvider);
  const auto* presented = dock->presentedInstance();
  PinnedPathsRowFacts facts;
  facts.projectId = projectId_;
  facts.foldersExpanded = container_.read(devicePreferencesProvider)->composerFoldersExpanded;
  facts.dockStacked = presented && presented->geometry == FileDockGeometry::stack;
  // Looked up afresh each time, so a project that was removed, or a list with no value yet, leaves
  // none. openRoot then does nothing, nor does openPin without an action of the caller's.
  project_.reset();
  if (const auto* projects = container_.read(projectsProvider).valueOrNull()) {
    for (const auto& project : *projects) {
      if (project.id == projectId_) project_ = project;
    }
  }
  facts.project = project_;
  facts.pins = pins_;
  if (dock->presented) facts.presentedOrigin = dock->presented->text();
  for (const auto& instance : dock->instances) facts.liveOrigins.insert(instance.origin.text());

  auto plan = planPinnedPathsRow(facts);
  // refresh runs on any change of the dock or the preferences, many of which leave the plan as it
  // was. Keeping the chips then also keeps a press under way on one of them. The count is compared
  // too, so that a plan without its chips built does not pass for shown.
  const bool same = plan == plan_ && chips_.size() == plan.chips.size();
  plan_ = std::move(plan);
  if (!same) {
    // The chips are managed, so the box's removal deletes them; the pointers in chips_ are dead
    // from then until the clear below.
    for (auto* chip : chips_) chipsBox_.remove(*chip);
    chips_.clear();
    for (const auto& face : plan_.chips) {
      FolderChip* chip = nullptr;
      // A face without a pin id is the project's root: its tap opens the root, and having no long
      // press action it never asks to unpin.
      if (face.pinId.empty()) {
        chip = Gtk::make_managed<FolderChip>(face, [this] { openRoot(); }, nullptr, theme_);
      } else {
        const auto pin = std::find_if(pins_.begin(), pins_.end(), [&](const auto& each) { return each.id == face.pinId; });
        // The callbacks hold their own copy, because setPins replaces pins_ while the old chips
        // still exist.
        const PinnedPathChipSource source = *pin;
        chip = Gtk::make_managed<FolderChip>(
            face, [this, source] { openPin(source); },
            [this, source] { confirmUnpin(source); }, theme_);
      }
      chipsBox_.pack_start(*chip, Gtk::PACK_SHRINK);
      chip->set_size_request(-1, kStripHeight);
      chip->show();
      chips_.push_back(chip);
      // Wide labels are cut at the chip's most.
      int minimum = 0, natural = 0;
      chip->get_preferred_width(minimum, natural);
      if (natural > kChipMaxWidth) chip->set_size_request(kChipMaxWidth, kStripHeight);
    }
  }
  // dockStacked is true only with a presented instance, so the pointer is not null where it is
  // followed. In every other case the row lets go of the bar it held.
  followDockBarSlot(facts.dockStacked ? presented->barSlot : nullptr);
  // At most one of strip and bar slot shows. The divider goes with either, and with neither the
  // whole row hides and takes no space.
  strip_.set_visible(plan_.shows == PinnedPathsRowShows::chips);
  barSlot_.set_visible(plan_.shows == PinnedPathsRowShows::dockBar);
  divider_.set_visible(plan_.shows != PinnedPathsRowShows::nothing);
  set_visible(plan_.shows != PinnedPathsRowShows::nothing);
}

void PinnedPathsRow::keepEndInView() {
  // Chips wider than the composer show their last ones first.
  auto adjustment = strip_.get_hadjustment();
  // Chips 620 px wide in a 400 px strip scroll to 220; when they all fit, upper equals the page
  // size and the value is 0.
  adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
}

void PinnedPathsRow::openRoot() {
  if (!project_) return;
  auto dock = container_.read(fileDockProvider.notifier());
  const auto state = container_.read(fileDockProvider);
  const FileDockOrigin origin = RootOrigin{projectId_};
  // A second tap on the root puts it away. The geometry counts as well: a root presented in
  // another geometry is not parked but presented again, stacked.
  if (const auto* presented = state->presentedInstance();
      presented && presented->origin == origin && presented->geometry == FileDockGeometry::stack) {
    dock->parkPresented();
    return;
  }
  FileDockRequest request;
  request.geometry = FileDockGeometry::stack;
  request.hostId = project_->hostId;
  request.pinContext = FilePinContext{projectId_, sessionKind_, sessionId_};
  request.projectId = projectId_;
  request.rootPath = project_->path;
  dock->present(origin, std::move(request));
}

void PinnedPathsRow::confirmUnpin(const PinnedPathChipSource& pin) {
  auto* overlay = overlayAbove(*this);
  // With no overlay to ask in, nothing is asked and the pin stays.
  if (!overlay) return;
  const auto texts = l10n_.l10n();
  OverlayOptions options;
  options.title = texts->chatUnpin2(pinBasename(pin.path));
  options.description = pin.path;
  options.asDialog = true;
  options.actions = UnifiedOverlay::confirmActions(*texts, overlay->theme(), std::string(texts->chatUnpin()),
                                                   std::nullopt, true);
  // The closure has its own copy of the pin, as the question stays open after this method returns,
  // and the weak reference guards its use of the row.
  spawn(unpinWhenConfirmed(overlay->show(std::move(options)), weak_.weakRef(),
                           [this, pin] { unpin(pin); }),
        "unpin a pinned path");
}

ComposerFoldersButton::ComposerFoldersButton(ProviderContainer& container, std::function<AppTheme()> theme,
                                             L10nContext l10n)
    : container_(container), theme_(std::move(theme)), l10n_(std::move(l10n)) {
  set_name("composer-folders-toggle");
  set_relief(Gtk::RELIEF_NONE);
  set_can_focus(false);
  set_focus_on_click(false);
  set_size_request(kFoldersButton, kFoldersButton);
  icon_.set_size_request(kFoldersButton, kFoldersButton);
  add(icon_);
  icon_.show();
  auto refreshed = [this](const auto&, const auto&) { refresh(); };
  watched_.push_back(container_.listen(devicePreferencesProvider, refreshed));
  watched_.push_back(container_.listen(fileDockProvider, refreshed));
  refresh();
}

// Uses the same stacked test as the row, so the button locks exactly when the row gives its place
// to a file's bar. The lock wins for the colour and the tooltip, while the icon goes on showing
// the stored preference.
void ComposerFoldersButton::refresh() {
  const auto* presented = container_.read(fileDockProvider)->presentedInstance();
  locked_ = presented && presented->geometry == FileDockGeometry::stack;
  expanded_ = container_.read(devicePreferencesProvider)->composerFoldersExpanded;
  const auto current = theme_();
  const auto& colors = current.colorScheme;
  const auto texts = l10n_.l10n();
  const Argb colour = locked_ ? withOpacity(colors.onSurface, 0.35) : withOpacity(colors.onSurfaceVariant, 0.78);
  setIconGlyph(icon_, expanded_ ? KitIcon::folderOpen : KitIcon::folder);
  setLabelAttributes(icon_, KitTextStyle{.family = std::string(kitIconFontFamily), .size = kFoldersIcon}, colour);
  set_sensitive(!locked_);
  const std::string_view tooltip = locked_     ? texts->composerFoldersLockedByPanel()
                                   : expanded_ ? texts->composerHideProjectFolders()
                                               : texts->composerShowProjectFolders();
  set_tooltip_text(std::string(tooltip));
  get_accessible()->set_name(std::string(tooltip));
}

void ComposerFoldersButton::on_clicked() {
  // Insensitivity stops pointer clicks; this also stops a click signal emitted from code.
  if (locked_) return;
  // The future is passed as a parameter, which the coroutine keeps in its frame. A capture would
  // live in the temporary lambda and be gone once this statement ends. expanded_ is not flipped
  // here: refresh sets it when the preference changes.
  spawn([](Future<void> written) -> Task<void> { co_await written; }(
            container_.read(devicePreferencesProvider.notifier())->setComposerFoldersExpanded(!expanded_)),
        "show or hide the project folders");
}

}  // namespace vessa::ui

/*
 * Lays a large image preview over a composer's content area, driven by the shared state behind
 * composerImagePreviewProvider. The host listens to that state and builds, updates or drops one
 * panel, depending on whether the preview's owner is its own key. The panel holds one page or a
 * gallery of them, and each page decodes kept bytes or watches the host's file. Pages report phase
 * changes through onPhaseChanged, and the panel turns the current page's phase into a spinner, an
 * error block or neither. Collapsing and swiping change nothing in the host directly: they go to
 * the provider's notifier.
 */
#include "ui/composer/attachments/composer_image_preview_host.h"

#include <glibmm/main.h>
#include <gtkmm/eventbox.h>

#include <numbers>
#include <utility>

#include "core/base/errors.h"
#include "l10n/gen/app_localizations.h"
#include "state/chat/agent_images.h"
#include "state/chat_bubbles/bubble_attachments_model.h"
#include "state/kit/kit_paint.h"
#include "ui/files/swipeable_image_gallery.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/kit_input/activation_keys.h"
#include "ui/kit/icon_glyph.h"

namespace vessa::ui {
namespace {

constexpr double kPanelRadius = 16;
constexpr int kPanelInset = 8;
constexpr int kCollapseSize = 40;
constexpr int kCollapseInset = 12;
constexpr double kCollapseIconSize = 20;
constexpr double kBrokenIconSize = 28;
constexpr double kSpinnerSize = 22;
constexpr int kSpinnerPeriodMs = 1200;
constexpr double kMinScale = 1;
// Marks the page on show: pageOf gives it at build time and the panel's follow moves it when the
// shown page changes.
constexpr char kCurrentImageName[] = "composer-image-preview-image";

}  // namespace

ComposerImagePreviewPage::ComposerImagePreviewPage(ProviderContainer& container, const AppLocalizations& texts,
                                                   std::function<AppTheme()> theme, std::string hostId,
                                                   std::string path, AttachmentBytes bytes, double maxScale)
    : PanZoomImage(std::move(theme), kMinScale, maxScale),
      container_(container),
      texts_(texts),
      hostId_(std::move(hostId)),
      path_(std::move(path)) {
  set_hexpand(true);
  set_vexpand(true);
  // Kept bytes win over the host: the page then has no subscription and fromHost_ stays false,
  // which makes retry a no-op. The bytes are copied because the decode outlives this call.
  if (bytes) {
    decode(std::string(bytes->begin(), bytes->end()));
    return;
  }
  fromHost_ = true;
  watching_ = container_.listen(
      agentImageProvider(HostImageKey{hostId_, path_}),
      [this](const auto&, const AsyncValue<AgentImageBytes>& image) {
        // The error is tested first, so a value that carries both an error and an earlier image
        // counts as failed. A loaded image does not set the phase here; decode does that once the
        // picture is ready.
        if (image.hasError()) {
          setPhase(Phase::failed, agentImageErrorText(texts_, image.error()));
        } else if (const auto* loaded = image.valueOrNull()) {
          decode(loaded->imageBytes);
        } else {
          setPhase(Phase::loading);
        }
      },
      true);
}

ComposerImagePreviewPage::~ComposerImagePreviewPage() = default;

void ComposerImagePreviewPage::decode(std::string bytes) {
  // The lambda captures nothing and takes its state as parameters, which are stored in the
  // coroutine frame. Captures would dangle after the first suspension, because the lambda object
  // is a temporary.
  spawn(
      [](WeakRef<ComposerImagePreviewPage> page, std::string bytes) -> Task<void> {
        auto decoded = co_await decodeAttachmentImage(std::move(bytes), false);
        // The page may have been destroyed while the decode was suspended, so it is looked up
        // again only after the await.
        auto* self = page.get();
        if (self == nullptr) co_return;
        // Undecodable bytes show the broken-image glyph in the middle.
        if (decoded) {
          self->setImage(std::move(decoded));
        } else {
          self->setBroken();
        }
        // Undecodable bytes also end in shown, so failed is left to host reads, the one case where
        // the panel offers a retry.
        self->setPhase(Phase::shown);
      }(weak_.weakRef(), std::move(bytes)),
      "decode a composer preview image");
}

void ComposerImagePreviewPage::retry() {
  if (!fromHost_) return;
  // The spinner shows at once, however soon the read fails again.
  setPhase(Phase::loading);
  // The key must equal the one the constructor listens with; the new result then arrives through
  // that listener.
  container_.invalidate(agentImageProvider(HostImageKey{hostId_, path_}));
}

void ComposerImagePreviewPage::setPhase(Phase phase, std::string errorText) {
  // The text is compared too, so a second failure with a different message still notifies, while a
  // repeat of the same one does not. Leaving errorText out clears the old message. The callback
  // may still be unset while the page is being constructed.
  if (phase == phase_ && errorText == errorText_) return;
  phase_ = phase;
  errorText_ = std::move(errorText);
  if (onPhaseChanged) onPhaseChanged();
}

// A round button that paints itself and reacts to the release of the primary button or to an
// activation key.
class ComposerImagePreviewPanel::CollapseButton : public Gtk::EventBox {
 public:
  CollapseButton(std::function<AppTheme()> theme, std::function<void()> onTap)
      : theme_(std::move(theme)), onTap_(std::move(onTap)) {
    set_visible_window(false);
    set_app_paintable(true);
    set_can_focus(true);
    set_size_request(kCollapseSize, kCollapseSize);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK);
    get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const auto theme = theme_();
    // With a size of 40 the centre and the radius are both 20, so the circle touches all four
    // edges. An icon measuring 20 wide starts at 20 - 10 = 10.
    const double centre = kCollapseSize / 2.0;
    cr->arc(centre, centre, centre, 0, 2 * std::numbers::pi);
    setSourceArgb(cr->cobj(), theme.colorScheme.scrim, 0.58);
    cr->fill();
    const auto icon = KitText::icon(cr->cobj(), KitIcon::expandMore, kCollapseIconSize);
    icon.paint(cr->cobj(), centre - icon.width() / 2, centre - icon.height() / 2, 0xFFFFFFFF);
    return true;
  }
  // Claiming the primary press keeps it from travelling on to the parent widgets; other buttons
  // pass through.
  bool on_button_press_event(GdkEventButton* event) override { return event->button == GDK_BUTTON_PRIMARY; }
  bool on_button_release_event(GdkEventButton* event) override {
    if (event->button != GDK_BUTTON_PRIMARY) return false;
    // The tap closes the preview, and this button with it.
    auto tap = onTap_;
    tap();
    return true;
  }
  bool on_key_press_event(GdkEventKey* event) override {
    if (!isActivationKey(event->keyval)) return Gtk::EventBox::on_key_press_event(event);
    // Called through a local copy, so the callable stays alive even if the tap ends up destroying
    // this button and onTap_.
    auto tap = onTap_;
    tap();
    return true;
  }

 private:
  std::function<AppTheme()> theme_;
  std::function<void()> onTap_;
};

ComposerImagePreviewPanel::ComposerImagePreviewPanel(ProviderContainer& container,
                                                     std::shared_ptr<const AppLocalizations> texts,
                                                     std::function<AppTheme()> theme,
                                                     const ComposerImagePreview& preview)
    : container_(container),
      texts_(std::move(texts)),
      theme_(std::move(theme)),
      preview_(preview),
      layout_(composerImagePreviewLayout(preview)),
      failure_(Gtk::ORIENTATION_VERTICAL, 8) {
  set_name("composer-image-preview");
  set_app_paintable(true);
  set_hexpand(true);
  set_vexpand(true);
  const AppTheme shown = theme_();
  frame_.set_margin_start(kPanelInset);
  frame_.set_margin_end(kPanelInset);
  frame_.set_margin_top(kPanelInset);
  frame_.set_margin_bottom(kPanelInset);
  if (layout_.gallery) {
    SwipeableImageGalleryInputs inputs;
    inputs.pageCount = layout_.pages.size();
    inputs.initialPage = layout_.index;
    inputs.minScale = kMinScale;
    inputs.maxScale = layout_.maxScale;
    // Indexes are resolved against layout_ at call time. That holds after follow replaces layout_,
    // because the host calls follow only when the page list is unchanged.
    inputs.pageBuilder = [this](std::size_t index) -> PanZoomImage* {
      return pageOf(layout_.pages[index], index == layout_.index);
    };
    // A swipe is written to the shared state by path, not index. The status is refreshed as well,
    // since the new page may be in a different phase from the one just left.
    inputs.onPageChanged = [this](std::size_t index) {
      container_.read(composerImagePreviewProvider.notifier())->showPath(layout_.pages[index]);
      showStatus();
    };
    gallery_ = Gtk::make_managed<SwipeableImageGallery>(std::move(inputs));
    frame_.pack_start(*gallery_, Gtk::PACK_EXPAND_WIDGET);
  } else {
    single_ = pageOf(preview_.path, true);
    frame_.pack_start(*single_, Gtk::PACK_EXPAND_WIDGET);
  }
  add(frame_);

  setIconGlyph(brokenIcon_, KitIcon::brokenImage);
  setLabelAttributes(brokenIcon_, KitTextStyle{std::string(kitIconFontFamily), kBrokenIconSize, 400, 0},
                     shown.colorScheme.onSurfaceVariant);
  error_.set_use_markup(false);
  error_.set_justify(Gtk::JUSTIFY_CENTER);
  error_.set_line_wrap(true);
  // GTK honours the line limit only on a label that both wraps and ellipsizes, so the three
  // settings belong together.
  error_.set_lines(3);
  error_.set_ellipsize(Pango::ELLIPSIZE_END);
  error_.set_margin_start(24);
  error_.set_margin_end(24);
  setLabelAttributes(error_, KitTextStyle{shown.fontFamily, 12, 400, 0}, shown.colorScheme.onSurfaceVariant);
  retry_.set_label(std::string(texts_->commonRetry()));
  retry_.set_relief(Gtk::RELIEF_NONE);
  retry_.set_halign(Gtk::ALIGN_CENTER);
  // The page is looked up at click time, so after a swipe the retry goes to the page now on show.
  retry_.signal_clicked().connect([this] {
    if (auto* page = currentPage()) page->retry();
  });
  failure_.pack_start(brokenIcon_, Gtk::PACK_SHRINK);
  failure_.pack_start(error_, Gtk::PACK_SHRINK);
  failure_.pack_start(retry_, Gtk::PACK_SHRINK);
  failure_.set_halign(Gtk::ALIGN_CENTER);
  failure_.set_valign(Gtk::ALIGN_CENTER);
  // Keeps show_all from revealing the error block, whose visibility belongs to showStatus. Its
  // children are skipped along with it and are therefore shown one by one below.
  failure_.set_no_show_all(true);
  add_overlay(failure_);

  collapse_ = Gtk::make_managed<CollapseButton>(theme_, [this] {
    container_.read(composerImagePreviewProvider.notifier())->clear();
  });
  collapse_->set_name("composer-image-preview-collapse");
  collapse_->set_tooltip_text(std::string(texts_->chatCollapsePreview()));
  collapse_->get_accessible()->set_name(std::string(texts_->chatCollapsePreview()));
  collapse_->set_halign(Gtk::ALIGN_END);
  collapse_->set_valign(Gtk::ALIGN_END);
  collapse_->set_margin_end(kCollapseInset);
  collapse_->set_margin_bottom(kCollapseInset);
  add_overlay(*collapse_);
  show_all();
  brokenIcon_.show();
  error_.show();
  retry_.show();
  // Catches up with phases that pages reached during construction, before their callback was set
  // or before currentPage could find them.
  showStatus();
}

ComposerImagePreviewPanel::~ComposerImagePreviewPanel() {
  // The callbacks capture this panel, and the pages are torn down after this body has run.
  // Clearing them stops a late phase change from reaching a half-destroyed panel.
  for (auto* page : pages_) page->onPhaseChanged = nullptr;
}

// Builds a managed page, owned by the widget tree; pages_ keeps plain pointers. Without kept bytes
// for the path, the page reads the host's file itself.
ComposerImagePreviewPage* ComposerImagePreviewPanel::pageOf(const std::string& path, bool current) {
  auto* page = Gtk::make_managed<ComposerImagePreviewPage>(container_, *texts_, theme_, preview_.hostId, path,
                                                           composerPreviewPageBytes(preview_, path),
                                                           layout_.maxScale);
  if (current) page->set_name(kCurrentImageName);
  page->onPhaseChanged = [this, page] {
    // Other gallery pages may load or fail unseen; only the current one affects the status.
    if (page == currentPage()) showStatus();
  };
  pages_.push_back(page);
  return page;
}

bool ComposerImagePreviewPanel::shows(const ComposerImagePreview& preview) const {
  // The shown path and index are left out on purpose of the comparison: moving from page 0 to page
  // 2 of the same list keeps the panel, while an added image changes the list and makes the host
  // build a new one.
  return preview.owner == preview_.owner && preview.hostId == preview_.hostId &&
         composerImagePreviewLayout(preview).pages == layout_.pages;
}

// Expects that shows returned true for this preview, since no pages are rebuilt here.
void ComposerImagePreviewPanel::follow(const ComposerImagePreview& preview) {
  preview_ = preview;
  layout_ = composerImagePreviewLayout(preview);
  if (gallery_) gallery_->showPage(layout_.index);
  for (auto* page : pages_) page->set_name(page == currentPage() ? kCurrentImageName : "");
  showStatus();
}

ComposerImagePreviewPage* ComposerImagePreviewPanel::currentPage() const {
  if (single_) return single_;
  // The cast holds because the gallery's pages come from pageBuilder, which returns what pageOf
  // made. The result is null while the panel is still building its gallery.
  return gallery_ ? static_cast<ComposerImagePreviewPage*>(gallery_->currentPage()) : nullptr;
}

Gtk::Widget& ComposerImagePreviewPanel::collapseButton() { return *collapse_; }

bool ComposerImagePreviewPanel::spinnerShown() const { return spinner_ != nullptr; }

void ComposerImagePreviewPanel::showStatus() {
  auto* page = currentPage();
  // No current page counts as shown, which leaves both the error block and the spinner off.
  const auto phase = page ? page->phase() : ComposerImagePreviewPage::Phase::shown;
  const bool failed = phase == ComposerImagePreviewPage::Phase::failed;
  if (failed) error_.set_text(page->errorText());
  failure_.set_visible(failed);
  setCentredSpinner(*this, spinner_, phase == ComposerImagePreviewPage::Phase::loading, theme_, kSpinnerSize,
                    std::nullopt, kSpinnerPeriodMs);
  // The collapse button stays above whatever the status lays over.
  if (collapse_ != nullptr) reorder_overlay(*collapse_, -1);
}

bool ComposerImagePreviewPanel::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const KitRect bounds{0, 0, double(get_allocated_width()), double(get_allocated_height())};
  roundedRectangle(cr->cobj(), bounds, kPanelRadius);
  setSourceArgb(cr->cobj(), theme_().colorScheme.surface);
  cr->fill();
  // The base class draws the children, so it must run after the background is filled.
  return Gtk::Overlay::on_draw(cr);
}

ComposerImagePreviewHost::ComposerImagePreviewHost(ProviderContainer& container,
                                                   std::shared_ptr<const AppLocalizations> texts,
                                                   std::function<AppTheme()> theme, std::string ownerKey,
                                                   Gtk::Widget& content)
    : container_(container), texts_(std::move(texts)), theme_(std::move(theme)), owner_(std::move(ownerKey)) {
  content.set_hexpand(true);
  content.set_vexpand(true);
  add(content);
  // Comes last because follow needs owner_ and the overlay's content in place.
  watching_ = container_.listen(
      composerImagePreviewProvider,
      [this](const auto&, const auto& preview) { follow(*preview); }, true);
}

ComposerImagePreviewHost::~ComposerImagePreviewHost() = default;

void ComposerImagePreviewHost::setOwnerKey(std::string ownerKey) {
  if (ownerKey == owner_) return;
  owner_ = std::move(ownerKey);
  // The preview state itself has not changed, so it is applied again by hand: the old owner's
  // panel goes, and a preview already open for the new owner appears.
  follow(*container_.read(composerImagePreviewProvider));
}

void ComposerImagePreviewHost::discard(ComposerImagePreviewPanel* panel) {
  // Its collapse button may be handling the tap that closed it: taken off
  // the overlay (managed, so destroyed) only once that has returned.
  panel->hide();
  // If the host dies before the idle call, the weak reference is empty and the panel pointer is
  // never touched. Container's remove is named explicitly because Gtk::Bin has its own remove
  // without an argument, which hides it.
  Glib::signal_idle().connect_once([weak = weak_.weakRef(), panel] {
    if (auto* self = weak.get()) self->Gtk::Container::remove(*panel);
  });
}

void ComposerImagePreviewHost::follow(const std::optional<ComposerImagePreview>& preview) {
  // For a host with key A, a preview of B schedules the dismissal and drops A's panel; one of A
  // with the same pages updates the panel in place; one of A with other pages replaces it; no
  // preview just drops it.
  const bool own = preview && preview->owner == owner_;
  if (preview && !own) {
    // After the current frame, and only while this area is on screen.
    Glib::signal_idle().connect_once([weak = weak_.weakRef()] {
      auto* self = weak.get();
      if (self == nullptr) return;
      const auto* toplevel = self->get_toplevel();
      // A widget outside any window gets its topmost ancestor, or itself, from get_toplevel, so
      // the result must also be a real toplevel.
      if (toplevel == nullptr || !toplevel->get_is_toplevel()) return;
      // The owner is read when the idle call runs, so a key switched in the meantime is the one
      // that counts.
      self->container_.read(composerImagePreviewProvider.notifier())->dismissOthers(self->owner_);
    });
  }
  if (panel_ != nullptr && own && panel_->shows(*preview)) {
    panel_->follow(*preview);
    return;
  }
  // panel_ is emptied before the old panel is discarded, so panel() does not return one that is
  // only waiting for removal.
  if (panel_ != nullptr) discard(std::exchange(panel_, nullptr));
  if (!own) return;
  panel_ = Gtk::make_managed<ComposerImagePreviewPanel>(container_, texts_, theme_, *preview);
  add_overlay(*panel_);
  panel_->show();
}

}  // namespace vessa::ui

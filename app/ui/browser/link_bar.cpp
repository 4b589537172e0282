/*
 * Builds the two rows of browser controls and runs the task that saves or removes a dial. Both
 * rows own their buttons for their whole life and take new state through setInputs(), which asks
 * the model for a face or a list of actions and passes the results to the buttons. The link bar
 * also rebuilds an inner row, which borrows those buttons, when the title or the set of actions
 * changes; the home actions are packed once. Each row stores its catalogue on its own widget,
 * where the dial toggle can find it from a nearby view.
 */
#include "ui/browser/link_bar.h"

#include <gtkmm/container.h>

#include <exception>
#include <utility>

#include "core/async/async.h"
#include "core/base/log.h"
#include "core/memory/gobject_ptr.h"
#include "l10n/gen/app_localizations.h"
#include "l10n/l10n_context.h"
#include "state/browser/pinned_links.h"
#include "state/kit/kit_icon.h"
#include "state/kit/kit_paint.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/browser/ad_block_toggle_button.h"
#include "ui/browser/browser_tab_strip.h"
#include "ui/browser/host_network_button.h"
#include "ui/browser/page_return_button.h"
#include "ui/browser/star_toggle_button.h"
#include "ui/browser/web_home_page.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/bars/adaptive_bar_row.h"
#include "ui/kit/copy_feedback_button.h"
#include "ui/kit/icon_button.h"

namespace vessa::ui {
namespace {

// Where a bar keeps the catalogue it was built with, for the dial toggles
// started from views that have none of their own (the shell's tab strip).
constexpr const char* kTextsKey = "vessa-browser-bar-texts";

constexpr double kTitleSize = 14;
constexpr double kTrailerSize = 12;

// The widget owns a heap copy of the shared pointer, and GObject calls the deleter when the widget
// is finalized or the key is set again. The catalogue therefore lives at least as long as the bar.
void keepTexts(Gtk::Widget& widget, const std::shared_ptr<const AppLocalizations>& texts) {
  g_object_set_data_full(G_OBJECT(widget.gobj()), kTextsKey, new std::shared_ptr<const AppLocalizations>(texts),
                         [](gpointer held) { delete static_cast<std::shared_ptr<const AppLocalizations>*>(held); });
}

// Null when the widget carries no catalogue. The pointer belongs to the widget, so callers copy
// the shared pointer out instead of keeping this one.
const std::shared_ptr<const AppLocalizations>* keptTexts(GtkWidget* widget) {
  return static_cast<const std::shared_ptr<const AppLocalizations>*>(g_object_get_data(G_OBJECT(widget), kTextsKey));
}

// The catalogue of the nearest bar around `context`, else of one inside it.
std::shared_ptr<const AppLocalizations> textsNear(Gtk::Widget& context) {
  // Ancestors come first, starting with the context itself, so a button inside a bar finds that
  // bar's catalogue without searching downwards.
  for (GtkWidget* at = context.gobj(); at != nullptr; at = gtk_widget_get_parent(at)) {
    if (const auto* texts = keptTexts(at)) return *texts;
  }
  std::vector<GtkWidget*> pending{context.gobj()};
  // Breadth first, so a shallower bar wins over a deeper one. The loop goes by index because the
  // callback appends to the same vector, which may reallocate and would invalidate iterators.
  for (std::size_t next = 0; next < pending.size(); ++next) {
    if (const auto* texts = keptTexts(pending[next])) return *texts;
    if (GTK_IS_CONTAINER(pending[next])) {
      gtk_container_forall(
          GTK_CONTAINER(pending[next]),
          [](GtkWidget* child, gpointer found) { static_cast<std::vector<GtkWidget*>*>(found)->push_back(child); },
          &pending);
    }
  }
  return L10nContext().l10n();
}

// Whether the view that asked is still in a window, without keeping it.
class MountWatch {
 public:
  // A weak reference is registered by its address, which is why the class can be neither copied
  // nor assigned.
  explicit MountWatch(Gtk::Widget& widget) { g_weak_ref_init(&ref_, widget.gobj()); }
  ~MountWatch() { g_weak_ref_clear(&ref_); }
  MountWatch(const MountWatch&) = delete;
  MountWatch& operator=(const MountWatch&) = delete;

  bool mounted() {
    // Taking a strong reference keeps the widget from being finalized between the null test and
    // the toplevel lookup.
    const GObjectPtr<GObject> object(G_OBJECT(g_weak_ref_get(&ref_)));
    if (!object) return false;
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(object.get()));
    // For a detached tree GTK returns its topmost widget, which need not be a window, so the
    // result has to be tested as well.
    return toplevel != nullptr && gtk_widget_is_toplevel(toplevel);
  }

 private:
  GWeakRef ref_;
};

Task<std::optional<std::string>> askTitle(std::function<Task<std::optional<std::string>>()> titleSource) {
  // No source and a failing source end alike, with no title, so the caller has a single case to
  // handle.
  if (!titleSource) co_return std::nullopt;
  std::optional<std::string> title;
  try {
    title = co_await titleSource();
  } catch (const std::exception& error) {
    // The dial is saved without a title rather than not at all.
    logFailure("LinkBar", "page title for a dial", error.what());
    title.reset();
  }
  co_return title;
}

// Everything the task needs after a suspension is passed by value and lives in the coroutine
// frame. The container is the exception: it is a bare pointer and must outlive the task. The view
// is held only through the watch, so it may go away at any await.
Task<void> runToggleStarred(std::shared_ptr<MountWatch> context, ProviderContainer* container,
                            std::shared_ptr<const AppLocalizations> texts, std::string address,
                            std::function<Task<std::optional<std::string>>()> titleSource) {
  // Read, not watched; a list still loading counts as not starred, and the
  // toggle itself goes by the stored rows.
  const bool starred = *container->read(linkStarredProvider(address));
  std::optional<std::string> title;
  // Fetching a title can take time and is pointless for a removal, so an address already starred
  // goes straight to the toggle.
  if (!starred) title = co_await askTitle(std::move(titleSource));
  // A view that left its window while the title was being fetched ends the task here, before
  // anything is stored.
  if (!context->mounted()) co_return;
  auto operations = container->read(browserBarOperationsProvider);
  std::optional<std::string> failure;
  bool nowStarred = false;
  try {
    nowStarred = co_await operations->toggleStarred(std::move(title), address);
  } catch (const std::exception& error) {
    // The text is kept rather than shown at once, so that success and failure both pass the
    // mounted check below.
    failure = error.what();
  }
  // By now the toggle has finished or failed; leaving here drops the message only, not the change.
  if (!context->mounted()) co_return;
  auto slot = container->read(snackBarSlotProvider);
  if (failure) {
    AppSnackBars::showError(*slot, texts->previewCouldnTUpdateDials(*failure));
    co_return;
  }
  // The wording follows what the toggle reports, not the earlier read, which may have come from a
  // list still loading.
  AppSnackBars::showSuccess(*slot, std::string(nowStarred ? texts->previewSavedAsDial() : texts->previewRemovedDials()));
}

void detachFromParent(Gtk::Widget& widget) {
  // Asks the widget for its actual parent, so it works whichever container holds the button and
  // does nothing for one that has none.
  if (auto* parent = widget.get_parent()) parent->remove(widget);
}

// Also the id window checks find it by, whatever the language.
template <class Button>
Button& named(Button& button, const char* name) {
  button.set_name(name);
  setAccessibleId(button, name);
  return button;
}

}  // namespace

Future<void> toggleStarredAddress(Gtk::Widget& context, ProviderContainer& container, std::string address,
                                  std::function<Task<std::optional<std::string>>()> titleSource) {
  // The catalogue is looked up now, while the context is certainly alive, and not after a
  // suspension.
  return toggleStarredAddress(context, container, textsNear(context), std::move(address), std::move(titleSource));
}

Future<void> toggleStarredAddress(Gtk::Widget& context, ProviderContainer& container,
                                  std::shared_ptr<const AppLocalizations> texts, std::string address,
                                  std::function<Task<std::optional<std::string>>()> titleSource) {
  // The reference to the context is used only to build the watch; the running task never holds the
  // widget itself.
  return runToggleStarred(std::make_shared<MountWatch>(context), &container, std::move(texts), std::move(address),
                          std::move(titleSource))
      .start();
}

// All the buttons must exist before the closing setInputs() call, since refreshButtons()
// dereferences several of them and the first row is built from them.
LinkBar::LinkBar(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                 std::function<AppTheme()> theme, LinkBarActions actions)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL),
      container_(container),
      texts_(std::move(texts)),
      theme_(std::move(theme)),
      actions_(std::move(actions)) {
  set_name("browser-link-bar");
  keepTexts(*this, texts_);
  // Wraps a callback so that one left empty makes its button do nothing, where calling an empty
  // std::function would throw. The callback is copied into the handler.
  const auto run = [](const std::function<void()>& action) {
    return [action] {
      if (action) action();
    };
  };
  copy_ = std::make_unique<CopyFeedbackIconButton>(std::string(texts_->previewCopyLink()),
                                                   std::string(texts_->commonCopied()), run(actions_.copy), theme_);
  copy_->setTooltip(std::string(texts_->previewCopyLink()));
  named(*copy_, "browser-copy-link");
  star_ = std::make_unique<StarToggleButton>(container_, texts_, theme_);
  named(*star_, "browser-star");
  home_ = std::make_unique<IconButton>(std::string(texts_->homeBrowseDials()), KitIcon::apps, theme_, run(actions_.home));
  named(*home_, "browser-home");
  strip_ = std::make_unique<BrowserTabsToggleButton>(*texts_, theme_, inputs_.stripExpanded, run(actions_.strip));
  network_ = std::make_unique<HostNetworkButton>(container_, texts_, theme_);
  const auto full = fullScreenButtonFace(false, *texts_);
  fullscreen_ = std::make_unique<IconButton>(full.tooltip, KitIcon::openInFull, theme_, run(actions_.fullscreen));
  named(*fullscreen_, "browser-full-screen");
  back_ = std::make_unique<IconButton>(std::string(texts_->previewGoBack()), KitIcon::arrowBack, theme_,
                                       run(actions_.back));
  named(*back_, "browser-back");
  close_ = std::make_unique<IconButton>(std::string(texts_->previewCloseBrowser()), KitIcon::close, theme_,
                                        run(actions_.close));
  named(*close_, "browser-close");
  // Empty inputs give the bar a valid face and a first row before the owner supplies real ones.
  setInputs({});
}

LinkBar::~LinkBar() {
  // The row only borrows the buttons.
  detachActions();
  // The buttons are already out of the row here, so destroying it cannot affect them; they go
  // afterwards with their own pointers.
  if (row_) remove(*row_);
  row_.reset();
}

Gtk::Widget& LinkBar::widgetFor(LinkBarAction action) const {
  switch (action) {
    case LinkBarAction::copy:
      return *copy_;
    case LinkBarAction::star:
      return *star_;
    case LinkBarAction::home:
      return *home_;
    case LinkBarAction::strip:
      return *strip_;
    case LinkBarAction::network:
      return *network_;
    case LinkBarAction::fullscreen:
      return *fullscreen_;
    case LinkBarAction::back:
      return *back_;
    case LinkBarAction::close:
      return *close_;
  }
  // Reached only for a value outside the enumerators; every named action returns above.
  return *close_;
}

// The order is that of face_.actions, which is also the order handed to the row. The pointers are
// borrowed and stay valid as long as the bar does.
std::vector<Gtk::Widget*> LinkBar::shownActions() const {
  std::vector<Gtk::Widget*> shown;
  for (const auto action : face_.actions) shown.push_back(&widgetFor(action));
  return shown;
}

void LinkBar::setInputs(LinkBarInputs inputs) {
  inputs_ = std::move(inputs);
  auto face = linkBarFace(inputs_, *texts_);
  // The comparison needs the old face, so it comes before face_ is overwritten. If only the
  // expanded state of the tab strip changes and the face stays equal, the buttons are refreshed
  // and the row is left alone. Until built_ is set the row is built regardless, since a first face
  // could equal the default one.
  const bool rowChanged = !built_ || face.title != face_.title || face.trailer != face_.trailer ||
                          face.singleLineTitle != face_.singleLineTitle || face.actions != face_.actions;
  face_ = std::move(face);
  refreshButtons();
  if (rowChanged) rebuildRow();
  built_ = true;
}

void LinkBar::refreshButtons() {
  copy_->set_sensitive(face_.copyEnabled);
  // The address comes from the computed face but the title source from the raw inputs, so both
  // must be current before this runs.
  star_->setAddress(face_.titleAddress, inputs_.titleSource);
  strip_->setExpanded(inputs_.stripExpanded);
  const auto full = fullScreenButtonFace(inputs_.fullscreen, *texts_);
  fullscreen_->setFace(full.tooltip, full.exitIcon ? KitIcon::fullscreenExit : KitIcon::openInFull);
}

void LinkBar::detachActions() {
  // Covers all eight buttons, not just the shown ones, because the old row may hold some that the
  // new face leaves out.
  for (auto* widget : std::initializer_list<Gtk::Widget*>{copy_.get(), star_.get(), home_.get(), strip_.get(),
                                                          network_.get(), fullscreen_.get(), back_.get(), close_.get()}) {
    if (widget != nullptr) detachFromParent(*widget);
  }
}

void LinkBar::rebuildRow() {
  // A GTK widget has one parent at a time, so the old row must give up the buttons before a new
  // one can take them. Those not in the new face stay without a parent, still owned by the bar,
  // until a later face names them.
  detachActions();
  if (row_) remove(*row_);
  // The theme is read once per rebuild; the fonts and trailer colour given to this row are those
  // of that moment.
  const AppTheme shown = theme_();
  const KitTextStyle style{.family = shown.fontFamily, .size = kTitleSize, .weight = 500};
  // A single-line title scrolls within a maximum width and gets no trailer; only the other form
  // sets one.
  if (face_.singleLineTitle) {
    row_ = std::make_unique<AdaptiveBarRow>(face_.title, shownActions(), style,
                                            AdaptiveBarRow::SingleLineScroll{linkBarTitleMaxWidth});
  } else {
    row_ = std::make_unique<AdaptiveBarRow>(face_.title, shownActions(), style, 1);
    row_->setTitleTrailer(face_.trailer, {.family = shown.fontFamily, .size = kTrailerSize},
                          shown.colorScheme.onSurfaceVariant);
  }
  row_->set_name("browser-link-bar-row");
  pack_start(*row_, Gtk::PACK_EXPAND_WIDGET);
  row_->show_all();
}

HomeActions::HomeActions(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                         std::function<AppTheme()> theme, HomeActionsCallbacks callbacks)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), texts_(std::move(texts)), callbacks_(std::move(callbacks)) {
  set_name("browser-home-actions");
  keepTexts(*this, texts_);
  const auto run = [](const std::function<void()>& action) {
    return [action] {
      if (action) action();
    };
  };
  pageReturn_ = std::make_unique<PageReturnButton>(container, texts_, theme, run(callbacks_.back));
  named(*pageReturn_, "browser-page-return");
  strip_ = std::make_unique<BrowserTabsToggleButton>(*texts_, theme, inputs_.stripExpanded, run(callbacks_.strip));
  adBlock_ = std::make_unique<AdBlockToggleButton>(container, texts_, theme);
  network_ = std::make_unique<HostNetworkButton>(container, texts_, theme);
  addressSync_ = std::make_unique<WebAddressSyncButton>(container, *texts_, theme);
  const auto full = fullScreenButtonFace(false, *texts_);
  fullscreen_ = std::make_unique<IconButton>(full.tooltip, KitIcon::openInFull, theme, run(callbacks_.fullscreen));
  named(*fullscreen_, "browser-full-screen");
  close_ = std::make_unique<IconButton>(std::string(texts_->previewCloseBrowser()), KitIcon::close, theme,
                                        run(callbacks_.close));
  named(*close_, "browser-close");
  // This list fixes the order on screen. Packing happens only once, so later inputs change faces
  // and visibility but never positions.
  for (const auto action : {HomeAction::pageReturn, HomeAction::strip, HomeAction::adBlock, HomeAction::network,
                            HomeAction::addressSync, HomeAction::fullscreen, HomeAction::close}) {
    pack_start(widgetFor(action), Gtk::PACK_SHRINK);
  }
  setInputs({});
}

HomeActions::~HomeActions() {
  // Detaches the buttons from the box while both still exist; the unique pointers then destroy
  // them without a parent.
  for (const auto action : {HomeAction::pageReturn, HomeAction::strip, HomeAction::adBlock, HomeAction::network,
                            HomeAction::addressSync, HomeAction::fullscreen, HomeAction::close}) {
    detachFromParent(widgetFor(action));
  }
}

Gtk::Widget& HomeActions::widgetFor(HomeAction action) const {
  switch (action) {
    case HomeAction::pageReturn:
      return *pageReturn_;
    case HomeAction::strip:
      return *strip_;
    case HomeAction::adBlock:
      return *adBlock_;
    case HomeAction::network:
      return *network_;
    case HomeAction::addressSync:
      return *addressSync_;
    case HomeAction::fullscreen:
      return *fullscreen_;
    case HomeAction::close:
      return *close_;
  }
  return *close_;
}

void HomeActions::setInputs(HomeActionsInputs inputs) {
  inputs_ = std::move(inputs);
  shown_ = homeActions(inputs_);
  // front() needs a list that is not empty, so homeActions() must return at least one action. Page
  // return counts only when it comes first.
  const bool returns = shown_.front() == HomeAction::pageReturn;
  // Absent, not only hidden from sight: the accessibility tree loses it too.
  pageReturn_->set_no_show_all(!returns);
  // The flag set above keeps a later show_all() on a parent from revealing the button again.
  pageReturn_->set_visible(returns);
  pageReturn_->setAddress(inputs_.activeAddress);
  strip_->setExpanded(inputs_.stripExpanded);
  const auto full = fullScreenButtonFace(inputs_.fullscreen, *texts_);
  fullscreen_->setFace(full.tooltip, full.exitIcon ? KitIcon::fullscreenExit : KitIcon::openInFull);
}

}  // namespace vessa::ui

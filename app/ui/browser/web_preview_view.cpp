/*
 * Presents the state of one preview page as a stack of five ready-made bodies, of which one shows
 * at a time. The constructor builds the bodies first and then listens to the page's shown value; a
 * change runs refresh(), which picks a body by name and fills in the failure text and log. Mapping
 * the view starts the page, and the retry button restarts it. A page passed in stays with its
 * owner, while one made here is removed when the view loses its parent or is destroyed.
 */
#include "ui/browser/web_preview_view.h"

#include <gtkmm/scrolledwindow.h>

#include <utility>

#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/outlined_clip_box.h"
#include "ui/kit/pulse/pulse_spinner.h"

namespace vessa::ui {
namespace {

constexpr double kSpinnerSize = 36;
constexpr int kSpinnerPeriodMs = 1200;
constexpr double kTextSize = 14;
constexpr double kIconSize = 40;
constexpr double kLogSize = 12;
constexpr int kLogWidth = 560;
constexpr int kLogHeight = 180;
constexpr double kLogRadius = 8;
constexpr int kLogInset = 10;
constexpr int kColumnSpacing = 12;

Gtk::Box* centredColumn() {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, kColumnSpacing);
  column->set_halign(Gtk::ALIGN_CENTER);
  column->set_valign(Gtk::ALIGN_CENTER);
  column->set_margin_start(24);
  column->set_margin_end(24);
  return column;
}

Gtk::Label* centredText(const std::string& text, const AppTheme& theme, Argb color, const char* id) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_line_wrap(true);
  label->set_justify(Gtk::JUSTIFY_CENTER);
  label->set_halign(Gtk::ALIGN_CENTER);
  // With wrapping on, this bounds the natural width, so a long sentence breaks at about 56
  // characters instead of widening the column.
  label->set_max_width_chars(56);
  setLabelAttributes(*label, {.family = theme.fontFamily, .size = kTextSize}, color);
  setAccessibleId(*label, id);
  return label;
}

}  // namespace

WebPreviewView::WebPreviewView(WebPreviewViewInputs inputs, Gtk::Widget* fallback)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), inputs_(std::move(inputs)) {
  set_name("web-preview-view");
  setAccessibleId(*this, "web-preview-view");
  // Filled in before the first theme() call below, as calling an empty std::function throws.
  if (!inputs_.theme) inputs_.theme = [] { return AppTheme::light(defaultThemeSeed); };
  const auto texts = inputs_.l10n.l10n();
  const AppTheme theme = inputs_.theme();
  const auto& colors = theme.colorScheme;
  // Decided once, here: remove() is later called only for a page this view made, never for one
  // handed in.
  ownsPage_ = !inputs_.page;
  page_ = inputs_.page ? inputs_.page : std::make_shared<WebPreviewPage>(
      WebPreviewPageParams{.hostId = inputs_.hostId,
                           .filePath = inputs_.path,
                           .forceStatic = inputs_.staticOnly,
                           .address = inputs_.address,
                           .hasFallback = fallback != nullptr},
      inputs_.environment, inputs_.controller, texts);

  auto* loading = centredColumn();
  loading->pack_start(*Gtk::make_managed<PulseSpinner>(nullptr, inputs_.theme, kSpinnerSize, std::nullopt,
                                                       kSpinnerPeriodMs),
                      Gtk::PACK_SHRINK);
  pages_.add(*loading, "loading");

  // Both branches register the same name, so refresh() need not know whether a fallback was given.
  if (fallback != nullptr) {
    pages_.add(*fallback, "unavailable");
  } else {
    auto* unavailable = centredColumn();
    unavailable->pack_start(*centredText(std::string(texts->previewPreviewIsnTAvailable()), theme,
                                         colors.onSurfaceVariant, "web-preview-unavailable"),
                            Gtk::PACK_SHRINK);
    pages_.add(*unavailable, "unavailable");
  }

  auto* opened = centredColumn();
  opened->pack_start(
      *centredText(std::string(texts->previewOpenedBrowser()), theme, colors.onSurface, "web-preview-opened"),
      Gtk::PACK_SHRINK);
  pages_.add(*opened, "opened");

  // A stack shows one of its children, so a blank view needs an empty child of its own.
  pages_.add(*Gtk::make_managed<Gtk::Box>(), "nothing");

  auto* failure = centredColumn();
  auto* icon = Gtk::make_managed<Gtk::Label>();
  setIconGlyph(*icon, KitIcon::errorOutline);
  setLabelAttributes(*icon, KitTextStyle{.family = std::string(kitIconFontFamily), .size = kIconSize}, colors.error);
  failure->pack_start(*icon, Gtk::PACK_SHRINK);
  message_ = centredText("", theme, colors.onSurface, "web-preview-message");
  failure->pack_start(*message_, Gtk::PACK_SHRINK);

  log_ = Gtk::make_managed<Gtk::Label>();
  log_->set_selectable(true);
  // Log lines keep their layout; a long one scrolls sideways.
  log_->set_xalign(0);
  log_->set_yalign(0);
  log_->set_margin_start(kLogInset);
  log_->set_margin_end(kLogInset);
  log_->set_margin_top(kLogInset);
  log_->set_margin_bottom(kLogInset);
  setLabelAttributes(*log_, {.family = AppTheme::monoFamilyList(), .size = kLogSize}, colors.onSurfaceVariant);
  setAccessibleId(*log_, "web-preview-log");
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
  scroll->set_max_content_width(kLogWidth);
  scroll->set_max_content_height(kLogHeight);
  // The box grows with its log up to the two limits and scrolls beyond them. Text 300 wide asks
  // for 320 with its insets and gets it; text 900 wide asks for 920, is held at 560 and scrolls.
  scroll->set_propagate_natural_width(true);
  scroll->set_propagate_natural_height(true);
  scroll->add(*log_);
  auto* box = Gtk::make_managed<OutlinedClipBox>(kLogRadius, colors.surfaceContainerHigh);
  box->add(*scroll);
  box->set_halign(Gtk::ALIGN_CENTER);
  logBox_ = box;
  failure->pack_start(*box, Gtk::PACK_SHRINK);

  retry_ = Gtk::make_managed<AppActionButton>(std::string(texts->commonRetry()), ActionStyle::transparent,
                                              inputs_.theme, KitIcon::refresh);
  retry_->set_halign(Gtk::ALIGN_CENTER);
  setAccessibleId(*retry_, "web-preview-retry");
  retry_->signal_clicked().connect([this] { page_->restart(); });
  failure->pack_start(*retry_, Gtk::PACK_SHRINK);
  pages_.add(*failure, "message");

  pack_start(pages_, Gtk::PACK_EXPAND_WIDGET);
  // GTK's stack switches only to a visible child, so the children are shown before refresh() picks
  // one. This also shows the log box, which refresh() then hides again when there is no log.
  show_all_children();
  listening_ = page_->shown().addListener([this] { refresh(); });
  refresh();
  // Taken out of the window, the page ends what it opened.
  signal_parent_changed().connect([this](Gtk::Widget*) {
    // The signal also fires when a parent is gained, hence the test for none.
    if (get_parent() == nullptr && ownsPage_) page_->remove();
  });
}

WebPreviewView::~WebPreviewView() {
  // Dropped first, so that a state change made by remove() can't call refresh() on a view being
  // torn down.
  listening_ = {};
  if (ownsPage_) page_->remove();
}

void WebPreviewView::on_map() {
  Gtk::Box::on_map();
  // Runs at each mapping, so hiding the view and showing it again calls start() again, on a
  // handed-in page too.
  page_->start();
}

Gtk::Button& WebPreviewView::retry() { return *retry_; }

std::string WebPreviewView::shownPage() const { return pages_.get_visible_child_name(); }

void WebPreviewView::refresh() {
  const auto& shown = page_->shown().value();
  switch (shown.body()) {
    case WebPreviewPageBody::loading:
      pages_.set_visible_child("loading");
      return;
    case WebPreviewPageBody::unavailable:
      pages_.set_visible_child("unavailable");
      return;
    case WebPreviewPageBody::openedInBrowser:
      pages_.set_visible_child("opened");
      return;
    case WebPreviewPageBody::nothing:
      pages_.set_visible_child("nothing");
      return;
    case WebPreviewPageBody::message:
      // set_text takes its input literally, so angle brackets or ampersands in a message or log
      // are not read as Pango markup.
      message_->set_text(shown.message.value_or(std::string()));
      log_->set_text(shown.logText.value_or(std::string()));
      // Tests for presence, not length: a log that is present but empty keeps its box, a missing
      // one hides it.
      logBox_->set_visible(shown.logText.has_value());
      pages_.set_visible_child("message");
      return;
  }
}

}  // namespace vessa::ui

/*
 * Builds the explanation of how connections work and shows it as a dialog. The body stacks an
 * introduction, one row for each kind of route, and a toggle that uncovers two further notes. The
 * toggle's click and the constructor both go through showDetails, which keeps the flag, the arrow
 * and the visibility in step. The dialog function only wraps a new body and one button into
 * overlay options and waits for the route to close.
 */
#include "ui/diagnostics/connectivity_guide.h"

#include <string>
#include <utility>

#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"
#include "ui/kit/centered_list.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {

namespace {

// Shared by the texts of the rows and of the body, so they all wrap and start at the left edge.
// The label is managed: whoever packs it owns it.
Gtk::Label* textLabel(const std::string& text, const KitTextStyle& style, Argb color) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  setLabelAttributes(*label, style, color);
  label->set_xalign(0);
  label->set_line_wrap(true);
  return label;
}

// An icon beside a bold title and its muted description.
Gtk::Box* routeRow(const AppTheme& theme, KitIcon icon, const std::string& title, const std::string& description) {
  const auto& colors = theme.colorScheme;
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  auto* glyph = Gtk::make_managed<Gtk::Label>();
  setIconGlyph(*glyph, icon);
  setLabelAttributes(*glyph, {.family = std::string(kitIconFontFamily), .size = 22}, colors.primary);
  // Keeps the icon level with the title when the description wraps over several lines; centred, it
  // would drift down.
  glyph->set_valign(Gtk::ALIGN_START);
  auto* text = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  text->pack_start(*textLabel(title, {.family = theme.fontFamily, .size = 14, .weight = 600}, colors.onSurface),
                   Gtk::PACK_SHRINK);
  text->pack_start(*textLabel(description, {.family = theme.fontFamily, .size = 13}, colors.onSurfaceVariant),
                   Gtk::PACK_SHRINK);
  row->pack_start(*glyph, Gtk::PACK_SHRINK);
  // The text takes all the width the icon leaves, which gives its labels room before they wrap.
  row->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
  return row;
}

}  // namespace

// Texts and colours are read once here, so a body already built keeps its language and theme; a
// newly made one picks up the current ones.
HowItWorksBody::HowItWorksBody(FrameContext& context) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 14) {
  set_name("how-it-works-body");
  const auto texts = context.l10n.l10n();
  const auto theme = context.theme();
  const auto& colors = theme.colorScheme;
  pack_start(*textLabel(std::string(texts->commonInstallVessaLinkComputer()), {.family = theme.fontFamily, .size = 14},
                        colors.onSurfaceVariant),
             Gtk::PACK_SHRINK);
  pack_start(*routeRow(theme, KitIcon::devices, std::string(texts->commonDirectConnection()),
                       std::string(texts->commonDirectConnectionDescription())),
             Gtk::PACK_SHRINK);
  pack_start(*routeRow(theme, KitIcon::publicWeb, std::string(texts->commonVessaRelay()),
                       std::string(texts->commonVessaRelayDescription())),
             Gtk::PACK_SHRINK);

  toggle_.set_name("how-it-works-details");
  toggle_.set_relief(Gtk::RELIEF_NONE);
  toggle_.set_halign(Gtk::ALIGN_START);
  auto* face = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  setLabelAttributes(toggleIcon_, {.family = std::string(kitIconFontFamily), .size = 18}, colors.primary);
  toggleLabel_.set_text(std::string(texts->commonHowItWorksDetails()));
  setLabelAttributes(toggleLabel_, {.family = theme.fontFamily, .size = 13, .weight = 500}, colors.primary);
  face->pack_start(toggleIcon_, Gtk::PACK_SHRINK);
  face->pack_start(toggleLabel_, Gtk::PACK_SHRINK);
  toggle_.add(*face);
  // The button's child is a box with an icon and a label, not a plain caption, so its accessible
  // name is set by hand from the visible text.
  toggle_.get_accessible()->set_name(toggleLabel_.get_text());
  toggle_.signal_clicked().connect([this] { showDetails(!detailsShown_); });
  pack_start(toggle_, Gtk::PACK_SHRINK);

  auto* keys = textLabel(std::string(texts->commonKeysStayDevicesRelay()), {.family = theme.fontFamily, .size = 12},
                         colors.onSurfaceVariant);
  keys->set_name("how-it-works-keys");
  auto* adding = textLabel(std::string(texts->commonAddComputerSignVessa()), {.family = theme.fontFamily, .size = 12},
                           colors.onSurface);
  adding->set_name("how-it-works-add");
  details_.pack_start(*keys, Gtk::PACK_SHRINK);
  details_.pack_start(*adding, Gtk::PACK_SHRINK);
  pack_start(details_, Gtk::PACK_SHRINK);
  // The order of these three calls matters. The first shows the notes inside details_ as well;
  // with no-show-all set earlier it would skip that box, and the notes would stay hidden even
  // after a click. The flag then keeps a later show_all by a parent from opening the details, and
  // the last call hides them.
  show_all_children();
  details_.set_no_show_all(true);
  showDetails(false);
}

// Sets the state outright instead of flipping it, so the constructor can use it to give the icon
// its first glyph. Passing false shows the expand-more arrow, passing true the expand-less one.
void HowItWorksBody::showDetails(bool shown) {
  detailsShown_ = shown;
  setIconGlyph(toggleIcon_, shown ? KitIcon::expandLess : KitIcon::expandMore);
  details_.set_visible(shown);
}

Task<void> showHowItWorksDialog(FrameContext& context) {
  const auto texts = context.l10n.l10n();
  OverlayOptions options;
  options.asDialog = true;
  options.title = std::string(texts->profileHowConnectionsWork());
  // A new body is made for each dialog, managed so that the widget tree owns it.
  options.content = heightFollowingWidth(*Gtk::make_managed<HowItWorksBody>(context));
  OverlayAction gotIt;
  gotIt.label = std::string(texts->commonGot());
  gotIt.style = ActionStyle::primary;
  gotIt.value = "got-it";
  options.actions = {UnifiedOverlay::actionView(std::move(gotIt), context.theme)};
  options.actionsAlignment = ActionsAlignment::end;
  options.captureKey = "how-it-works-dialog";
  // The result is dropped: the button and any other way of closing end the dialog alike.
  co_await context.overlay.show(std::move(options));
}

}  // namespace vessa::ui

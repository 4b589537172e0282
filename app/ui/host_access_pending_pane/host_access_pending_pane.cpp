#include "ui/host_access_pending_pane/host_access_pending_pane.h"

#include <string>
#include <utility>

#include "core/async/event_loop.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/navigation/shell_nav.h"
#include "ui/kit/action_button.h"
#include "ui/kit/centered_list.h"
#include "ui/kit/frame_context.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/pulse/pulse_spinner.h"

namespace vessa::ui {
namespace {

constexpr int kMaxWidth = 420;

Task<void> openProfile(std::shared_ptr<ShellNav> nav) { co_await nav->openProfile(); }

Gtk::Label* centredText(const std::string& text, const KitTextStyle& style, Argb color, int lines) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_justify(Gtk::JUSTIFY_CENTER);
  label->set_xalign(0.5);
  label->set_line_wrap(true);
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label->set_lines(lines);
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  setLabelAttributes(*label, style, color);
  return label;
}

Gtk::Label* iconGlyph(KitIcon icon, double size, Argb color) {
  auto* glyph = Gtk::make_managed<Gtk::Label>();
  setIconGlyph(*glyph, icon);
  setLabelAttributes(*glyph, {.family = std::string(kitIconFontFamily), .size = size}, color);
  return glyph;
}

Gtk::Widget* hostRow(const HostAccessPendingRow& row, const AppTheme& theme) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  box->set_name("host-access-row");
  box->set_margin_start(8);
  box->set_margin_end(8);
  auto* glyph = iconGlyph(row.icon, 22, theme.colorScheme.onSurfaceVariant);
  glyph->set_valign(Gtk::ALIGN_CENTER);
  box->pack_start(*glyph, Gtk::PACK_SHRINK);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto* name = Gtk::make_managed<Gtk::Label>(row.name);
  name->set_xalign(0);
  name->set_ellipsize(Pango::ELLIPSIZE_END);
  name->set_single_line_mode(true);
  setLabelAttributes(*name, {.family = theme.fontFamily, .size = 14, .weight = 500}, theme.colorScheme.onSurface);
  auto* status = Gtk::make_managed<Gtk::Label>(row.status);
  status->set_xalign(0);
  status->set_ellipsize(Pango::ELLIPSIZE_END);
  status->set_single_line_mode(true);
  setLabelAttributes(*status, {.family = theme.fontFamily, .size = 12},
                     row.online ? theme.colorScheme.primary : theme.colorScheme.onSurfaceVariant);
  texts->pack_start(*name, Gtk::PACK_SHRINK);
  texts->pack_start(*status, Gtk::PACK_SHRINK);
  box->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  return box;
}

}  // namespace

HostAccessPendingPane::HostAccessPendingPane(FrameContext& context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      context_(context),
      refreshState_(context.container, [this] { showRefreshing(); }) {
  set_name("host-access-pending");
  list_ = Gtk::make_managed<CenteredList>(std::vector<Gtk::Widget*>{},
                                          CenteredList::Options{.padding = 24, .maxWidth = kMaxWidth, .spacing = 12});
  pack_start(*list_, Gtk::PACK_EXPAND_WIDGET);

  const auto texts = context_.l10n.l10n();
  refresh_ = std::make_unique<AppActionButton>(std::string(texts->commonRefresh()), ActionStyle::normal,
                                               context_.theme, KitIcon::refresh);
  refresh_->set_name("host-access-refresh");
  refresh_->signal_clicked().connect([this] { refreshState_.press(); });
  accountSettings_ = std::make_unique<AppActionButton>(std::string(texts->commonAccountSettings()),
                                                       ActionStyle::transparent, context_.theme);
  accountSettings_->set_name("host-access-account-settings");
  accountSettings_->signal_clicked().connect(
      [this] { spawn(openProfile(context_.container.read(shellNavProvider.notifier())), "open profile"); });
  buttons_.set_halign(Gtk::ALIGN_CENTER);
  buttons_.set_margin_top(8);
  buttons_.pack_start(*refresh_, Gtk::PACK_SHRINK);
  buttons_.pack_start(*accountSettings_, Gtk::PACK_SHRINK);

  hosts_ = context_.container.listen(accountHostsProvider, [this](const auto&, const auto&) { rebuild(); });
  rebuild();
  show_all();
}

HostAccessPendingPane::~HostAccessPendingPane() { hosts_.close(); }

Gtk::Widget& HostAccessPendingPane::column() { return list_->column(); }

void HostAccessPendingPane::rebuild() {
  const auto hosts = context_.container.read(accountHostsProvider);
  // Not loaded or failed counts as no device at all.
  const auto* list = hosts.valueOrNull();
  const auto texts = context_.l10n.l10n();
  model_ = hostAccessPendingPaneModel(list != nullptr ? *list : std::vector<AccountHost>{},
                                      EventLoop::current().clock().now(), *texts);
  const auto theme = context_.theme();

  auto& column = list_->column();
  for (auto* child : column.get_children()) column.remove(*child);
  spinner_ = nullptr;

  auto* waiting = iconGlyph(KitIcon::schedule, 56, theme.colorScheme.onSurfaceVariant);
  column.pack_start(*waiting, Gtk::PACK_SHRINK);
  if (model_.syncing) {
    spinner_ = Gtk::make_managed<PulseSpinner>(nullptr, context_.theme, 18, std::nullopt, 1200);
    spinner_->set_name("host-access-spinner");
    spinner_->set_halign(Gtk::ALIGN_CENTER);
    column.pack_start(*spinner_, Gtk::PACK_SHRINK);
  }
  auto* title = centredText(model_.title, {.family = theme.fontFamily, .size = 20, .weight = 600},
                            theme.colorScheme.onSurface, 3);
  title->set_name("host-access-title");
  column.pack_start(*title, Gtk::PACK_SHRINK);
  auto* body = centredText(model_.body, {.family = theme.fontFamily, .size = 14},
                           theme.colorScheme.onSurfaceVariant, 4);
  body->set_name("host-access-body");
  column.pack_start(*body, Gtk::PACK_SHRINK);
  if (!model_.rows.empty()) {
    auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
    rows->set_margin_top(4);
    for (const auto& row : model_.rows) rows->pack_start(*hostRow(row, theme), Gtk::PACK_SHRINK);
    if (model_.more) {
      auto* more = Gtk::make_managed<Gtk::Label>(*model_.more);
      more->set_name("host-access-more");
      more->set_xalign(0);
      more->set_margin_start(42);
      setLabelAttributes(*more, {.family = theme.fontFamily, .size = 12}, theme.colorScheme.onSurfaceVariant);
      rows->pack_start(*more, Gtk::PACK_SHRINK);
    }
    column.pack_start(*rows, Gtk::PACK_SHRINK);
  }
  if (model_.wakeHint) {
    auto* hint = centredText(*model_.wakeHint, {.family = theme.fontFamily, .size = 13},
                             theme.colorScheme.onSurfaceVariant, 2);
    hint->set_name("host-access-wake-hint");
    column.pack_start(*hint, Gtk::PACK_SHRINK);
  }
  column.pack_start(buttons_, Gtk::PACK_SHRINK);
  column.show_all();
  showRefreshing();
}

void HostAccessPendingPane::showRefreshing() { refresh_->set_sensitive(!refreshState_.refreshing()); }

}  // namespace vessa::ui

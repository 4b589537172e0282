#include "ui/setup_assistant/add_phone_section.h"

#include <utility>

#include "l10n/gen/app_localizations.h"
#include "state/setup_assistant/add_phone_section_model.h"
#include "ui/kit/label_attributes.h"
#include "ui/setup_assistant/qr_code_view.h"

namespace vessa::ui {

namespace {

// The face of codes everywhere in the app, with the fallbacks other
// desktops reach for.
constexpr char kCodeFamilies[] = "JetBrains Mono, Symbols Nerd Font Mono, Noto Sans SC, Menlo, monospace";

}  // namespace

AddPhoneSection::AddPhoneSection(const SetupStepContext& context, ProviderContainer& container)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context) {
  set_name("setup-add-phone");
  model_ = std::make_unique<AddPhoneSectionModel>(container, [this] { rebuild(); });
  model_->issue();
}

AddPhoneSection::AddPhoneSection(const SetupStepContext& context, std::function<Task<PairingCode>()> issue)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context) {
  set_name("setup-add-phone");
  model_ = std::make_unique<AddPhoneSectionModel>(std::move(issue), [this] { rebuild(); });
  model_->issue();
}

AddPhoneSection::~AddPhoneSection() = default;

void AddPhoneSection::rebuild() {
  if (card_) remove(*card_);
  card_.reset();
  qr_ = nullptr;
  digits_ = nullptr;
  const auto& code = model_->code();
  if (!code) return;
  const AppTheme theme = context_.theme();
  const auto texts = context_.l10n.l10n();
  card_ = std::make_unique<SetupCard>(context_.theme);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 20);
  qr_ = Gtk::make_managed<QrCodeView>();
  qr_->setText(*model_->link());
  qr_->get_accessible()->set_name(std::string(texts->setupAddPhone()));
  qr_->set_valign(Gtk::ALIGN_CENTER);
  row->pack_start(*qr_, Gtk::PACK_SHRINK);

  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  column->set_valign(Gtk::ALIGN_CENTER);
  auto* title = Gtk::make_managed<Gtk::Label>();
  setUpSetupText(*title, std::string(texts->setupAddPhone()),
                 KitTextStyle{theme.fontFamily, 16, 600, 1.3}, theme.colorScheme.onSurface);
  digits_ = Gtk::make_managed<Gtk::Label>(code->code);
  digits_->set_name("setup-add-phone-code");
  digits_->set_selectable(true);
  digits_->set_xalign(0);
  digits_->set_can_focus(false);
  auto attributes = labelAttributes({kCodeFamilies, 30, 600, 1.1}, theme.colorScheme.onSurface);
  auto spacing = Pango::Attribute::create_attr_letter_spacing(6 * PANGO_SCALE);
  attributes.insert(spacing);
  digits_->set_attributes(attributes);
  auto* hint = Gtk::make_managed<Gtk::Label>();
  setUpSetupText(*hint, std::string(texts->setupScanPhoneTypeCode()), setupSmallStyle(theme),
                 theme.colorScheme.onSurfaceVariant);
  column->pack_start(*title, Gtk::PACK_SHRINK);
  column->pack_start(*digits_, Gtk::PACK_SHRINK);
  column->pack_start(*hint, Gtk::PACK_SHRINK);
  row->pack_start(*column, Gtk::PACK_EXPAND_WIDGET);
  card_->content().pack_start(*row, Gtk::PACK_SHRINK);
  pack_start(*card_, Gtk::PACK_SHRINK);
  card_->show_all();
}

}  // namespace vessa::ui

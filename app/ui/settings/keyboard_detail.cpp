/*
 * Lays out the keyboard settings and keeps them in step with two providers, the keyboard settings
 * and the voice consent. currentModel() turns both into one model; the constructor builds the rows
 * from it, and refresh() later writes new values, the consent subtitle and the withdraw button's
 * visibility into those same rows. A flipped switch goes through changed() to the settings
 * notifier, except for the two input languages, which go straight back to refresh(). Headings,
 * notes and row titles are set at construction only.
 */
#include "ui/settings/keyboard_detail.h"

#include <vector>

#include "l10n/gen/app_localizations.h"
#include "state/settings/kb_settings_notifier.h"
#include "state/voice_input/voice_transcription_consent.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/kit/centered_list.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/settings/settings_rows.h"
#include "ui/voice_input/voice_privacy_details.h"

namespace vessa::ui {

// currentModel() reads context_, so context_ has to be initialized before model_; the order of
// declaration in the class decides this, not the order written here.
KeyboardDetail::KeyboardDetail(FrameContext& context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context), model_(currentModel()) {
  set_name("keyboard-detail");
  setAccessibleId(*this, "keyboard-detail");
  const auto theme = context_.theme();

  chinese_ = switchRow(model_.chinese);
  japanese_ = switchRow(model_.japanese);
  accents_ = switchRow(model_.accents);
  haptics_ = switchRow(model_.haptics);
  keySounds_ = switchRow(model_.keySounds);

  consentRow_ = Gtk::make_managed<SettingsTapRow>(
      context_.theme, SettingsTapRow::Content{.icon = KitIcon::mic, .title = model_.consentTitle,
                                              .subtitle = model_.consentSubtitle});
  consentRow_->set_name("voice-transcription-consent-setting");
  setAccessibleId(*consentRow_, "voice-transcription-consent-setting");
  consentRow_->signal_clicked().connect([this] {
    (void)showVoicePrivacyDetails(context_.overlay, context_.l10n.l10n(), context_.theme);
  });
  // Created whether or not there is consent to withdraw, so refresh() only has to show or hide it.
  withdraw_ = Gtk::make_managed<AppActionButton>(std::string(context_.l10n.l10n()->profileWithdrawConsent()),
                                                 ActionStyle::transparent, context_.theme);
  withdraw_->set_name("voice-transcription-consent-withdraw");
  setAccessibleId(*withdraw_, "voice-transcription-consent-withdraw");
  withdraw_->set_valign(Gtk::ALIGN_CENTER);
  withdraw_->set_margin_end(8);
  withdraw_->signal_clicked().connect([this] {
    // Only ever withdrawn here; consent is given where a dictation asks.
    spawn(context_.container.read(voiceTranscriptionConsentProvider.notifier())->set(false), "withdraw voice consent");
  });
  auto* consent = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  consent->pack_start(*consentRow_, Gtk::PACK_EXPAND_WIDGET);
  consent->pack_start(*withdraw_, Gtk::PACK_SHRINK);

  std::vector<Gtk::Widget*> rows{
      settingsHeading(theme, model_.inputLanguagesHeading),
      settingsNote(theme, model_.inputLanguagesNote),
      chinese_,
      japanese_,
      settingsHeading(theme, model_.feedbackHeading),
      accents_,
      haptics_,
      keySounds_,
      settingsHeading(theme, model_.voiceHeading),
      consent,
  };
  auto* list = Gtk::make_managed<CenteredList>(rows, CenteredList::Options{.padding = 0, .spacing = 0});
  list->column().set_margin_top(8);
  list->column().set_margin_bottom(24);
  pack_start(*list, Gtk::PACK_EXPAND_WIDGET);
  show_all_children();
  // Set after show_all_children(), which would otherwise skip the button and its contents. From
  // here on a parent's show_all() leaves its visibility to refresh().
  withdraw_->set_no_show_all(true);

  // Both providers feed the one model, so a change in either rebuilds it whole.
  auto onChange = [this](const auto&, const auto&) { refresh(); };
  settings_ = context_.container.listen(kbSettingsProvider, onChange);
  consent_ = context_.container.listen(voiceTranscriptionConsentProvider, onChange);
  refresh();
}

KeyboardDetail::~KeyboardDetail() {
  // Both subscriptions call refresh() through a raw this, so they are closed before the rows it
  // writes to are destroyed.
  settings_.close();
  consent_.close();
}

KeyboardDetailModel KeyboardDetail::currentModel() const {
  return keyboardDetailModel(*context_.l10n.l10n(), *context_.container.read(kbSettingsProvider),
                             voiceConsentState(context_.container.read(voiceTranscriptionConsentProvider)));
}

SettingsSwitchRow* KeyboardDetail::switchRow(const KeyboardSwitchRow& row) {
  // The handler copies which instead of keeping row, because row refers into model_, which each
  // refresh() overwrites.
  auto* view = Gtk::make_managed<SettingsSwitchRow>(context_.theme(), row.title, row.subtitle,
                                                    SettingsSwitchRow::Layout{},
                                                    [this, which = row.which](bool on) { changed(which, on); });
  view->set_name(row.key);
  setAccessibleId(*view, row.key);
  view->toggle().set_name(row.key + "-switch");
  setAccessibleId(view->toggle(), row.key + "-switch");
  return view;
}

void KeyboardDetail::refresh() {
  model_ = currentModel();
  // The pointers lead into the model assigned just above, so the table is rebuilt on each call and
  // not kept.
  const std::pair<SettingsSwitchRow*, const KeyboardSwitchRow*> rows[] = {
      {chinese_, &model_.chinese}, {japanese_, &model_.japanese}, {accents_, &model_.accents},
      {haptics_, &model_.haptics}, {keySounds_, &model_.keySounds},
  };
  for (const auto& [view, row] : rows) view->setState(row->value, row->enabled);
  consentRow_->setSubtitle(model_.consentSubtitle);
  // Only the presence of the label matters here; the button's text was set in the constructor.
  withdraw_->set_visible(model_.withdrawLabel.has_value());
}

void KeyboardDetail::changed(KeyboardSwitch which, bool on) {
  // Only the setting is written for the feedback switches; their rows are updated when the
  // provider reports the change.
  auto settings = context_.container.read(kbSettingsProvider.notifier());
  switch (which) {
    case KeyboardSwitch::longPressAccents:
      settings->setLongPressAccents(on);
      break;
    case KeyboardSwitch::haptics:
      settings->setHaptics(on);
      break;
    case KeyboardSwitch::keySound:
      settings->setKeySound(on);
      break;
    case KeyboardSwitch::chinese:
    case KeyboardSwitch::japanese:
      // Never enabled on this platform; put back whatever moved it.
      refresh();
      break;
  }
}

}  // namespace vessa::ui

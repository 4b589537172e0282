/*
 * Builds two overlays about voice input: a sheet with the privacy details and a dialog that asks
 * for consent to transcription. Both are put together from the same wrapped labels and links, and
 * both return a future that completes when the overlay closes. The dialog links to the sheet, and
 * the sheet links to the policy page, whose address is fixed at build time. Only an explicit
 * confirmation in the dialog yields true.
 */
#include "ui/voice_input/voice_privacy_details.h"

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <pangomm/attrlist.h>

#include "l10n/gen/app_localizations.h"
#include "services/browser/web_link.h"
#include "state/kit/overlays/overlay_actions.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"

#ifndef VESSA_PRIVACY_POLICY_URL
#error "the build sets VESSA_PRIVACY_POLICY_URL"
#endif

namespace vessa::ui {

namespace {

KitTextStyle bodyStyle(const AppTheme& theme) { return KitTextStyle{theme.fontFamily, 14, 400, 0}; }
KitTextStyle headingStyle(const AppTheme& theme) { return KitTextStyle{theme.fontFamily, 14, 700, 0}; }

// The label is managed, so the container it is packed into owns it. The text is copied, and the
// 48-character limit keeps a long paragraph from asking for one very wide line.
Gtk::Label* wrappedLabel(std::string_view text, const KitTextStyle& style, Argb color) {
  auto* label = Gtk::make_managed<Gtk::Label>(std::string(text));
  label->set_line_wrap(true);
  label->set_xalign(0);
  label->set_max_width_chars(48);
  setLabelAttributes(*label, style, color);
  return label;
}

// Underlined text in the primary colour that runs `onTap` when clicked.
Gtk::Widget* linkView(std::string_view text, const AppTheme& theme, std::function<void()> onTap) {
  auto* label = wrappedLabel(text, bodyStyle(theme), theme.colorScheme.primary);
  // Setting attributes replaces the whole list, so the underline is added to the list already on
  // the label; a fresh list would drop the font and colour.
  Pango::AttrList attributes = label->get_attributes();
  Pango::AttrInt underline = Pango::Attribute::create_attr_underline(Pango::UNDERLINE_SINGLE);
  attributes.insert(underline);
  label->set_attributes(attributes);
  // A plain label has no window of its own to receive button events, so the event box takes them.
  // Aligning it to the start keeps the clickable area to the text instead of the full row.
  auto* box = Gtk::make_managed<Gtk::EventBox>();
  box->add(*label);
  box->set_halign(Gtk::ALIGN_START);
  box->signal_button_release_event().connect([onTap = std::move(onTap)](GdkEventButton* event) {
    if (event->button != 1) return false;
    onTap();
    return true;
  });
  return box;
}

}  // namespace

const char* voicePrivacyPolicyAddress() { return VESSA_PRIVACY_POLICY_URL; }

Future<void> showVoicePrivacyDetails(UnifiedOverlay& overlay, std::shared_ptr<const AppLocalizations> texts,
                                     std::function<AppTheme()> theme) {
  // The labels take their fonts and colours from this one reading of the theme, while the action
  // button receives the `theme` function itself.
  const AppTheme shown = theme();
  const ColorScheme& colors = shown.colorScheme;
  auto* body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  const std::pair<std::string_view, std::string_view> sections[] = {
      {texts->voiceWhatSent(), texts->voiceOnlyAudioRecordWhile()},
      {texts->voiceWhoProcesses(), texts->voiceAlibabaCloudQwencloudFormerly()},
      {texts->voiceStorage(), texts->voiceVessaLinkDoesNot()},
      {texts->voiceControl(), texts->voiceVoiceInputStaysOff()},
  };
  for (const auto& [heading, text] : sections) {
    auto* section = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    section->pack_start(*wrappedLabel(heading, headingStyle(shown), colors.onSurface), Gtk::PACK_SHRINK);
    section->pack_start(*wrappedLabel(text, bodyStyle(shown), colors.onSurface), Gtk::PACK_SHRINK);
    section->set_margin_bottom(14);
    body->pack_start(*section, Gtk::PACK_SHRINK);
  }
  body->pack_start(*linkView(texts->voicePrivacyPolicy(), shown,
                             [] { launchWebAddress(voicePrivacyPolicyAddress()); }),
                   Gtk::PACK_SHRINK);

  OverlayOptions options;
  options.title = std::string(texts->voiceVoiceInputPrivacy());
  options.content = body;
  options.actions = {UnifiedOverlay::actionView(
      OverlayAction{.label = std::string(texts->setupDone()), .style = ActionStyle::primary}, theme)};
  options.actionsAlignment = ActionsAlignment::end;
  // The close callback keeps its own copy of the completer, because this function returns while
  // the sheet is still open.
  Completer<void> closed;
  overlay.show(std::move(options)).onComplete([closed] { closed.tryComplete(); });
  return closed.future();
}

Future<bool> askVoiceTranscriptionConsent(UnifiedOverlay& overlay, std::shared_ptr<const AppLocalizations> texts,
                                          std::function<AppTheme()> theme) {
  const AppTheme shown = theme();
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  content->pack_start(*wrappedLabel(texts->voiceInputAlibabaCloudSaysDoes(), bodyStyle(shown), shown.colorScheme.onSurface),
                      Gtk::PACK_SHRINK);
  content->pack_start(*linkView(texts->voiceInputViewAudioPrivacy(), shown,
                                [sheetHost = overlay.weakRef(), texts, theme] {
                                  if (auto* host = sheetHost.get()) (void)showVoicePrivacyDetails(*host, texts, theme);
                                }),
                      Gtk::PACK_SHRINK);

  OverlayOptions options;
  options.asDialog = true;
  options.barrierDismissible = false;
  options.title = std::string(texts->voiceInputAllowVoiceTranscription());
  options.description = std::string(texts->voiceInputAlibabaCloudConvertsRecorded());
  options.content = content;
  options.actions = UnifiedOverlay::confirmActions(*texts, theme, std::string(texts->voiceInputStartTranscription()),
                                                   std::string(texts->voiceInputNotNow()));
  options.actionsAlignment = ActionsAlignment::end;
  Completer<bool> answered;
  overlay.show(std::move(options)).onCompleteWith([answered](const Future<std::optional<std::string>>& closed) {
    // The error check comes first, so `value()` is not read from a failed future. Anything but the
    // confirming result counts as a refusal: an overlay closed with no value gives false, and so
    // does one closed with a different string.
    const bool confirmed = !closed.hasError() && closed.value() == std::optional<std::string>(overlayConfirmed);
    answered.tryComplete(confirmed);
  });
  return answered.future();
}

}  // namespace vessa::ui

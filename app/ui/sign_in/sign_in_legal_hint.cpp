#include "ui/sign_in/sign_in_legal_hint.h"

#include <glibmm/markup.h>

#include "config/sign_in/legal_links.h"
#include "services/browser/web_link.h"

namespace vessa::ui {
namespace {

std::string link(const std::string& address, const std::string& text) {
  return "<a href=\"" + Glib::Markup::escape_text(address) + "\">" + Glib::Markup::escape_text(text) + "</a>";
}

}  // namespace

std::function<void(const std::string&)> SignInLegalHint::defaultOpen() {
  return [](const std::string& address) { launchWebAddress(address); };
}

SignInLegalHint::SignInLegalHint(const SignInLegalHintText& text, std::function<void(const std::string&)> open) {
  set_name("sign-in-legal-hint");
  get_style_context()->add_class("sign-in-legal-hint");
  set_markup(Glib::Markup::escape_text(text.lead) + link(kTermsOfServiceUri, text.terms) +
             Glib::Markup::escape_text(text.conjunction) + link(kPrivacyPolicyUri, text.privacyPolicy) +
             Glib::Markup::escape_text(text.end));
  set_justify(Gtk::JUSTIFY_CENTER);
  set_line_wrap(true);
  set_max_width_chars(48);
  // The label's links already show the pointing hand; a followed link opens
  // outside instead of GTK's own handler.
  signal_activate_link().connect(
      [open = std::move(open)](const Glib::ustring& address) {
        open(address);
        return true;
      },
      false);
}

}  // namespace vessa::ui

/*
 * Drives the sign-in view by setting entry texts and clicking buttons found by widget name, then
 * checks what the view shows against the form state and the client's session. The fixture takes
 * the backend, keyring, client and window from SignInBackendTest and adds the view. Answers arrive
 * while the loop runs, so a test pumps until a condition holds before it asserts what a request
 * led to. The legal hint test at the end needs no backend and builds the label alone.
 */
#include "ui/sign_in/sign_in_view.h"

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/infobar.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/session_storage.h"
#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "config/backend_client/supabase_route.h"
#include "core/text/json.h"
#include "data/keyring/key_store.h"
#include "data/preferences/preference_store.h"
#include "data/keyring/secret_file_fallback.h"
#include "ui/gtk_test.h"
#include "l10n/gen/app_localizations_en.h"
#include "l10n/l10n_context.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/sign_in/auth_form.h"
#include "support/backend_process.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "ui/sign_in/sign_in_backend_test.h"
#include "ui/sign_in/sign_in_legal_hint.h"
#include "test_paths.h"

namespace vessa {
namespace {

// Searches depth first, `root` included. A widget that has the name but is not a W yields null,
// which the loop one level up takes for "not found" before it tries the next sibling. Null
// therefore means either no such name or a different type.
template <class W>
W* findNamed(Gtk::Widget& root, const std::string& name) {
  if (root.get_name() == name) return dynamic_cast<W*>(&root);
  if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
    for (auto* child : container->get_children()) {
      if (auto* found = findNamed<W>(*child, name)) return found;
    }
  }
  return nullptr;
}

// GTK counts a widget as visible only if its parents are too, so an entry inside a hidden box is
// not shown. Null also counts as not shown: where a widget has to exist, assert its pointer
// separately.
bool shown(Gtk::Widget* widget) { return widget != nullptr && widget->is_visible(); }

using test::kReviewer;
using test::kReviewerPassword;

// The sign-in view in a window, against the real form notifier and a real
// client of the local backend with its session in a private keyring.
class SignInViewTest : public test::SignInBackendTest {
 protected:
  void SetUp() override {
    test::SignInBackendTest::SetUp();
    // A skipped base SetUp returns before it makes `container_` and `window_`, and both are
    // dereferenced below.
    if (IsSkipped()) return;
    view_ = std::make_unique<ui::SignInView>(*container_, L10nContext{});
    window_->add(*view_);
    window_->show_all();
  }

  // The view is built on `container_` and sits in `window_`, both of which the base resets, so it
  // has to go first. After a skip `view_` is null and the reset does nothing.
  void TearDown() override {
    view_.reset();
    test::SignInBackendTest::TearDown();
  }

  template <class W = Gtk::Widget>
  W* widget(const std::string& name) {
    return findNamed<W>(*view_, name);
  }

  std::unique_ptr<ui::SignInView> view_;
};

// Walks the whole code flow: address, wrong code, right code, form reset. The pointers fetched at
// the start are used to the end, so the view has to switch steps by hiding and showing the same
// widgets, not by building new ones.
TEST_F(SignInViewTest, an_e_mail_code_typed_into_the_view_signs_in_after_a_wrong_one_shows_the_backend_message) {
  auto* email = widget<Gtk::Entry>("sign-in-email");
  auto* code = widget<Gtk::Entry>("sign-in-code");
  auto* send = widget<Gtk::Button>("sign-in-send");
  auto* error = widget("sign-in-error");
  ASSERT_TRUE(email && code && send && error);
  EXPECT_TRUE(shown(email));
  EXPECT_TRUE(email->is_focus()) << "typing goes into the address at once";
  EXPECT_FALSE(shown(code));
  EXPECT_FALSE(send->get_sensitive()) << "nothing to send to yet";

  email->set_text(" viewer@example.com ");
  // The form keeps the blanks as typed. They have to be gone by the time the address is sent,
  // since the mail is looked up below under the bare address.
  EXPECT_EQ(form().email, " viewer@example.com ");
  ASSERT_TRUE(send->get_sensitive());
  send->clicked();
  ASSERT_TRUE(pumpUntil([&] { return shown(code) && !form().isLoading; }));
  EXPECT_FALSE(shown(email));
  EXPECT_TRUE(code->is_focus());
  EXPECT_TRUE(shown(widget("sign-in-back")));
  EXPECT_FALSE(shown(error)) << *form().error;
  const std::string mailed = mailedCode("viewer@example.com");
  ASSERT_EQ(mailed.size(), 6u) << "the code went to the address without blanks";

  // Letters are dropped and a seventh digit does not fit.
  code->set_text("12ab");
  EXPECT_EQ(code->get_text(), "12");
  EXPECT_EQ(form().code, "12");
  // Picks a code that is sure to differ from the mailed one: a mailed "482913" gives "000000", and
  // a mailed "000000" gives "111111".
  const std::string wrong = mailed == "000000" ? "111111" : "000000";
  // Seven digits go in, for example "0000009", and the first six stay. No button is clicked here:
  // reaching six digits is what starts the check.
  code->set_text(wrong + "9");
  EXPECT_EQ(code->get_text(), wrong);
  ASSERT_TRUE(pumpUntil([&] { return shown(error); })) << "six digits verify at once";
  EXPECT_FALSE(form().isLoading);
  auto* message = widget<Gtk::Label>("sign-in-error-text");
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->get_text(), *form().error);
  EXPECT_NE(message->get_text(), "Something went wrong. Please try again.") << "the backend's own words";
  EXPECT_EQ(client_->currentSession(), std::nullopt);

  code->set_text(mailed);
  EXPECT_FALSE(shown(error)) << "typing clears the error";
  // Waits for the end of loading as well as for the session, because the comparison with a fresh
  // AuthFormState would fail on a form that is still loading.
  ASSERT_TRUE(pumpUntil([&] { return client_->currentSession().has_value() && !form().isLoading; }));
  EXPECT_EQ(form(), AuthFormState{});
  EXPECT_TRUE(shown(email));
  EXPECT_EQ(email->get_text(), "") << "the field follows the reset form";
  EXPECT_FALSE(shown(code));
}

TEST_F(SignInViewTest, going_back_from_the_code_keeps_the_address_and_empties_the_code) {
  auto* email = widget<Gtk::Entry>("sign-in-email");
  email->set_text("back@example.com");
  // Activating the entry is what Enter does, so this covers sending without the button.
  email->activate();
  auto* code = widget<Gtk::Entry>("sign-in-code");
  ASSERT_TRUE(pumpUntil([&] { return shown(code) && !form().isLoading; }));
  // Two digits stay short of the six that start a check, so the form is idle when the back button
  // is clicked.
  code->set_text("12");
  widget<Gtk::Button>("sign-in-back")->clicked();
  EXPECT_TRUE(shown(email));
  EXPECT_EQ(email->get_text(), "back@example.com");
  EXPECT_FALSE(shown(code));
  EXPECT_EQ(code->get_text(), "");
}

TEST_F(SignInViewTest, the_reviewer_address_asks_for_a_password_and_signs_in_with_it) {
  auto* password = widget<Gtk::Entry>("sign-in-password");
  auto* signIn = widget<Gtk::Button>("sign-in-with-password");
  ASSERT_TRUE(password && signIn);
  EXPECT_FALSE(shown(password));

  // Differs from kReviewer in case only, so the match must ignore case. Nothing is pumped before
  // the checks: the password field has to replace the send button as soon as the text changes.
  widget<Gtk::Entry>("sign-in-email")->set_text("Reviewer@Example.com");
  EXPECT_TRUE(shown(password));
  EXPECT_FALSE(password->get_visibility()) << "the password is obscured";
  EXPECT_TRUE(shown(signIn));
  EXPECT_FALSE(shown(widget("sign-in-send")));
  EXPECT_FALSE(signIn->get_sensitive());

  password->set_text(kReviewerPassword);
  EXPECT_EQ(form().password, kReviewerPassword);
  password->activate();
  ASSERT_TRUE(pumpUntil([&] { return client_->currentSession().has_value() && !form().isLoading; }));
  EXPECT_EQ(form(), AuthFormState{});
  EXPECT_FALSE(shown(password));
}

using SignInLegalHintTest = test::GtkTest;

TEST_F(SignInLegalHintTest, links_the_terms_and_the_privacy_pages_and_opens_them_itself) {
  std::vector<std::string> opened;
  ui::SignInLegalHint hint(signInLegalHintText(AppLocalizationsEn("en")),
                           [&](const std::string& address) { opened.push_back(address); });
  EXPECT_EQ(hint.get_name(), "sign-in-legal-hint");
  EXPECT_EQ(hint.get_text(), "By signing in, you agree to our Terms and Privacy Policy.");
  // get_text() returns the words without their markup, while get_label() returns the markup as
  // set, which is where the link targets can be read.
  const std::string markup = hint.get_label();
  EXPECT_NE(markup.find("href=\"https://vessalink.app/tos\">Terms</a>"), std::string::npos);
  EXPECT_NE(markup.find("href=\"https://vessalink.app/privacy\">Privacy Policy</a>"), std::string::npos);

  gboolean handled = FALSE;
  // Emitting the signal on the label itself spares the test from hitting the link with a pointer.
  // Emission ends at the first handler that returns true, which `handled` reports.
  g_signal_emit_by_name(hint.gobj(), "activate-link", "https://vessalink.app/tos", &handled);
  EXPECT_TRUE(handled) << "GTK's own opener stays out";
  EXPECT_EQ(opened, std::vector<std::string>{"https://vessalink.app/tos"});
}

}  // namespace
}  // namespace vessa

/*
 * Edits one saved host through a draft held by hostEditProvider. A change in a field goes through
 * patch() to the provider's notifier, and the subscription answers a changed draft with refresh(),
 * which derives the title, the visible fields, the port error and the selections through
 * hostFormModel(). Text travels one way only: refresh() never writes the draft back into the text
 * fields, so typing is not disturbed. The advanced section and the masking of the secret are
 * toggles of the form, not of the draft, so their buttons call refresh() themselves.
 */
#include "ui/settings/host_form.h"

#include "l10n/gen/app_localizations.h"
#include "state/host_setup/host_edit.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/kit/segmented_control.h"
#include "ui/settings/settings_text.h"

namespace vessa::ui {

namespace {

// Ids of the choices in the connection method box and the authentication control. The same
// constants create the choices, select them and recognise them in the handlers, which turn them
// into HostTransport and HostAuth values before patching.
constexpr char kDirect[] = "direct";
constexpr char kRelay[] = "cloudflare";
constexpr char kPassword[] = "password";
constexpr char kKey[] = "key";

// Takes the whole buffer with its line breaks, since a key spans several lines.
std::string keyText(Gtk::TextView& view) { return view.get_buffer()->get_text(); }

}  // namespace

HostForm::HostForm(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                   std::function<AppTheme()> theme, HostDraft creating, HostFormSlots slots)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 14),
      container_(container),
      texts_(std::move(texts)),
      theme_(std::move(theme)),
      creating_(std::move(creating)),
      slots_(std::move(slots)) {
  // The parameters have been moved into members, so the body must read texts_, theme_ and
  // creating_; the texts pointer itself is null by now.
  const auto& t = *texts_;
  const auto current = theme_();
  const auto& scheme = current.colorScheme;
  set_name("host-form");
  setAccessibleId(*this, "host-form");

  title_.set_name("host-form-title");
  title_.set_xalign(0);
  title_.set_ellipsize(Pango::ELLIPSIZE_END);
  styleLabel(title_, current, SettingsText::heading, scheme.onSurface);
  subtitle_.set_text(std::string(t.profileConnectionDetailsComputer()));
  subtitle_.set_xalign(0);
  subtitle_.set_line_wrap(true);
  styleLabel(subtitle_, current, SettingsText::body, withOpacity(scheme.onSurface, 0.7));
  auto* heading = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  heading->pack_start(title_, Gtk::PACK_SHRINK);
  heading->pack_start(subtitle_, Gtk::PACK_SHRINK);
  pack_start(*heading, Gtk::PACK_SHRINK);

  // The fields are filled before their change handlers are connected further down, so the initial
  // texts do not count as edits of the draft.
  address_.set_text(creating_.address);
  address_.set_input_purpose(Gtk::INPUT_PURPOSE_URL);
  setUpField(addressField_, address_, "host-form-address", std::string(t.profileComputerAddress()),
             std::string(t.profileEnterIpAddressHostname()), 4);
  relay_.set_text(creating_.relayHostname);
  setUpField(relayField_, relay_, "host-form-relay", std::string(t.profileRelayHostname()),
             std::string(t.profileGetHostnameWhenPair()), 4);
  username_.set_text(creating_.username);
  username_.set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_LOWERCASE);
  setUpField(usernameField_, username_, "host-form-username", std::string(t.profileUsername()),
             std::string(t.profileLoginNameComputer()), 1);

  // The draft has one secret for both kinds of login, so it goes only into the field that matches.
  // For a host with key login this entry starts blank and the key view below gets the text.
  password_.set_text(creating_.auth == HostAuth::password ? creating_.secret : "");
  password_.set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
  password_.set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK);
  // Created without a label; refresh() sets the label, icon and tooltip to match the masking.
  visibility_ = Gtk::make_managed<AppActionButton>("", ActionStyle::transparent, theme_, KitIcon::visibility, true);
  visibility_->set_name("host-form-secret-visibility");
  setAccessibleId(*visibility_, "host-form-secret-visibility");
  visibility_->signal_clicked().connect([this] {
    toggles_.obscureSecret = !toggles_.obscureSecret;
    refresh();
  });
  passwordRow_.set_spacing(4);
  passwordRow_.pack_start(password_, Gtk::PACK_EXPAND_WIDGET);
  passwordRow_.pack_start(*visibility_, Gtk::PACK_SHRINK);
  setUpField(passwordField_, passwordRow_, "host-form-password-row", std::string(t.profilePassword()),
             std::string(t.profileLeaveBlankKeepCurrent()), 2);
  // setUpField() named the row that holds the entry and the button, so the entry needs an id and
  // names of its own.
  setAccessibleId(password_, "host-form-secret");
  password_.set_name("host-form-secret");
  // The field's name is what it holds, never the secret.
  password_.get_accessible()->set_name(std::string(t.profilePassword()));

  key_.get_buffer()->set_text(creating_.auth == HostAuth::key ? creating_.secret : "");
  // A key has long runs without spaces that word wrapping cannot break. Wrapping at characters
  // lets the scroller below do without a horizontal bar.
  key_.set_wrap_mode(Gtk::WRAP_CHAR);
  key_.set_monospace(true);
  key_.set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK);
  key_.set_name("host-form-key");
  setAccessibleId(key_, "host-form-key");
  key_.get_accessible()->set_name(std::string(t.profilePrivateKeyOpensshPem()));
  keyScroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  keyScroller_.set_shadow_type(Gtk::SHADOW_IN);
  // Three lines of the monospace font.
  keyScroller_.set_min_content_height(3 * 18 + 8);
  keyScroller_.add(key_);
  setUpField(keyField_, keyScroller_, "host-form-key-field", std::string(t.profilePrivateKeyOpensshPem()),
             std::string(t.profileLeaveBlankKeepCurrent2()), 4);

  // All five are packed once in a fixed order, and refresh() then shows the address or the relay,
  // and the password or the key.
  for (auto* field : {&addressField_, &relayField_, &usernameField_, &passwordField_, &keyField_}) {
    pack_start(field->box, Gtk::PACK_SHRINK);
  }

  howConnectionsWork_ = Gtk::make_managed<AppActionButton>(std::string(t.profileHowConnectionsWork()),
                                                           ActionStyle::transparent, theme_, KitIcon::helpOutline);
  howConnectionsWork_->set_name("host-form-how-connections-work");
  howConnectionsWork_->set_halign(Gtk::ALIGN_START);
  howConnectionsWork_->signal_clicked().connect([this] {
    if (slots_.openHowConnectionsWork) slots_.openHowConnectionsWork();
  });
  pack_start(*howConnectionsWork_, Gtk::PACK_SHRINK);
  if (slots_.enhancedInputSwitch) {
    // A host without a display name goes by its address: an empty name with the address
    // studio.local gives studio.local. This is read once, so typing in the name field later does
    // not pass a new name to the switch.
    const auto& hostName = creating_.name.empty() ? creating_.address : creating_.name;
    // The slot may return null, and then the form has no such switch.
    if (auto* control = slots_.enhancedInputSwitch(creating_.id, hostName)) pack_start(*control, Gtk::PACK_SHRINK);
  }

  advancedButton_ = Gtk::make_managed<AppActionButton>(std::string(t.profileAdvanced()), ActionStyle::transparent,
                                                       theme_, KitIcon::expandMore);
  advancedButton_->set_name("host-form-advanced");
  setAccessibleId(*advancedButton_, "host-form-advanced");
  advancedButton_->set_halign(Gtk::ALIGN_START);
  advancedButton_->signal_clicked().connect([this] {
    toggles_.showAdvanced = !toggles_.showAdvanced;
    refresh();
  });
  pack_start(*advancedButton_, Gtk::PACK_SHRINK);

  advanced_.set_spacing(14);
  advanced_.set_name("host-form-advanced-fields");
  name_.set_text(creating_.name);
  setUpField(nameField_, name_, "host-form-name", std::string(t.profileDisplayName()),
             std::string(t.profileOptionalUsesAddressBy()), 1);
  port_.set_text(creating_.port);
  port_.set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
  port_.set_max_width_chars(8);
  // An empty hint makes setUpField() add no hint label, so the line count of 0 is not used.
  setUpField(portField_, port_, "host-form-port", std::string(t.profileSshPort()), "", 0);
  portError_.set_name("host-form-port-error");
  setAccessibleId(portError_, "host-form-port-error");
  portError_.set_xalign(0);
  portError_.set_line_wrap(true);
  styleLabel(portError_, current, SettingsText::small, scheme.error);
  portField_.box.pack_start(portError_, Gtk::PACK_SHRINK);
  method_.append(kDirect, std::string(t.profileDirectWiFiLan()));
  method_.append(kRelay, std::string(t.profileVessaRelay()));
  // Each transport other than direct selects the relay, the same mapping that refresh() uses.
  method_.set_active_id(creating_.transport == HostTransport::direct ? kDirect : kRelay);
  setUpField(methodField_, method_, "host-form-method", std::string(t.profileConnectionMethod()), "", 0);
  authHeading_.set_text(std::string(t.profileAuthentication()));
  authHeading_.set_xalign(0);
  styleLabel(authHeading_, current, SettingsText::label, withOpacity(scheme.onSurface, 0.7));
  auth_ = Gtk::make_managed<AppSegmentedControl>(
      std::vector<AppSegmentedSegment>{
          {.value = kPassword, .label = std::string(t.profilePassword()), .icon = KitIcon::password,
           .globalKey = "host-form-auth-password"},
          {.value = kKey, .label = std::string(t.profileSshKey()), .icon = KitIcon::sshKey,
           .globalKey = "host-form-auth-key"},
      },
      creating_.auth == HostAuth::password ? kPassword : kKey, [this](const std::string& value) { chooseAuth(value); },
      theme_);
  auth_->set_name("host-form-auth");
  auth_->set_halign(Gtk::ALIGN_START);
  for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&nameField_.box, &portField_.box,
                                                                 &methodField_.box, &authHeading_, auth_}) {
    advanced_.pack_start(*widget, Gtk::PACK_SHRINK);
  }
  pack_start(advanced_, Gtk::PACK_SHRINK);

  // This must come before the flags below, because show_all() skips a widget marked no-show-all
  // together with its children, and the labels and inputs inside would stay hidden. Once marked,
  // the boxes keep the visibility refresh() gives them when a parent calls show_all().
  show_all();
  for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&addressField_.box, &relayField_.box,
                                                                 &passwordField_.box, &keyField_.box, &advanced_,
                                                                 &portError_}) {
    widget->set_no_show_all(true);
  }

  // Each text handler copies its text into the change and replaces just its own part of the draft
  // it is handed, so the other fields keep their latest values.
  address_.signal_changed().connect([this] {
    patch([text = address_.get_text()](HostDraft draft) { return draft.copyWith({.address = text}); });
  });
  relay_.signal_changed().connect([this] {
    patch([text = relay_.get_text()](HostDraft draft) { return draft.copyWith({.relayHostname = text}); });
  });
  username_.signal_changed().connect([this] {
    patch([text = username_.get_text()](HostDraft draft) { return draft.copyWith({.username = text}); });
  });
  // The password and the key write to the same secret, which is why chooseAuth() empties both
  // fields when the kind of login changes.
  password_.signal_changed().connect([this] {
    patch([text = password_.get_text()](HostDraft draft) { return draft.copyWith({.secret = text}); });
  });
  key_.get_buffer()->signal_changed().connect([this] {
    patch([text = keyText(key_)](HostDraft draft) { return draft.copyWith({.secret = text}); });
  });
  name_.signal_changed().connect([this] {
    patch([text = name_.get_text()](HostDraft draft) { return draft.copyWith({.name = text}); });
  });
  port_.signal_changed().connect([this] {
    patch([text = port_.get_text()](HostDraft draft) { return draft.copyWith({.port = text}); });
  });
  method_.signal_changed().connect([this] {
    const auto id = method_.get_active_id();
    // Stays empty when the id is neither of the two, as when no item is active, and
    // withTransportChosen() is handed that empty choice.
    std::optional<HostTransport> chosen;
    if (id == kDirect) chosen = HostTransport::direct;
    if (id == kRelay) chosen = HostTransport::cloudflare;
    patch([chosen](HostDraft draft) { return withTransportChosen(draft, chosen); });
  });
  // Runs each time the form is mapped, not just the first time. The transport is asked for at that
  // moment, so focus follows a choice made since construction.
  signal_map().connect([this] {
    if (showsAddress()) {
      address_.grab_focus();
    } else {
      relay_.grab_focus();
    }
  });
  // Subscribed only after every widget that refresh() touches has been created. The direct call
  // that follows paints the first state without waiting for a change.
  draftChanged_ = container_.listen(hostEditProvider, [this](const auto&, const auto&) { refresh(); });
  refresh();
}

HostForm::~HostForm() {
  // Ends the subscription first, so that no draft change can call refresh() on a form being torn
  // down.
  draftChanged_ = {};
  // What was typed goes with the form; the draft has been saved or dropped.
  creating_.secret.clear();
  // Must be set before the two fields are emptied: their change handlers are still connected and
  // would patch a blank secret into a draft still being edited.
  closing_ = true;
  password_.set_text("");
  key_.get_buffer()->set_text("");
}

void HostForm::setUpField(Field& field, Gtk::Widget& input, const std::string& id, const std::string& label,
                          const std::string& hint, int hintLines) {
  const auto current = theme_();
  const auto& scheme = current.colorScheme;
  field.box.set_spacing(4);
  // The suffix tells the box from its input: host-form-port sits inside host-form-port-field.
  field.box.set_name(id + "-field");
  field.label.set_text(label);
  field.label.set_xalign(0);
  styleLabel(field.label, current, SettingsText::label, withOpacity(scheme.onSurface, 0.8));
  input.set_name(id);
  setAccessibleId(input, id);
  // Nothing ties the label widget to the input, so the input carries the same text as its
  // accessible name.
  input.get_accessible()->set_name(label);
  field.box.pack_start(field.label, Gtk::PACK_SHRINK);
  field.box.pack_start(input, Gtk::PACK_SHRINK);
  // Without a hint no label is packed, so the box spacing leaves no gap below the input.
  if (!hint.empty()) {
    field.hint.set_text(hint);
    field.hint.set_xalign(0);
    field.hint.set_line_wrap(true);
    // The limit works together with wrapping and ellipsizing: at 2, a longer hint ends in an
    // ellipsis on its second line.
    field.hint.set_lines(hintLines);
    field.hint.set_ellipsize(Pango::ELLIPSIZE_END);
    styleLabel(field.hint, current, SettingsText::small, withOpacity(scheme.onSurface, 0.6));
    field.box.pack_start(field.hint, Gtk::PACK_SHRINK);
  }
}

HostDraft HostForm::current() const {
  const auto draft = *container_.read(hostEditProvider);
  // Once the edit has ended the form still shows what it was made for.
  return draft ? *draft : creating_;
}

// Taking a function instead of a finished draft lets a handler change one field without first
// reading the draft, so it cannot put back stale values of the others.
void HostForm::patch(const std::function<HostDraft(HostDraft)>& change) {
  if (closing_) return;
  container_.read(hostEditProvider.notifier())->patch(change);
}

bool HostForm::showsAddress() const { return current().transport == HostTransport::direct; }

void HostForm::chooseAuth(const std::string& value) {
  // Any value other than the key id counts as password.
  const auto auth = value == kKey ? HostAuth::key : HostAuth::password;
  // The field first, then the draft in one change: an untouched secret keeps the stored one.
  password_.set_text("");
  key_.get_buffer()->set_text("");
  // Emptying the fields can fire their handlers, which patch a blank secret into the draft. In the
  // reverse order that blank would land on the draft withAuthChosen() had just made and overwrite
  // its secret.
  patch([auth](HostDraft draft) { return withAuthChosen(draft, auth); });
  auth_->setSelected(value);
}

void HostForm::refresh() {
  const auto draft = current();
  const auto model = hostFormModel(*texts_, creating_, draft, toggles_);
  title_.set_text(model.title);
  // Hiding an entry does not clear it, so text typed for the address is still in its field after a
  // switch to the relay and back.
  addressField_.box.set_visible(model.target == HostTargetField::address);
  relayField_.box.set_visible(model.target == HostTargetField::relayHostname);
  passwordField_.box.set_visible(!model.secretMultiline);
  keyField_.box.set_visible(model.secretMultiline);
  // GTK's visibility means that the typed characters can be read, hence the negation.
  password_.set_visibility(!model.secretMasked);
  visibility_->setIcon(model.visibilityIcon);
  visibility_->setLabel(model.visibilityTooltip);
  visibility_->setTooltip(model.visibilityTooltip);
  advancedButton_->setIcon(model.advancedIcon);
  advanced_.set_visible(toggles_.showAdvanced);
  if (toggles_.showAdvanced) advanced_.show_all();
  // Without an error the text is blanked and the label hidden, so it takes no room below the port.
  portError_.set_text(model.portError.value_or(""));
  portError_.set_visible(model.portError.has_value());
  const char* method = draft.transport == HostTransport::direct ? kDirect : kRelay;
  // Moving the box fires its change handler, which patches the draft from inside this refresh.
  // Leaving a matching id alone means that an ordinary refresh starts no such round.
  if (method_.get_active_id() != method) method_.set_active_id(method);
  const char* auth = draft.auth == HostAuth::password ? kPassword : kKey;
  // Brings the control into line when the draft's kind of login was changed by something other
  // than a click on it.
  if (auth_->selected() != auth) auth_->setSelected(auth);
}

}  // namespace vessa::ui

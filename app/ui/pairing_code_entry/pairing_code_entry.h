#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include <memory>
#include <optional>
#include <string>

#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "l10n/l10n_context.h"

namespace vessa::ui {

// The joining side of pairing: the code shown on a signed-in device, typed
// here. A successful code signs this device in; the signed-in view then
// replaces whatever holds the entry.
class PairingCodeEntry : public Gtk::Box {
 public:
  PairingCodeEntry(ProviderContainer& container, const L10nContext& context);
  ~PairingCodeEntry() override;

  void submit();
  // For a host that gives the entry its own heading: the field, the button
  // and the error only, from the left edge.
  void useHostHeading();

 private:
  void refresh();

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  bool busy_ = false;
  std::optional<std::string> error_;

  Gtk::Label heading_;
  Gtk::Label subheading_;
  Gtk::Entry code_;
  Gtk::Label errorText_;
  Gtk::Button connect_;
  Gtk::Spinner spinner_;
  WeakRefFactory<PairingCodeEntry> weak_{this};
};

// A link that turns into the code entry when pressed, for as long as it is
// shown.
class PairingCodeLink : public Gtk::Box {
 public:
  PairingCodeLink(ProviderContainer& container, const L10nContext& context);

 private:
  ProviderContainer& container_;
  L10nContext context_;
  Gtk::Button link_;
  std::unique_ptr<PairingCodeEntry> entry_;
};

}  // namespace vessa::ui

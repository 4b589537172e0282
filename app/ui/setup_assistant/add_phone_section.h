#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>

#include "core/async/task.h"
#include "ui/setup_assistant/setup_step_parts.h"

namespace vessa {
class AddPhoneSectionModel;
class ProviderContainer;
struct PairingCode;
}

namespace vessa::ui {

class QrCodeView;

// The done step's card with a pairing code for a phone, as a QR code and
// as digits. Empty, of no size, while there is no code.
class AddPhoneSection : public Gtk::Box {
 public:
  AddPhoneSection(const SetupStepContext& context, ProviderContainer& container);
  // With the code issued by `issue` instead of the account's pairing service.
  AddPhoneSection(const SetupStepContext& context, std::function<Task<PairingCode>()> issue);
  ~AddPhoneSection() override;

  const AddPhoneSectionModel& model() const { return *model_; }
  // Null while no code is shown.
  const QrCodeView* qrCode() const { return qr_; }
  const Gtk::Label* digits() const { return digits_; }

 private:
  void rebuild();
  SetupStepContext context_;
  std::unique_ptr<AddPhoneSectionModel> model_;
  std::unique_ptr<SetupCard> card_;
  QrCodeView* qr_ = nullptr;
  Gtk::Label* digits_ = nullptr;
};

}  // namespace vessa::ui

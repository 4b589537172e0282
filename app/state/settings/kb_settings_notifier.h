#pragma once

// The app's own keyboard settings, kept under the preference kb_settings_v1.

#include <memory>

#include "core/async/future.h"
#include "core/providers/providers.h"
#include "domain/settings/kb_settings.h"

namespace vessa {

// Starts with the defaults and takes the stored settings once they are read;
// a store that cannot be read, or holds text of the wrong shape, leaves the
// defaults. Each setter changes the state at once and saves the whole record
// without waiting; a failed save is logged only. A setter called before the
// stored settings arrive keeps its field over the stored one, and the record
// is saved once they have arrived.
class KbSettingsNotifier : public Notifier<KbSettings>, public std::enable_shared_from_this<KbSettingsNotifier> {
 public:
  KbSettings build() override;

  void setHaptics(bool on);
  void setKeySound(bool on);
  void setLongPressAccents(bool on);

  // Settles when the stored settings have been read or given up on.
  Future<void> restored() const { return restored_; }

 private:
  Task<void> restore();
  void change(const KbSettings::Changes& changes);

  Future<void> restored_ = Future<void>::fromValue();
  // Changes made before the stored settings arrive are newer than them: they
  // are laid over them when they come, and saved then.
  KbSettings::Changes earlyChanges_;
  bool earlyChange_ = false;
  bool restoring_ = false;
};

extern const NotifierProvider<KbSettingsNotifier> kbSettingsProvider;

}  // namespace vessa

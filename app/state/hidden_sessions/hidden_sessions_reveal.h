#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/providers/listenable.h"
#include "core/providers/providers.h"
#include "core/async/task.h"

namespace vessa {

// A hidden session as the navigation and the tabs name it.
struct HiddenSessionEntry {
  std::string projectId;
  std::string sessionId;
  std::string sessionKind;

  bool operator==(const HiddenSessionEntry&) const = default;
};

// Whether hidden sessions are shown, for this run. Off at the start; the
// reveal ends by itself once the application was out of view for 60 s. While
// off, every concealment (the reveal ending, a mark changing) removes hidden
// sessions from the projects' selections, the last-session memory and the
// tabs, so a session hidden on another device leaves this one too.
class HiddenSessionsReveal : public Notifier<bool> {
 public:
  bool build() override;

  void set(bool value);
  // Awaits the database and each navigation write in turn; idempotent.
  Task<void> dismiss(std::vector<HiddenSessionEntry> entries);

  // Whether the user already confirmed what hiding does, in this run.
  bool hideExplanationShown() const { return hideExplanationShown_; }
  void confirmHideExplanation() { hideExplanationShown_ = true; }

 private:
  void visibilityChanged(bool visible);
  void dismissOpenHiddenSessions();

  std::optional<MonoTime> backgroundedAt_;
  bool hideExplanationShown_ = false;
  ListenerRegistration visibility_;
};

extern const NotifierProvider<HiddenSessionsReveal> hiddenSessionsRevealProvider;

// The number of the profile's hidden sessions; 0 without a profile.
Stream<std::int64_t> watchHiddenSessionCountOfProfile(Ref ref);
extern const StreamProvider<std::int64_t> hiddenSessionCountProvider;

}  // namespace vessa

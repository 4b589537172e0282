/*
 * Weighs the stored preference against the host's lists and builds the create request, keeping
 * enough state between calls to tell a real change from a repeat. A reply goes through
 * reconcileWindows before createStep, because the window settled there becomes part of the
 * request. createStep compares the finished JSON text with lastCreate_, so whatever must be sent
 * again has to clear that text first. The missing-window count is shared: reconcileWindows raises
 * it and createSent restarts it with a longer limit.
 */
#include "domain/virtual_display/vd_source_selection.h"

#include <algorithm>
#include <cmath>

namespace vessa {

namespace {

constexpr int kFps = 30;
constexpr int kVirtualScale = 2;
// Counted replies without a window before reconcileWindows answers true: with 2, the second one
// does.
constexpr int kMissingWindowLimit = 2;
// An application just asked for gets about eight rounds to open a window.
constexpr int kMissingWindowLimitAfterCreate = 8;

// The pointer leads into the given vector, so it holds only while that vector is neither changed
// nor destroyed.
const VdApplication* applicationOf(const std::vector<VdApplication>& applications, const std::string& bundleId) {
  auto found = std::find_if(applications.begin(), applications.end(),
                            [&](const VdApplication& application) { return application.bundleId == bundleId; });
  return found != applications.end() ? &*found : nullptr;
}

const VdApplication* applicationWithWindow(const std::vector<VdApplication>& applications, std::int64_t windowId) {
  for (const auto& application : applications) {
    for (const auto& window : application.windows) {
      if (window.id == windowId) return &application;
    }
  }
  return nullptr;
}

bool hasWindow(const VdApplication& application, std::int64_t windowId) {
  return std::any_of(application.windows.begin(), application.windows.end(),
                     [windowId](const VdWindow& window) { return window.id == windowId; });
}

std::optional<VdDisplay> primaryOrFirst(const std::vector<VdDisplay>& displays) {
  if (displays.empty()) return std::nullopt;
  auto primary = std::find_if(displays.begin(), displays.end(), [](const VdDisplay& display) { return display.isPrimary; });
  return primary != displays.end() ? *primary : displays.front();
}

}  // namespace

VdSourceSelection::VdSourceSelection(VdSourcePreference preference,
                                     std::function<std::optional<std::int64_t>()> requestedWindow)
    : preference_(std::move(preference)), requestedWindow_(std::move(requestedWindow)) {
  // An empty std::function throws when called, so its presence is tested here and again in
  // applyPreference.
  if (requestedWindow_) selectedWindowId_ = requestedWindow_();
}

bool VdSourceSelection::applyPreference(const VdSourcePreference& next, const std::vector<VdApplication>& applications) {
  if (next == preference_) return false;
  // The old value is kept because the bundle ids are compared below, after preference_ has already
  // changed.
  const VdSourcePreference previous = std::exchange(preference_, next);
  // After a change the same missing display id may be reported once more.
  reportedMissingDisplay_.reset();
  if (preference_.mode != "app") {
    selectedWindowId_.reset();
    return true;
  }
  const std::string bundleId = preference_.bundleId.value_or("");
  if (preference_.bundleId != previous.bundleId) {
    const auto* application = applicationOf(applications, bundleId);
    // selectWindow may have stored a window before its application was chosen. If 7 was picked
    // under another application and the new one lists 7, it stays; otherwise the requested window
    // takes over.
    const bool keep = selectedWindowId_ && application != nullptr && hasWindow(*application, *selectedWindowId_);
    if (!keep) selectedWindowId_ = requestedWindow_ ? requestedWindow_() : std::nullopt;
  }
  // Without a requested window the first listed one is taken. If none is listed the selection
  // stays empty and the create request carries no windowId.
  if (!selectedWindowId_) {
    const auto* application = applicationOf(applications, bundleId);
    if (application != nullptr && !application->windows.empty()) selectedWindowId_ = application->windows.front().id;
  }
  return true;
}

bool VdSourceSelection::selectWindow(std::int64_t windowId, const std::vector<VdApplication>& applications) {
  if (selectedWindowId_ == windowId) return false;
  selectedWindowId_ = windowId;
  // Another application's window waits for its application to be chosen.
  const auto* owner = applicationWithWindow(applications, windowId);
  // The id is stored even when the answer is false. A window that no listed application owns
  // counts as worth a create step.
  return owner == nullptr || owner->bundleId == preference_.bundleId.value_or("");
}

void VdSourceSelection::forgetKnownWindows() {
  knownWindowIds_.clear();
  knownBundleId_.reset();
}

bool VdSourceSelection::reconcileWindows(const std::vector<VdApplication>& applications, bool primaryOnlyReported,
                                         bool errorShown) {
  if (preference_.mode != "app") {
    selectedWindowId_.reset();
    forgetKnownWindows();
    return false;
  }
  if (!preference_.bundleId || preference_.bundleId->empty()) return false;
  const std::string& bundleId = *preference_.bundleId;
  const auto* application = applicationOf(applications, bundleId);
  // Only a list with entries shows that the application is not running. An empty list falls
  // through and leaves the selection and the count as they are.
  if (application == nullptr && !applications.empty()) {
    selectedWindowId_.reset();
    forgetKnownWindows();
    missingWindows_ = 0;
    missingLimit_ = kMissingWindowLimit;
    return false;
  }
  const std::vector<VdWindow> none;
  const auto& windows = application != nullptr ? application->windows : none;
  if (!windows.empty()) {
    missingWindows_ = 0;
    missingLimit_ = kMissingWindowLimit;
    std::set<std::int64_t> previous;
    // Ids known from another application are not compared, so previous stays empty on the first
    // listing and no window there passes for a new one.
    if (knownBundleId_ == bundleId) previous = knownWindowIds_;
    knownWindowIds_.clear();
    for (const auto& window : windows) knownWindowIds_.insert(window.id);
    knownBundleId_ = bundleId;
    // A window list with entries implies that application is not null, which makes the dereference
    // valid.
    const bool selectedListed = selectedWindowId_ && hasWindow(*application, *selectedWindowId_);
    if (!selectedListed) {
      selectedWindowId_ = windows.front().id;
    } else if (!previous.empty()) {
      // A window that has just appeared on screen is the one the user opened.
      auto fresh = std::find_if(windows.begin(), windows.end(), [&](const VdWindow& window) {
        // With 4 and 5 known and 4 selected, a reply listing 4, 5 and an on-screen 9 selects 9.
        // Had 9 been off screen, it would now be known and would not be picked when it appears
        // later.
        return window.onScreen && !previous.contains(window.id);
      });
      if (fresh != windows.end()) selectedWindowId_ = fresh->id;
    }
    // A switched window needs no signal here: its id changes the request text, which createStep
    // notices.
    return false;
  }
  if (primaryOnlyReported || applications.empty()) return false;
  // The count goes on while an error is shown; only the answer is held back.
  ++missingWindows_;
  return missingWindows_ >= missingLimit_ && !errorShown;
}

std::optional<VdDisplay> VdSourceSelection::mirrorDisplay(const std::vector<VdDisplay>& displays, VdCreateStep& step) {
  if (displays.empty()) return std::nullopt;
  if (preference_.displayId) {
    const auto id = *preference_.displayId;
    auto named = std::find_if(displays.begin(), displays.end(), [id](const VdDisplay& display) { return display.id == id; });
    if (named != displays.end()) return *named;
    // Replies keep coming while the id is missing, so the reset is handed out once per id.
    // preference_ itself is left alone, and until it changes each call falls back to the primary
    // or first display.
    if (reportedMissingDisplay_ != id) {
      reportedMissingDisplay_ = id;
      step.resetPreference = VdSourcePreference{"mirror", std::nullopt, std::nullopt, preference_.virtualAspect};
    }
  }
  return primaryOrFirst(displays);
}

VdCreateStep VdSourceSelection::createStep(const VdCreateInputs& inputs) {
  VdCreateStep step;
  if (!inputs.headless) return step;
  // A headless host has the last word, then primaryOnly, and only then the stored mode.
  const std::string mode = *inputs.headless ? "virtual" : inputs.primaryOnly ? "mirror" : preference_.mode;
  // all_of is true for an empty list, hence the separate test: no displays does not mean all
  // asleep.
  const bool allAsleep =
      !inputs.displays.empty() &&
      std::all_of(inputs.displays.begin(), inputs.displays.end(), [](const VdDisplay& display) { return display.asleep; });
  if ((mode == "virtual" || mode == "app") && allAsleep) {
    step.outcome = VdCreateStep::Outcome::holdForWake;
    // Forgetting the text lets the same request go out again after the wake.
    lastCreate_.reset();
    return step;
  }
  Json request = Json::object();
  request["op"] = "create";
  if (mode == "virtual") {
    step.disarmWake = true;
    const VdSize size = vdVirtualDimensions(preference_.virtualAspect, inputs.viewport);
    request["mode"] = "virtual";
    request["w"] = size.w;
    request["h"] = size.h;
    request["scale"] = kVirtualScale;
  } else {
    if (inputs.displays.empty()) return step;
    auto display = inputs.primaryOnly ? primaryOrFirst(inputs.displays) : mirrorDisplay(inputs.displays, step);
    if (!display) return step;
    // One awake display is enough to pass the check above, yet the chosen one may still sleep.
    if (display->asleep) {
      step.outcome = VdCreateStep::Outcome::holdForWake;
      lastCreate_.reset();
      return step;
    }
    step.disarmWake = true;
    const std::string bundleId = preference_.bundleId.value_or("");
    if (mode == "app" && bundleId.empty()) return step;
    // An empty application list proves nothing, so the request then stays in mode "app".
    const bool notRunning = mode == "app" && !inputs.applications.empty() &&
                            applicationOf(inputs.applications, bundleId) == nullptr;
    if (notRunning) {
      // Mirrored from the chosen display until the host lists it.
      request["mode"] = "mirror";
      request["displayId"] = display->id;
    } else {
      request["mode"] = mode;
      request["displayId"] = display->id;
      if (mode == "app") {
        request["bundleId"] = bundleId;
        if (selectedWindowId_) request["windowId"] = *selectedWindowId_;
      }
    }
  }
  request["fps"] = kFps;
  request["bitrate"] = inputs.bitrate;
  if (inputs.viewport) {
    // Whole numbers keep tiny viewport changes out of the text: 1179.6 and 1180.2 both give 1180.
    request["viewportW"] = std::llround(inputs.viewport->first);
    request["viewportH"] = std::llround(inputs.viewport->second);
  }
  std::string text = toJsonText(request);
  if (lastCreate_ == text) {
    step.outcome = VdCreateStep::Outcome::unchanged;
    return step;
  }
  // Remembered before the caller hands it over, so without forgetLastCreate a failed send would
  // read as unchanged next time.
  lastCreate_ = text;
  step.outcome = VdCreateStep::Outcome::send;
  step.request = std::move(request);
  step.text = std::move(text);
  return step;
}

void VdSourceSelection::createSent(const std::string& mode) {
  if (mode != "app") return;
  // The count starts anew with the longer limit, which holds until a reply lists a window or no
  // longer lists the application.
  missingWindows_ = 0;
  missingLimit_ = kMissingWindowLimitAfterCreate;
}

void VdSourceSelection::bitrateChanged(std::int64_t bitrate) {
  if (!lastCreate_) return;
  // Without this rewrite the next createStep would see a different bitrate and send a second
  // create for a change already made.
  Json request = parseJson(*lastCreate_);
  request["bitrate"] = bitrate;
  lastCreate_ = toJsonText(request);
}

}  // namespace vessa

#pragma once

// The viewer's side of choosing what a host's display shows: the stored
// preference against the host's latest `displays` reply gives the create
// request, the captured application's window follows the host's window
// list, and a request equal to the last one sent is not sent again. Pure;
// the viewer session feeds it and carries out what it answers.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/text/json.h"
#include "domain/virtual_display/vd_catalogue.h"
#include "domain/virtual_display/vd_source_preference.h"

namespace vessa {

// What the host said last, and what the viewer knows of its own side.
struct VdCreateInputs {
  std::optional<bool> headless;  // none until the first reply
  bool primaryOnly = false;
  std::vector<VdDisplay> displays;
  std::vector<VdApplication> applications;  // those with a bundle id
  std::optional<std::pair<double, double>> viewport;
  std::int64_t bitrate = 0;
};

struct VdCreateStep {
  enum class Outcome {
    stop,         // nothing to ask for now
    holdForWake,  // every display involved sleeps
    unchanged,    // the same request went out last
    send,
  };
  Outcome outcome = Outcome::stop;
  // A display was found awake (or a virtual one is asked for).
  bool disarmWake = false;
  Json request;      // with Outcome::send
  std::string text;  // the request's JSON text, what is compared next time
  // Set once per missing display id: store this instead of the preference.
  std::optional<VdSourcePreference> resetPreference;
};

class VdSourceSelection {
 public:
  // `requestedWindow` is read when a new application is chosen.
  VdSourceSelection(VdSourcePreference preference, std::function<std::optional<std::int64_t>()> requestedWindow);

  const VdSourcePreference& preference() const { return preference_; }
  std::optional<std::int64_t> selectedWindowId() const { return selectedWindowId_; }

  // True when the preference changed: run the create step then, and in
  // mode "app" ask for the displays at once.
  bool applyPreference(const VdSourcePreference& next, const std::vector<VdApplication>& applications);
  // True when the create step should run.
  bool selectWindow(std::int64_t windowId, const std::vector<VdApplication>& applications);
  // On every reply, before the create step; true when the captured
  // application has had no windows for too long (the capture ends).
  bool reconcileWindows(const std::vector<VdApplication>& applications, bool primaryOnlyReported, bool errorShown);

  // Builds the request; with Outcome::send it is remembered as sent.
  VdCreateStep createStep(const VdCreateInputs& inputs);
  // The request was handed to the stream.
  void createSent(const std::string& mode);
  // New connection, retry, host error, holding for wake: send again next time.
  void forgetLastCreate() { lastCreate_.reset(); }
  void retried() {
    lastCreate_.reset();
    missingWindows_ = 0;
  }
  // A bitrate change the host accepted rewrites the remembered request.
  void bitrateChanged(std::int64_t bitrate);

 private:
  std::optional<VdDisplay> mirrorDisplay(const std::vector<VdDisplay>& displays, VdCreateStep& step);
  void forgetKnownWindows();

  VdSourcePreference preference_;
  std::function<std::optional<std::int64_t>()> requestedWindow_;
  std::optional<std::int64_t> selectedWindowId_;
  std::optional<std::string> lastCreate_;
  int missingWindows_ = 0;
  int missingLimit_ = 2;
  std::set<std::int64_t> knownWindowIds_;
  std::optional<std::string> knownBundleId_;
  std::optional<std::int64_t> reportedMissingDisplay_;
};

}  // namespace vessa

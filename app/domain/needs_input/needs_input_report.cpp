/*
 * Builds the identifying and transmitted parts of a report about a session waiting at a menu, and
 * the wait between delivery attempts. The digest lets equal menus be recognised by their text,
 * while the body carries the separate menuSig.
 */
#include "domain/needs_input/needs_input_report.h"

#include <glib.h>

#include <algorithm>

#include "core/memory/gobject_ptr.h"
#include "core/text/json.h"
#include "core/text/text_trim.h"
#include "domain/observation/agent_prompt_detect.h"

namespace vessa {
namespace {

constexpr Duration kFirstRetryWait = seconds(10);
constexpr Duration kLongestRetryWait = seconds(300);
constexpr int kMostDoublings = 5;

}  // namespace

std::string NeedsInputReport::tag() const { return "needs-input:" + machineId + ":" + sessionId; }

NeedsInputReport NeedsInputReport::withEvent(std::string newEvent) const {
  NeedsInputReport copy = *this;
  copy.event = std::move(newEvent);
  return copy;
}

// Each label is preceded by a line break, so a menu without a question and with options Yes and No
// hashes as "\nYes\nNo". Order matters: swapped options give another digest.
std::string needsInputMenuDigest(const AgentPromptMenu& menu) {
  std::string lines(menu.question ? trimWhiteSpace(*menu.question) : std::string_view());
  for (const auto& option : menu.options) {
    lines += '\n';
    lines += trimWhiteSpace(option.label);
  }
  // GLib returns a newly allocated string; GlibString holds it while the result is copied.
  const GlibString hex(
      g_compute_checksum_for_data(G_CHECKSUM_SHA1, reinterpret_cast<const guchar*>(lines.data()), lines.size()));
  return std::string(hex.get());
}

Duration needsInputRetryWait(int failedAttempts) {
  // Clamping first keeps the shift in range for negative or very large counts.
  const int doublings = std::clamp(failedAttempts, 0, kMostDoublings);
  // Four failures give 10 * 16 = 160 seconds; five give 320, cut to 300.
  return std::clamp(kFirstRetryWait * (1 << doublings), kFirstRetryWait, kLongestRetryWait);
}

std::string encodeNeedsInputReportBody(const NeedsInputReport& report) {
  Json body = Json::object();
  body["machineId"] = report.machineId;
  body["sessionId"] = report.sessionId;
  body["event"] = report.event;
  body["projectId"] = report.projectId;
  body["menuSig"] = report.menuSig;
  return toJsonText(body);
}

}  // namespace vessa

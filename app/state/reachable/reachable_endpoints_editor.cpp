/*
 * Holds a device's list of manual endpoints with an optional add or edit form, and works out what
 * the editor shows. The setters fill the form's draft, and checkReachableEndpointDraft turns it
 * into an endpoint or errors; model() and submit() both use that check, so the button and the save
 * follow the same rules. submit() and remove() change a copy of the list and give it to
 * saveList(), which adopts it only after the save callback succeeds. Meanwhile saving_ blocks new
 * forms, submits and removals.
 */
#include "state/reachable/reachable_endpoints_editor.h"

#include <algorithm>
#include <utility>

#include "config/backend_client/supabase_client.h"
#include "core/base/log.h"
#include "core/text/ascii_text.h"
#include "core/text/text_trim.h"
#include "domain/connection/connection_channel.h"
#include "domain/reachable/reachable_host.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {

namespace {

// The source is left out on purpose of the comparison: the same address from another source is
// still a duplicate.
bool sameEndpoint(const ReachableEndpoint& a, const ReachableEndpoint& b) {
  return a.transport == b.transport && a.host == b.host && a.port == b.port && a.routeClass == b.routeClass;
}

ReachableEndpointDraft draftOf(const ReachableEndpoint& endpoint) {
  return {.host = endpoint.host, .port = std::to_string(endpoint.port), .transport = endpoint.transport,
          .routeClass = endpoint.routeClass};
}

}  // namespace

std::string endpointAddress(const ReachableEndpoint& endpoint) {
  // The host is stored without its port, so a colon in it means IPv6, which needs brackets to keep
  // the port apart: "::1" with port 4000 gives "[::1]:4000".
  const bool ipv6 = endpoint.host.find(':') != std::string::npos;
  return (ipv6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" + std::to_string(endpoint.port);
}

std::string reachableTransportText(const AppLocalizations& texts, const std::string& transport) {
  if (transport == "ssh") return std::string(texts.reachableEndpointTransportSsh());
  if (transport == "app_auth_tcp_v1") return std::string(texts.reachableEndpointTransportApp());
  // An unknown transport is shown as it is stored rather than hidden; unknown route classes below
  // are treated alike.
  return transport;
}

std::string reachableRouteClassText(const AppLocalizations& texts, const std::string& routeClass) {
  if (routeClass == "public_direct") return std::string(texts.reachableEndpointPublicDirect());
  if (routeClass == "user_relay") return connectionChannelLabel(ConnectionChannel::userRelay);
  return routeClass;
}

// Host and port are both checked before returning, so both errors can be reported at once. An
// endpoint is set only when both are valid and it is no duplicate.
ReachableEndpointCheck checkReachableEndpointDraft(const ReachableEndpointDraft& draft,
                                                   const std::vector<ReachableEndpoint>& others) {
  ReachableEndpointCheck check;
  const std::string_view host = trimWhiteSpace(draft.host);
  std::string normalized;
  if (host.empty()) {
    check.host = ReachableHostError::empty;
  } else if (host.find_first_of("[]") != std::string_view::npos) {
    // The normaliser takes "[v6]" too, but here the brackets are a sign of
    // an address pasted with its port.
    check.host = ReachableHostError::invalid;
  } else {
    try {
      // The normalised form is what gets compared and stored, so spellings that normalise alike
      // count as one host. Only ArgumentError means a bad host; other exceptions pass through.
      normalized = normalizeReachableHost(host);
    } catch (const ArgumentError&) {
      check.host = ReachableHostError::invalid;
    }
  }
  const std::string_view port = trimWhiteSpace(draft.port);
  std::int64_t portNumber = 0;
  if (port.empty()) {
    // A sign or a point is not a digit, so "-1" and "80.5" are reported as not whole numbers and
    // never reach the range test.
    check.port = ReachablePortError::empty;
  } else if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    check.port = ReachablePortError::notWholeNumber;
  } else {
    // Too many digits to fit is out of range as well.
    const auto parsed = parseDecimalInt64(port);
    // "1024" and "65535" are the accepted ends; "80" and "70000" are out of range.
    if (!parsed || *parsed < 1024 || *parsed > 65535) {
      check.port = ReachablePortError::outOfRange;
    } else {
      portNumber = *parsed;
    }
  }
  // Duplicates are looked for only with a valid host and port, so a duplicate never appears
  // together with a field error.
  if (check.host || check.port) return check;
  ReachableEndpoint endpoint{.host = normalized, .port = portNumber, .transport = draft.transport,
                             .routeClass = draft.routeClass, .source = ReachableEndpointSource::manualDevice};
  check.duplicate = std::any_of(others.begin(), others.end(),
                                [&](const ReachableEndpoint& other) { return sameEndpoint(other, endpoint); });
  if (!check.duplicate) check.endpoint = std::move(endpoint);
  return check;
}

std::optional<std::string> reachableHostErrorText(const AppLocalizations& texts,
                                                  std::optional<ReachableHostError> error) {
  if (!error) return std::nullopt;
  switch (*error) {
    case ReachableHostError::empty:
      return std::string(texts.reachableEndpointHostEmptyError());
    case ReachableHostError::invalid:
      return std::string(texts.reachableEndpointHostInvalidError());
  }
  return std::nullopt;
}

std::optional<std::string> reachablePortErrorText(const AppLocalizations& texts,
                                                  std::optional<ReachablePortError> error) {
  if (!error) return std::nullopt;
  switch (*error) {
    case ReachablePortError::empty:
      return std::string(texts.reachableEndpointPortEmptyError());
    case ReachablePortError::notWholeNumber:
      return std::string(texts.reachableEndpointPortInvalidError());
    case ReachablePortError::outOfRange:
      return std::string(texts.reachableEndpointPortRangeError());
  }
  return std::nullopt;
}

std::string reachableEndpointsSaveText(const AppLocalizations& texts, ReachableEndpointsSaveOutcome outcome) {
  switch (outcome) {
    case ReachableEndpointsSaveOutcome::saved:
      return std::string(texts.reachableEndpointsSaved());
    case ReachableEndpointsSaveOutcome::notOwner:
      return std::string(texts.reachableEndpointsSaveNotOwner());
    case ReachableEndpointsSaveOutcome::failed:
      break;
  }
  return std::string(texts.reachableEndpointsSaveFailed());
}

ReachableEndpointsSaveOutcome reachableEndpointsSaveFailure(const std::exception_ptr& error) {
  // Errors of other types, and other backend codes, end up as a plain failure.
  if (const auto* refused = errorAs<BackendApiError>(error)) {
    // No such device of the account, or not allowed to write it.
    if (refused->code() == "P0002" || refused->code() == "42501") return ReachableEndpointsSaveOutcome::notOwner;
  }
  return ReachableEndpointsSaveOutcome::failed;
}

ReachableEndpointsEditor::ReachableEndpointsEditor(std::shared_ptr<const AppLocalizations> texts,
                                                   std::vector<ReachableEndpoint> endpoints, bool readOnly, Save save)
    : texts_(std::move(texts)), endpoints_(std::move(endpoints)), readOnly_(readOnly), save_(std::move(save)) {}

ReachableEndpointsEditorModel ReachableEndpointsEditor::model() const {
  const auto& texts = *texts_;
  ReachableEndpointsEditorModel model;
  model.readOnly = readOnly_;
  model.saving = saving_;
  model.showsEmpty = endpoints_.empty();
  for (const auto& endpoint : endpoints_) {
    const std::string address = endpointAddress(endpoint);
    model.rows.push_back({.text = texts.reachableEndpointRow(reachableTransportText(texts, endpoint.transport), address),
                          .routeClass = reachableRouteClassText(texts, endpoint.routeClass),
                          .removeTitle = std::string(texts.reachableEndpointRemoveTitle()),
                          .removeBody = texts.reachableEndpointRemoveBody(address)});
  }
  // Read-only stops after the rows: the form, the add button and the full notice keep their
  // defaults.
  if (readOnly_) {
    model.readOnlyNotice = std::string(texts.reachableEndpointsReadOnlyNotice());
    return model;
  }
  // Compared with >= because the constructor takes a list of any length, which may already be over
  // the limit.
  const bool full = endpoints_.size() >= kReachableEndpointsLimit;
  model.canAdd = !full && !saving_;
  if (full) model.fullNotice = texts.reachableEndpointsFull(static_cast<std::int64_t>(kReachableEndpointsLimit));
  if (form_) {
    const auto check = checkReachableEndpointDraft(form_->draft, othersThanEdited());
    ReachableEndpointFormModel form;
    form.title = std::string(form_->editing ? texts.reachableEndpointEditTitle() : texts.reachableEndpointsAdd());
    form.draft = form_->draft;
    // The check runs on every model() call, but a field's error waits until that field was changed
    // or a submit was tried. A fresh add form thus shows no errors, although canSubmit is already
    // false.
    if (form_->hostTouched || form_->submitTried) form.hostError = reachableHostErrorText(texts, check.host);
    if (form_->portTouched || form_->submitTried) form.portError = reachablePortErrorText(texts, check.port);
    // Shown without waiting for a touched field, since it takes a complete, valid address to get
    // here.
    if (check.duplicate) form.duplicateError = std::string(texts.reachableEndpointDuplicateError());
    form.canSubmit = check.endpoint.has_value() && !saving_;
    model.form = std::move(form);
  }
  return model;
}

bool ReachableEndpointsEditor::startAdd() {
  if (readOnly_ || saving_ || endpoints_.size() >= kReachableEndpointsLimit) return false;
  // Replaces a form that is already open, and its draft with it.
  form_ = Form{};
  changed();
  return true;
}

bool ReachableEndpointsEditor::startEdit(std::size_t index) {
  if (readOnly_ || saving_ || index >= endpoints_.size()) return false;
  // The form works on a copy, so cancelling leaves the list as it was.
  form_ = Form{.editing = index, .draft = draftOf(endpoints_[index])};
  changed();
  return true;
}

void ReachableEndpointsEditor::cancelForm() {
  if (!form_) return;
  form_.reset();
  changed();
}

void ReachableEndpointsEditor::setHost(std::string host) {
  // Unchanged text returns early: it neither marks the field as touched nor calls changed().
  if (!form_ || form_->draft.host == host) return;
  form_->draft.host = std::move(host);
  form_->hostTouched = true;
  changed();
}

void ReachableEndpointsEditor::setPort(std::string port) {
  if (!form_ || form_->draft.port == port) return;
  form_->draft.port = std::move(port);
  form_->portTouched = true;
  changed();
}

void ReachableEndpointsEditor::setTransport(std::string transport) {
  // There is no touched flag here, as the transport has no error of its own; a change can still
  // bring up or clear the duplicate error, which compares it.
  if (!form_ || form_->draft.transport == transport) return;
  form_->draft.transport = std::move(transport);
  changed();
}

void ReachableEndpointsEditor::setRouteClass(std::string routeClass) {
  if (!form_ || form_->draft.routeClass == routeClass) return;
  form_->draft.routeClass = std::move(routeClass);
  changed();
}

std::vector<ReachableEndpoint> ReachableEndpointsEditor::othersThanEdited() const {
  std::vector<ReachableEndpoint> others;
  for (std::size_t i = 0; i < endpoints_.size(); ++i) {
    // In an add form `editing` is empty and never equals an index, so the whole list is returned.
    // When entry 1 of three is edited, entries 0 and 2 remain; with entry 1 included, an unchanged
    // edit would count as a duplicate of itself.
    if (!form_ || form_->editing != i) others.push_back(endpoints_[i]);
  }
  return others;
}

Task<std::optional<ReachableEndpointsSaveOutcome>> ReachableEndpointsEditor::submit() {
  if (!form_ || readOnly_ || saving_) co_return std::nullopt;
  // Set before the check, so the changed() call on failure shows errors for untouched fields too.
  form_->submitTried = true;
  auto check = checkReachableEndpointDraft(form_->draft, othersThanEdited());
  if (!check.endpoint) {
    changed();
    co_return std::nullopt;
  }
  // Changed as a copy, so a failed save leaves the shown list untouched.
  auto next = endpoints_;
  if (form_->editing) {
    next[*form_->editing] = std::move(*check.endpoint);
  } else {
    // Only an added entry can exceed the limit; an edit replaces one in place.
    if (next.size() >= kReachableEndpointsLimit) co_return std::nullopt;
    next.push_back(std::move(*check.endpoint));
  }
  Task<ReachableEndpointsSaveOutcome> saving = saveList(std::move(next));
  const ReachableEndpointsSaveOutcome outcome = co_await std::move(saving);
  // After a failure the form stays open with its draft for another try. On success saveList() has
  // already called changed() with the form still open, so closing it needs a second call.
  if (outcome == ReachableEndpointsSaveOutcome::saved) {
    form_.reset();
    changed();
  }
  co_return outcome;
}

Task<std::optional<ReachableEndpointsSaveOutcome>> ReachableEndpointsEditor::remove(std::size_t index) {
  if (readOnly_ || saving_ || index >= endpoints_.size()) co_return std::nullopt;
  auto next = endpoints_;
  next.erase(next.begin() + static_cast<std::ptrdiff_t>(index));
  Task<ReachableEndpointsSaveOutcome> saving = saveList(std::move(next));
  const ReachableEndpointsSaveOutcome outcome = co_await std::move(saving);
  co_return outcome;
}

// Callers have checked that no save is running. The editor must outlive the task, because its
// members are used after the await.
Task<ReachableEndpointsSaveOutcome> ReachableEndpointsEditor::saveList(std::vector<ReachableEndpoint> next) {
  saving_ = true;
  changed();
  std::exception_ptr failure;
  try {
    // Not moved in, since the same list becomes endpoints_ after success.
    Task<void> saving = save_(next);
    co_await std::move(saving);
  } catch (...) {
    // Kept for later, so that saving_ is cleared on both paths; left set, it would block the
    // editor for good.
    failure = std::current_exception();
  }
  saving_ = false;
  if (failure) {
    logFailure("reachable-endpoints", "the addresses were not saved", failure);
    changed();
    // The exception ends here: callers get an outcome and need no try block around the await.
    co_return reachableEndpointsSaveFailure(failure);
  }
  endpoints_ = std::move(next);
  changed();
  co_return ReachableEndpointsSaveOutcome::saved;
}

void ReachableEndpointsEditor::changed() {
  // The callback is optional; without one the state changes silently.
  if (changed_) changed_();
}

}  // namespace vessa

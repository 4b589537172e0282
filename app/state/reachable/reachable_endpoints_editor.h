#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "domain/devices/account_device_record.h"

namespace vessa {

class AppLocalizations;

// As many manual endpoints as a device may publish; the backend refuses more.
inline constexpr std::size_t kReachableEndpointsLimit = 8;

// "host:port", with an IPv6 host in brackets.
std::string endpointAddress(const ReachableEndpoint& endpoint);
// The protocol's and the route class's names as the editor shows them.
std::string reachableTransportText(const AppLocalizations& texts, const std::string& transport);
std::string reachableRouteClassText(const AppLocalizations& texts, const std::string& routeClass);

// What the user typed for one endpoint, as typed.
struct ReachableEndpointDraft {
  std::string host;
  std::string port;
  std::string transport = "ssh";
  std::string routeClass = "public_direct";

  bool operator==(const ReachableEndpointDraft&) const = default;
};

enum class ReachableHostError { empty, invalid };
enum class ReachablePortError { empty, notWholeNumber, outOfRange };

// A draft checked against the other endpoints of the list: the errors of
// each field, whether it repeats one of them, and the endpoint it stands
// for once nothing is wrong.
struct ReachableEndpointCheck {
  std::optional<ReachableHostError> host;
  std::optional<ReachablePortError> port;
  bool duplicate = false;
  std::optional<ReachableEndpoint> endpoint;

  bool operator==(const ReachableEndpointCheck&) const = default;
};

// The host is what the address field allows: no brackets (the port field
// is apart) and a host the endpoint parser accepts; ports 1024 to 65535, as
// the backend stores them.
ReachableEndpointCheck checkReachableEndpointDraft(const ReachableEndpointDraft& draft,
                                                   const std::vector<ReachableEndpoint>& others);

std::optional<std::string> reachableHostErrorText(const AppLocalizations& texts, std::optional<ReachableHostError> error);
std::optional<std::string> reachablePortErrorText(const AppLocalizations& texts, std::optional<ReachablePortError> error);

enum class ReachableEndpointsSaveOutcome { saved, failed, notOwner };

// How a save ended: its snack bar's text.
std::string reachableEndpointsSaveText(const AppLocalizations& texts, ReachableEndpointsSaveOutcome outcome);

struct ReachableEndpointRowModel {
  // `reachableEndpointRow`: the protocol, then the address.
  std::string text;
  std::string routeClass;
  std::string removeTitle;
  std::string removeBody;

  bool operator==(const ReachableEndpointRowModel&) const = default;
};

struct ReachableEndpointFormModel {
  std::string title;
  ReachableEndpointDraft draft;
  // Shown once the field was changed or a submit was tried.
  std::optional<std::string> hostError;
  std::optional<std::string> portError;
  std::optional<std::string> duplicateError;
  bool canSubmit = false;

  bool operator==(const ReachableEndpointFormModel&) const = default;
};

// What the editor view draws.
struct ReachableEndpointsEditorModel {
  std::vector<ReachableEndpointRowModel> rows;
  bool showsEmpty = false;
  bool readOnly = false;
  // Editing offered: add, edit and remove.
  bool canAdd = false;
  std::optional<std::string> fullNotice;
  std::optional<std::string> readOnlyNotice;
  bool saving = false;
  std::optional<ReachableEndpointFormModel> form;

  bool operator==(const ReachableEndpointsEditorModel&) const = default;
};

// The editor of one device's manual endpoints. Another device's list is
// only shown: a device publishes its own addresses. Every accepted change
// (a form submitted, a removal confirmed) saves the whole list through
// `save`, which throws when the backend refused it. Main loop only.
class ReachableEndpointsEditor {
 public:
  using Save = std::function<Task<void>(std::vector<ReachableEndpoint>)>;

  ReachableEndpointsEditor(std::shared_ptr<const AppLocalizations> texts, std::vector<ReachableEndpoint> endpoints,
                           bool readOnly, Save save);

  ReachableEndpointsEditorModel model() const;
  const std::vector<ReachableEndpoint>& endpoints() const { return endpoints_; }
  // Told after every change of the model.
  void onChanged(std::function<void()> changed) { changed_ = std::move(changed); }

  // False when the list is read only or full.
  bool startAdd();
  bool startEdit(std::size_t index);
  void cancelForm();
  void setHost(std::string host);
  void setPort(std::string port);
  void setTransport(std::string transport);
  void setRouteClass(std::string routeClass);

  // None when the form holds an error (now shown) or nothing may be saved
  // at the moment; else how the save ended. A failed save keeps the form.
  Task<std::optional<ReachableEndpointsSaveOutcome>> submit();
  Task<std::optional<ReachableEndpointsSaveOutcome>> remove(std::size_t index);

 private:
  struct Form {
    std::optional<std::size_t> editing;
    ReachableEndpointDraft draft;
    bool hostTouched = false;
    bool portTouched = false;
    bool submitTried = false;
  };
  std::vector<ReachableEndpoint> othersThanEdited() const;
  Task<ReachableEndpointsSaveOutcome> saveList(std::vector<ReachableEndpoint> next);
  void changed();

  std::shared_ptr<const AppLocalizations> texts_;
  std::vector<ReachableEndpoint> endpoints_;
  bool readOnly_;
  Save save_;
  std::optional<Form> form_;
  bool saving_ = false;
  std::function<void()> changed_;
};

// Why the backend refused a save: only the device itself may change its
// list, so a refusal of the device is told apart from other failures.
ReachableEndpointsSaveOutcome reachableEndpointsSaveFailure(const std::exception_ptr& error);

}  // namespace vessa

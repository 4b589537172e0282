#pragma once

#include <optional>
#include <set>
#include <string>

#include "core/providers/providers.h"

namespace vessa {

// Which projects the account held after the last complete pull, for one
// user. Readers trust it only while that user is the signed-in one.
struct AccountProjectsFetch {
  std::string profileId;
  std::set<std::string> projectIds;

  bool operator==(const AccountProjectsFetch&) const = default;
};

// None until the first complete pull, and again after a sign-out or an
// account change.
class AccountProjectsFetchNotifier : public Notifier<std::optional<AccountProjectsFetch>> {
 public:
  std::optional<AccountProjectsFetch> build() override { return std::nullopt; }
  void record(std::string profileId, std::set<std::string> projectIds) {
    setState(AccountProjectsFetch{std::move(profileId), std::move(projectIds)});
  }
  void clear() { setState(std::optional<AccountProjectsFetch>()); }
};

extern const NotifierProvider<AccountProjectsFetchNotifier> accountProjectsFetchProvider;

}  // namespace vessa

/*
 * Defines the provider through which the recorded account projects are shared.
 */
#include "state/sync/account_projects_fetch.h"

namespace vessa {

const NotifierProvider<AccountProjectsFetchNotifier> accountProjectsFetchProvider("accountProjectsFetch");

}  // namespace vessa

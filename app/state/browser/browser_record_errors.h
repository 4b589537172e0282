#pragma once

// How a failed push of a browser record is read: whether the backend refused
// it as a conflict, and the text kept on the row.

#include <exception>
#include <string>

namespace vessa {

class BackendApiError;

// The backend refused the landing because another device wrote first.
bool isBrowserNavigationConflict(const BackendApiError& error);
bool isPinnedLinkConflict(const BackendApiError& error);
// The same for any failure; false for one that is not the backend's.
bool isBrowserNavigationConflict(const std::exception_ptr& error);
bool isPinnedLinkConflict(const std::exception_ptr& error);

// The backend's message for its own refusal, else "sync_failed" (a state,
// argument, format or network failure alike).
std::string syncErrorText(const std::exception_ptr& error);

}  // namespace vessa

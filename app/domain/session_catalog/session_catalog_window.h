#pragma once

// The first sessions of one project in a host's catalog, as a device shows
// them: refreshed from the host by pages (which continue the window) and
// deltas (which carry every project's changes since a revision).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "domain/session_catalog/session_catalog_entry.h"

namespace vessa {

class SessionCatalogWindow {
 public:
  // The page's entries as they came, in window order.
  static SessionCatalogWindow fromPage(std::string projectPath, const SessionCatalogPage& page, std::int64_t limit);

  // Adds the page's live entries of this project; its tombstones and other
  // projects' rows remove nothing, since a page is no record of change. Cut
  // to `limit` only when the host has more beyond the page.
  SessionCatalogWindow mergePage(const SessionCatalogPage& page, std::int64_t limit) const;
  // Applies the delta: a tombstone or a move to another project removes the
  // session. A window past its limit is cut and then has more on the host.
  SessionCatalogWindow mergeDelta(const SessionCatalogDelta& delta) const;

  const std::string& projectPath() const { return projectPath_; }
  // The catalog revision the window is current at.
  std::int64_t revision() const { return revision_; }
  // Newest first by sort time, then agent name, then id: the host's page order.
  const std::vector<SessionCatalogEntry>& entries() const { return *entries_; }
  std::int64_t limit() const { return limit_; }
  bool hasMore() const { return hasMore_; }

 private:
  SessionCatalogWindow(std::string projectPath, std::int64_t revision,
                       std::shared_ptr<const std::vector<SessionCatalogEntry>> entries, std::int64_t limit,
                       bool hasMore);

  std::string projectPath_;
  std::int64_t revision_ = 0;
  // Shared between copies, so a window passed around costs no list copy.
  std::shared_ptr<const std::vector<SessionCatalogEntry>> entries_;
  std::int64_t limit_ = 0;
  bool hasMore_ = false;
};

}  // namespace vessa

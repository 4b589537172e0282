#include "database/composer/composer_draft_queries.h"

#include <utility>

#include "core/text/uuid.h"
#include "database/app_database.h"
#include "database/row_queries.h"

namespace vessa {
namespace {

constexpr const char* kKeyCondition = "profile_id = ? AND machine_id = ? AND draft_key = ?";

std::vector<SqlValue> keyValues(const ComposerDraftKey& key) {
  return {SqlValue(key.profileId), SqlValue(key.machineId), SqlValue(key.draftKey)};
}

Query draftRow(const ComposerDraftKey& key) { return matching(kKeyCondition, keyValues(key)); }

Query ofProfile(std::string profileId, std::string condition) {
  auto query = matching("profile_id = ?" + condition, {SqlValue(std::move(profileId))});
  query.orderBy = "updated_at ASC";
  return query;
}

// Statement parameters followed by the key of the row they address.
std::vector<SqlValue> withKey(std::vector<SqlValue> params, const ComposerDraftKey& key) {
  for (auto& value : keyValues(key)) params.push_back(std::move(value));
  return params;
}

}  // namespace

AppDatabase& ComposerDraftQueries::database() { return static_cast<AppDatabase&>(*this); }

Task<std::optional<ComposerDraftRow>> ComposerDraftQueries::composerDraftRow(ComposerDraftKey key) {
  co_return firstRow(co_await database().store().select(database().accountComposerDrafts(), draftRow(key)));
}

Task<std::vector<ComposerDraftRow>> ComposerDraftQueries::composerDraftRows(std::string profileId) {
  co_return co_await database().store().select(database().accountComposerDrafts(), ofProfile(profileId, ""));
}

Stream<std::optional<ComposerDraftRow>> ComposerDraftQueries::watchComposerDraftRow(ComposerDraftKey key) {
  return database().store().watch(database().accountComposerDrafts(), draftRow(key)).map(firstRow<ComposerDraftRow>);
}

Stream<std::vector<ComposerDraftRow>> ComposerDraftQueries::watchPendingComposerDrafts(std::string profileId) {
  return database().store().watch(database().accountComposerDrafts(),
                                  ofProfile(profileId, " AND local_pending_sync = 1 AND local_conflict = 0"));
}

Task<void> ComposerDraftQueries::setComposerDraft(ComposerDraftKey key, std::string text, std::int64_t updatedAtMs,
                                                  std::optional<std::string> originInstallationId, bool pending) {
  co_await database().ready();
  auto& store = database().store();
  const auto& table = database().accountComposerDrafts();
  // The new revision follows the one read: one transaction.
  auto decide = [&](auto row) -> Task<void> {
    AccountComposerDraftsCompanion optional;
    optional.localConflict = false;
    optional.contentSealed = std::optional<std::string>();
    optional.sealedKeyVersion = std::optional<std::int64_t>();
    optional.localMutationId = std::optional<std::string>();
    optional.localMutationRevision = std::optional<std::int64_t>();
    if (row && row->localConflict) {
      // Typing over a conflict: the text now stands on the candidate.
      const std::int64_t base = row->localCandidateVersion.value_or(row->version);
      optional.version = base;
      optional.localBaseVersion = base;
      optional.localBaseText = row->localCandidateText;
      optional.localCandidateText = std::optional<std::string>();
      optional.localCandidateVersion = std::optional<std::int64_t>();
    }
    auto edit = AccountComposerDraftsCompanion::insert(key.profileId, key.machineId, key.draftKey, text, updatedAtMs,
                                                       originInstallationId, pending,
                                                       row ? row->localRevision + 1 : 1, optional);
    co_await store.insert(table, edit, InsertMode::insertOrUpdate);
  };
  co_await decideOnRow(store, table, draftRow(key), std::move(decide));
}

Task<std::optional<ComposerDraftRow>> ComposerDraftQueries::ensureComposerDraftMutation(ComposerDraftKey key) {
  auto& store = database().store();
  const auto& table = database().accountComposerDrafts();
  auto decide = [&](auto row) -> Task<std::optional<ComposerDraftRow>> {
    if (!row || !row->localPendingSync || row->localConflict) co_return row;
    if (row->localMutationId && row->localMutationRevision == row->localRevision) co_return row;
    AccountComposerDraftsCompanion change;
    change.localMutationId = std::optional<std::string>(uuidV4());
    change.localMutationRevision = std::optional<std::int64_t>(row->localRevision);
    auto sameRevision = draftRow(key);
    sameRevision.where += " AND local_revision = ?";
    sameRevision.params.emplace_back(row->localRevision);
    co_await store.update(table, change, std::move(sameRevision));
    co_return firstRow(co_await store.select(table, draftRow(key)));
  };
  co_return co_await decideOnRow(store, table, draftRow(key), std::move(decide));
}

Task<void> ComposerDraftQueries::acknowledgeComposerDraft(ComposerDraftKey key, std::int64_t revision,
                                                          std::string uploadedText, std::int64_t serverVersion) {
  // One statement reads what it decides on, so an edit made during the
  // upload stays pending and keeps the mutation id of its own revision.
  auto params = withKey({SqlValue(serverVersion), SqlValue(revision), SqlValue(revision),
                         SqlValue(std::move(uploadedText)), SqlValue(serverVersion), SqlValue(revision),
                         SqlValue(revision)},
                        key);
  std::vector<std::string> touched = {"account_composer_drafts"};
  co_await database().store().customStatement(
      std::string("UPDATE account_composer_drafts SET version = MAX(version, ?), "
                  "local_pending_sync = CASE WHEN ? >= local_revision THEN 0 ELSE local_pending_sync END, "
                  "local_synced_revision = MAX(local_synced_revision, ?), local_base_text = ?, "
                  "local_base_version = ?, "
                  "local_candidate_text = CASE WHEN local_candidate_version IS NULL THEN NULL "
                  "ELSE local_candidate_text END, "
                  "local_mutation_id = CASE WHEN local_mutation_revision = ? THEN NULL ELSE local_mutation_id END, "
                  "local_mutation_revision = CASE WHEN local_mutation_revision = ? THEN NULL "
                  "ELSE local_mutation_revision END WHERE ") +
          kKeyCondition,
      std::move(params), std::move(touched));
}

Task<void> ComposerDraftQueries::recordComposerDraftServerVersion(ComposerDraftKey key, std::int64_t serverVersion) {
  auto params = withKey({SqlValue(serverVersion)}, key);
  std::vector<std::string> touched = {"account_composer_drafts"};
  co_await database().store().customStatement(
      std::string("UPDATE account_composer_drafts SET version = MAX(version, ?) WHERE ") + kKeyCondition,
      std::move(params), std::move(touched));
}

Task<bool> ComposerDraftQueries::applyRemoteComposerDraft(RemoteComposerDraft remote) {
  auto& store = database().store();
  const auto& table = database().accountComposerDrafts();
  auto decide = [&](auto row) -> Task<bool> {
    if (row && !remote.remoteWins && (row->localPendingSync || row->version >= remote.version)) co_return false;
    const std::int64_t revision = row ? row->localRevision : 0;
    std::optional<std::string> base = remote.text;
    if (!base && row) base = row->draftText;
    AccountComposerDraftsCompanion optional;
    optional.contentSealed = remote.contentSealed;
    optional.sealedKeyVersion = remote.sealedKeyVersion;
    optional.version = remote.version;
    optional.localSyncedRevision = revision;
    optional.localBaseText = base;
    optional.localBaseVersion = remote.version;
    optional.localConflict = false;
    optional.localCandidateText = std::optional<std::string>();
    optional.localCandidateVersion = std::optional<std::int64_t>();
    optional.localMutationId = std::optional<std::string>();
    optional.localMutationRevision = std::optional<std::int64_t>();
    auto adopted = AccountComposerDraftsCompanion::insert(remote.key.profileId, remote.key.machineId,
                                                          remote.key.draftKey, base.value_or(""), remote.updatedAtMs,
                                                          remote.originInstallationId, false, revision, optional);
    co_await store.insert(table, adopted, InsertMode::insertOrUpdate);
    co_return true;
  };
  co_return co_await decideOnRow(store, table, draftRow(remote.key), std::move(decide));
}

Task<void> ComposerDraftQueries::storeComposerDraftCandidate(ComposerDraftKey key, std::optional<std::string> text,
                                                             std::int64_t version,
                                                             std::optional<std::string> contentSealed,
                                                             std::optional<std::int64_t> sealedKeyVersion) {
  AccountComposerDraftsCompanion change;
  change.localCandidateText = std::move(text);
  change.localCandidateVersion = std::optional<std::int64_t>(version);
  change.contentSealed = std::move(contentSealed);
  change.sealedKeyVersion = sealedKeyVersion;
  change.localPendingSync = false;
  co_await database().store().update(database().accountComposerDrafts(), change, draftRow(key));
}

Task<std::optional<ComposerDraftReconcileDecision>> ComposerDraftQueries::reconcileComposerDraftCandidate(
    ComposerDraftKey key) {
  auto& store = database().store();
  const auto& table = database().accountComposerDrafts();
  // The decision reads the local text that the write replaces: one
  // transaction, so an edit cannot land between them.
  auto decide = [&](auto row) -> Task<std::optional<ComposerDraftReconcileDecision>> {
    if (!row || !row->localCandidateText || !row->localCandidateVersion) co_return std::nullopt;
    const std::string candidate = *row->localCandidateText;
    const std::int64_t candidateVersion = *row->localCandidateVersion;
    const auto decision = reconcileComposerDraft(row->localBaseText, row->draftText, candidate);
    AccountComposerDraftsCompanion change;
    switch (decision) {
      case ComposerDraftReconcileDecision::acceptRemote:
        change.draftText = candidate;
        change.version = candidateVersion;
        change.localBaseText = std::optional<std::string>(candidate);
        change.localBaseVersion = candidateVersion;
        change.localSyncedRevision = row->localRevision;
        change.localPendingSync = false;
        change.localConflict = false;
        change.localCandidateText = std::optional<std::string>();
        change.localCandidateVersion = std::optional<std::int64_t>();
        change.localMutationId = std::optional<std::string>();
        change.localMutationRevision = std::optional<std::int64_t>();
        break;
      case ComposerDraftReconcileDecision::retryLocal:
        change.version = candidateVersion;
        change.localBaseVersion = candidateVersion;
        change.localPendingSync = true;
        change.localConflict = false;
        change.localCandidateText = std::optional<std::string>();
        change.localCandidateVersion = std::optional<std::int64_t>();
        break;
      case ComposerDraftReconcileDecision::conflict:
        change.localConflict = true;
        change.localPendingSync = false;
        break;
    }
    co_await store.update(table, change, draftRow(key));
    co_return decision;
  };
  co_return co_await decideOnRow(store, table, draftRow(key), std::move(decide));
}

Task<void> ComposerDraftQueries::dismissComposerDraftCandidate(ComposerDraftKey key) {
  // Right-hand sides read the row as it was, so one statement moves the
  // candidate into the base.
  std::vector<std::string> touched = {"account_composer_drafts"};
  co_await database().store().customStatement(
      std::string("UPDATE account_composer_drafts SET version = local_candidate_version, local_pending_sync = 1, "
                  "local_base_text = local_candidate_text, local_base_version = local_candidate_version, "
                  "local_candidate_text = NULL, local_candidate_version = NULL, local_conflict = 0 WHERE ") +
          kKeyCondition + " AND local_candidate_version IS NOT NULL",
      keyValues(key), std::move(touched));
}

Task<void> ComposerDraftQueries::markAllLocalComposerDraftsPending(std::string profileId,
                                                                   std::optional<std::string> machineId) {
  co_await database().ready();
  const std::string installationId = co_await database().installationId();
  std::vector<SqlValue> params = {SqlValue(std::move(profileId)), SqlValue(machineId.value_or(installationId)),
                                  SqlValue(installationId)};
  std::vector<std::string> touched = {"account_composer_drafts"};
  co_await database().store().customStatement(
      "UPDATE account_composer_drafts SET local_pending_sync = 1, local_revision = local_revision + 1 "
      "WHERE profile_id = ? AND machine_id = ? AND origin_installation_id = ?",
      std::move(params), std::move(touched));
}

Task<std::vector<ComposerDraftRow>> ComposerDraftQueries::lockedComposerDrafts(std::string profileId) {
  auto locked = matching("profile_id = ? AND content_sealed IS NOT NULL AND (text = '' OR "
                         "(local_candidate_version IS NOT NULL AND local_candidate_text IS NULL))",
                         {SqlValue(std::move(profileId))});
  co_return co_await database().store().select(database().accountComposerDrafts(), std::move(locked));
}

Task<void> ComposerDraftQueries::unlockComposerDraftText(ComposerDraftKey key, std::string text) {
  AccountComposerDraftsCompanion change;
  change.draftText = text;
  change.localBaseText = std::optional<std::string>(text);
  co_await database().store().update(database().accountComposerDrafts(), change, draftRow(key));
}

Task<void> ComposerDraftQueries::unlockComposerDraftCandidateText(ComposerDraftKey key, std::string text) {
  AccountComposerDraftsCompanion change;
  change.localCandidateText = std::optional<std::string>(std::move(text));
  co_await database().store().update(database().accountComposerDrafts(), change, draftRow(key));
}

}  // namespace vessa

// The job table is created on first use by each call: the store's schema
// belongs to the store, and a store reopened in another directory starts
// without the table.
#include "platform/os/spooljob.h"

#include "platform/os/store.h"

namespace {

// The NOCASE collation covers the primary key as well as comparisons, so "Office" and "OFFICE"
// with job 7 share one record. This goes through StoreExecute, so even a lookup spends one of the
// writes StoreFailWritesAfter permits.
bool EnsureTable() {
  return StoreExecute(
      "CREATE TABLE IF NOT EXISTS spool_jobs("
      "  printer TEXT NOT NULL COLLATE NOCASE, job INTEGER NOT NULL, owner TEXT, machine TEXT, document TEXT,"
      "  PRIMARY KEY(printer, job))",
      {});
}

}  // namespace

bool SpoolerAddJob(const SpoolerJobRecord& record) {
  if (record.printerName.empty() || record.jobId == 0 || !EnsureTable()) return false;
  return StoreExecute(
      "INSERT OR REPLACE INTO spool_jobs(printer, job, owner, machine, document) VALUES(?, ?, ?, ?, ?)",
      {record.printerName, record.jobId, record.ownerName, record.machineName, record.documentName});
}

bool SpoolerDeleteJob(const std::string& printerName, uint32_t jobId) {
  int64_t changes = 0;
  if (!EnsureTable()) return false;
  // A DELETE that matches no row still succeeds, so the row count is what tells a removed record
  // from an absent one.
  return StoreExecute("DELETE FROM spool_jobs WHERE printer = ? AND job = ?", {printerName, jobId}, &changes) &&
         changes > 0;
}

bool SpoolerGetJob(const std::string& printerName, uint32_t jobId, SpoolerJobRecord* record) {
  // A store failure also reads as false here; call SpoolerFindJob to tell the two apart.
  return SpoolerFindJob(printerName, jobId, record) == SpoolerJobLookup::kFound;
}

SpoolerJobLookup SpoolerFindJob(const std::string& printerName, uint32_t jobId, SpoolerJobRecord* record) {
  // SpoolerAddJob refuses job id 0, so this is answered without touching the store.
  if (record == nullptr || jobId == 0) return SpoolerJobLookup::kMissing;
  if (!EnsureTable()) return SpoolerJobLookup::kFailed;
  bool found = false;
  bool ok = StoreQuery("SELECT printer, job, owner, machine, document FROM spool_jobs WHERE printer = ? AND job = ?",
                       {printerName, jobId}, [&](const StoreRow& row) {
                         // Gives the name as stored, which may differ in case from the one asked
                         // for.
                         record->printerName = row.Text(0);
                         record->jobId = static_cast<uint32_t>(row.Integer(1));
                         record->ownerName = row.Text(2);
                         record->machineName = row.Text(3);
                         record->documentName = row.Text(4);
                         found = true;
                         // The primary key allows one match at most, so stop stepping.
                         return false;
                       });
  // Tested before `found`: a failed query also leaves `found` false and would pass for a missing
  // job.
  if (!ok) return SpoolerJobLookup::kFailed;
  return found ? SpoolerJobLookup::kFound : SpoolerJobLookup::kMissing;
}

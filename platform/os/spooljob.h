// Spooler stand-in for job records: who submitted a job, from which machine,
// under which document name. The spooler fills these from the connection that
// submitted the job, not from anything the application says, so they are the
// job's trustworthy identity (the PJL writer's accounting lines use them).
// Records live in the state store beside the printer records, keyed by printer
// name (case-insensitive, as printer names are) and job id. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>

struct SpoolerJobRecord {
  std::string printerName;
  uint32_t jobId = 0;
  std::string ownerName;
  std::string machineName;
  std::string documentName;
};

// Creates or replaces the record of (printerName, jobId); false for an empty
// printer name, job id 0 or a store failure.
bool SpoolerAddJob(const SpoolerJobRecord& record);
// Removes the record; false when there was none.
bool SpoolerDeleteJob(const std::string& printerName, uint32_t jobId);
// Reads the record; false when there is none.
bool SpoolerGetJob(const std::string& printerName, uint32_t jobId, SpoolerJobRecord* record);

// Reads the record, telling a job the spooler keeps no record of from a store
// that could not answer.
enum class SpoolerJobLookup { kFound, kMissing, kFailed };
SpoolerJobLookup SpoolerFindJob(const std::string& printerName, uint32_t jobId, SpoolerJobRecord* record);

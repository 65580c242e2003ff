// The job's font table as the command producer sees it.
//
// The producer owns one table per job but knows nothing of fonts: fonts live
// in a higher layer. That layer installs the factory (at load time) and makes
// its font database a GJobFontTable, so the producer can create, empty and
// delete it. Without a factory a producer has no font table.
#pragma once

class GDevice;

class GJobFontTable {
 public:
  virtual ~GJobFontTable();
  // Drops every font of the job and the files that carried them.
  virtual void Clear() = 0;
};

using JobFontTableFactory = GJobFontTable* (*)(GDevice* owner);
void SetJobFontTableFactory(JobFontTableFactory factory);
// A new table for the producer, or null when no factory is installed.
GJobFontTable* NewJobFontTable(GDevice* owner);

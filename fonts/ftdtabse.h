// GFontDatabase: the font bodies of one job, kept under their font numbers,
// and the font data files that carry them from one pass over spooled pages
// to the next.
//
// Page filters that spool commands to disk store font handles as body
// number and stamp only. Before spooling, the database writes the bodies
// marked for saving, with the TrueType readers that the job registered in the
// font pool, to a font data file beside the spool file; when the spooled
// commands are read back it restores bodies and readers from that file first,
// so every restored handle finds its body by number.
//
// Font data files live in a directory private to the job (mode 0700, under
// the temporary directory) with unpredictable names, and are accepted only
// from such directories: they are read back as outside data, with every
// length checked and only font classes created. Loading the file last
// restored again reads nothing; saving or clearing a file forgets that it was
// restored, so a file rewritten after its fonts were removed is always read.
//
// A table that would be saved exactly as the one saved last (the fonts of a
// page of shapes, or a page that used no new glyph) gets no file of its own:
// its name stands for the file saved last, and loading it reads that file, so
// a spooled page costs no file when its fonts did not change.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fonts/keyedtable.h"
#include "pipeline/jobfonttable.h"

class GDevice;
class GFontImp;
class RWFile;

class GFontDatabase : public GJobFontTable {
 public:
  explicit GFontDatabase(GDevice* owner);
  ~GFontDatabase() override;
  GFontDatabase(const GFontDatabase&) = delete;
  GFontDatabase& operator=(const GFontDatabase&) = delete;

  // Holds the body under its number (one reference when it went in); 1.
  int32_t Add(GFontImp* body);
  // The body when present with a stamp of at least minimumStamp, with one
  // reference added for the caller; else null.
  GFontImp* Find(uint32_t number, uint32_t minimumStamp);
  // Removes the body and answers it, references unchanged.
  GFontImp* Take(uint32_t number);
  // Removes the body and drops the database's reference (deleting it when
  // that was the last); 1 when present.
  int32_t Release(uint32_t number);
  int32_t Contains(uint32_t number) const;
  uint32_t Count() const;

  // A new, empty font data file with an unpredictable name in the job's
  // private directory (made on first use); "" when none can be made.
  std::u16string NewFontDataFile();
  // Writes the job's readers and marked bodies; on success removes the
  // fonts that only the database held. 1 on success.
  int32_t SaveToFile(const std::u16string& name);
  int32_t SaveTo(RWvostream& stream);
  int32_t SaveTo(RWFile& file);
  // Restores readers and bodies; 1 on success.
  int32_t LoadFromFile(const std::u16string& name);
  int32_t RestoreFrom(RWvistream& stream);
  int32_t RestoreFrom(RWFile& file);
  // Drops every body, the job's readers and every file this database wrote.
  // Never throws: it runs in teardown and after failures, and the job's
  // files go whatever else fails.
  void Clear() override;

  // A private directory of the job's page spool, removed with everything in
  // it when the job's files are (the spool's font tables are the job's).
  void AddSpoolDirectory(const std::string& directory);

  const std::u16string& LastRestoredFile() const { return lastRestored_; }
  size_t SavedFileCount() const { return savedFiles_.size(); }

  // The process-wide font number, then adds one.
  static uint32_t NextFontNumber();
  // Admits a class (a concrete body, its metrics or what they hold) to the
  // bodies part of font data files.
  static void AdmitClass(RWClassID id);
  static bool IsAdmittedClass(RWClassID id);

 private:
  uint32_t JobKey() const;
  int32_t Policy(RWCollectable* value, RWCollectable* other, int32_t op);
  int32_t SaveParts(RWvostream& stream, RWFile* file);
  int32_t RestoreParts(RWvistream& stream, RWFile* file);
  void RemoveJobFonts();
  void Forget(const std::u16string& name);
  // The file that holds the table saved under `name` (`path` its narrow form).
  const std::u16string& FileOf(const std::u16string& name, const std::string& path) const;
  // The key of `path` in standIns_; `add` numbers a new directory.
  std::string StandInKey(const std::string& path, bool add);
  std::string StandInKey(const std::string& path) const;
  // The packed key of `path`, when its directory is known and its name has
  // that form; false otherwise.
  bool PackedStandInKey(const std::string& path, uint64_t* key) const;
  // The stand-in's file index for `path`, or null.
  const uint32_t* FindStandIn(const std::string& path) const;
  void SetStandIn(const std::string& path, uint32_t file);
  void EraseStandIn(const std::string& path);
  // Writes the saved bytes under `name`, or lets it stand for the last file
  // when they are that file's; 1 on success. `unchecked`: the name's path is
  // checked only when the bytes are written.
  int32_t Keep(const std::u16string& name, std::span<const uint8_t> bytes, bool unchecked);

  GKeyedObjectTable bodies_;
  GDevice* owner_;
  std::u16string lastRestored_;
  std::unordered_set<std::string> savedFiles_;  // paths as the system takes them
  std::string directory_;  // the job's private directory, once made
  std::vector<std::string> spoolDirectories_;
  // The file saved last and its bytes; names saved with the same bytes
  // since, each standing for one of the files in `files_`.
  std::u16string lastSaved_;
  std::vector<uint8_t> lastSavedBytes_;
  std::vector<uint8_t> saveBuffer_;  // a save's bytes, kept for the next one's room
  std::vector<std::u16string> files_;
  // Narrow names -> files_, keyed by the number of the name's directory in
  // standInDirectories_ and the rest of the name: a long spooled job has a
  // stand-in for nearly every page, all in one directory.
  std::unordered_map<std::string, uint32_t> standIns_;
  // The same for the names the page filters give their font tables (a
  // hexadecimal page name and a short extension), packed in 64 bits.
  std::unordered_map<uint64_t, uint32_t> packedStandIns_;
  static constexpr size_t kStandInDirectories = 250;
  std::vector<std::string> standInDirectories_;
};

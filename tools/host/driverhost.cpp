// The driver host's code, compiled once for the tools, their suites and the
// benchmarks that play jobs with it (see tools/driverhost.h).
#include "tools/driverhost.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <mutex>

#include "platform/base/utf.h"
#include "settings/media.h"

namespace driverhost {

// Loads the driver as directory/lib<name>.so, so "/opt/drv" and "abc" give "/opt/drv/libabc.so".
// The directory must be absolute: a path holding a slash makes dlopen open that file and not
// search its library path. On false, error holds the reason and handle_ is null, so Unload has
// nothing to close.
bool DriverLibrary::Load(const std::string& directory, const std::string& name, std::string* error) {
  if (!IsAcceptableModuleName(name) || directory.empty() || directory[0] != '/') {
    *error = "refused module name or directory";
    return false;
  }
  const std::string path = directory + "/lib" + name + ".so";
  // Kept mapped until exit, so a later load finds the same library enabled
  // and disabled in turn, and reports of its memory name its code.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle_ == nullptr) {
    *error = dlerror();
    return false;
  }
  // Just these two entry points are looked up by symbol name. The driver's other functions come as
  // a table that the enable call fills into data_, which IndexFunctions then sorts by index.
  auto enable = reinterpret_cast<int32_t (*)(uint32_t, uint32_t, DRVENABLEDATA*)>(dlsym(handle_, "DrvEnableDriver"));
  disable_ = reinterpret_cast<void (*)()>(dlsym(handle_, "DrvDisableDriver"));
  // The order of the tests matters: the driver is enabled only once both entry points are known to
  // exist, so a library that could be enabled but not disabled is turned away before its code is
  // called. An answer of 0 is the driver's refusal.
  if (enable == nullptr || disable_ == nullptr || enable(kEngineVersion, sizeof data_, &data_) == 0) {
    *error = "DrvEnableDriver failed";
    IndexFunctions();
    // Cleared so that a later Unload does not call the disable function of a driver that did not
    // come up.
    disable_ = nullptr;
    dlclose(handle_);
    handle_ = nullptr;
    return false;
  }
  IndexFunctions();
  return true;
}

// Disables the driver while its handle is still open, then closes the handle. Both members are
// cleared on the way, so a second call, or a call after a failed Load, does nothing.
void DriverLibrary::Unload() {
  if (disable_ != nullptr) disable_();
  disable_ = nullptr;
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

// Turns the driver's table of (index, function) pairs into an array that is looked up by index.
// The walk runs backwards, so of two entries with the same index the first in the table wins: with
// index 3 at places 1 and 5, place 5 is written and then place 1 over it. Indexes from kSlots up
// are dropped, and a null table leaves all slots null.
void DriverLibrary::IndexFunctions() {
  std::fill(std::begin(byIndex_), std::end(byIndex_), nullptr);
  for (uint32_t i = data_.c; i-- > 0 && data_.pdrvfn != nullptr;)
    if (data_.pdrvfn[i].iFunc < kSlots) byIndex_[data_.pdrvfn[i].iFunc] = data_.pdrvfn[i].pfn;
}

// The context has to be a SettingsHolder, whose handle names the printer. Another kind of context,
// a null one, or a handle the spooler has no record for gives an empty name.
std::string HostFactory::GetDriverDataFile(GDriverContext* context) {
  auto* holder = dynamic_cast<SettingsHolder*>(context);
  SpoolerPrinterRecord record;
  return holder != nullptr && SpoolerGetPrinter(holder->handle, &record) ? record.modelFile : std::string();
}

// Answers 0 for a context that is not a SettingsHolder, the cast being checked at run time.
uint32_t HostFactory::GetPrinterHandle(GDriverContext* context) {
  auto* holder = dynamic_cast<SettingsHolder*>(context);
  return holder != nullptr ? holder->handle : 0;
}

namespace {

// What a file that does not load as a model is: a job script given in the
// model's place only when its start reads as one.
std::string NotAModel(const std::string& path) {
  // Only a plain file is read (a FIFO would hold the installer up).
  std::error_code code;
  // The error_code form reports a missing or unreadable path as "not regular" instead of throwing.
  // The empty answer then adds nothing to the caller's message.
  if (!std::filesystem::is_regular_file(path, code)) return {};
  std::ifstream in(path, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A file shorter than the buffer makes read fail, yet gcount still tells how many bytes arrived:
  // a file of 100 bytes leaves a head of 100 characters. A file that cannot be opened leaves an
  // empty head, which does not read as a script.
  head.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return ReadsAsJobScript(head) ? ": not a printer model (it reads as text: a job script in the model's place?)"
                                : ": not a printer model file, or a damaged one";
}

}  // namespace

// Replaces a printer of the same name, then loads its model and stores the default settings groups
// that the printer does not have yet. When the model does not load, the answer is false but the
// record just added stays with the spooler.
bool InstallPrinter(const SpoolerPrinterRecord& record, std::string* error) {
  SpoolerDeletePrinter(record.printerName);
  if (!SpoolerAddPrinter(record)) {
    *error = "the spooler refused the printer";
    return false;
  }
  SettingsHolder holder;
  holder.SetNames(Utf8ToUtf16(record.printerName), Utf8ToUtf16(record.driverName), Utf8ToUtf16(record.portName));
  holder.handle = SpoolerOpenPrinter(record.printerName);
  // The tests stop at the first failure, so a model is loaded only with an open handle and a
  // driver server in place. LoadModelFile is given the holder as its context, and the factory's
  // methods above read the printer from that context's handle.
  bool ok = holder.handle != kNoPrinter && GetDriverServer() != nullptr && GetDriverServer()->LoadModelFile(&holder) != 0;
  if (ok) {
    namespace A = AttributeId;
    GAttributeComposite* defaults = holder.BuildDefaults();
    for (int32_t id : {A::PhysicalGroup, A::StorageGroup, A::Group368}) {
      if (defaults == nullptr) break;
      // A group that the spooler already stores for this printer is kept as it is. The object read
      // back served only as proof that it exists, so it is dropped again and the default is not
      // written.
      if (GAttributeComposite* stored = holder.ReadStoredObject(id)) {
        DeleteIfUnreferenced(stored);
        continue;
      }
      if (auto* group = dynamic_cast<GAttributeComposite*>(defaults->FindById(id))) holder.WriteStoredObject(group);
    }
    // The groups written above were found inside this composite, so it has to live until the loop
    // is done.
    if (defaults != nullptr) DeleteIfUnreferenced(defaults);
  }
  if (holder.handle != kNoPrinter) SpoolerClosePrinter(holder.handle);
  // The size is tested first because it is the more exact reason: otherwise an oversized file
  // would be reported as no model or a damaged one. The shift by 20 turns bytes into MB, so
  // 67108864 would read as 64.
  if (!ok && GDriverServer::ModelFileTooLarge(record.modelFile))
    *error = "the printer model " + record.modelFile + " is larger than " +
             std::to_string(GDriverServer::kMaxModelFileBytes >> 20) + " MB, the most a model file may hold";
  else if (!ok)
    *error = "cannot load the printer model " + record.modelFile + NotAModel(record.modelFile);
  return ok;
}

// Builds a DEVMODE from the printer's own starting settings with the caller's choices written over
// them. An empty answer means that the printer is unknown, its model did not load, or the settings
// with the choices were not taken.
std::vector<uint8_t> MakeDevmode(const std::string& printerName, const DevmodeChoices& choices) {
  namespace F = DevmodeFields;
  SpoolerPrinterRecord record;
  if (!SpoolerGetPrinterRecord(printerName, &record)) return {};
  SettingsHolder holder;
  holder.SetNames(Utf8ToUtf16(record.printerName), Utf8ToUtf16(record.driverName), Utf8ToUtf16(record.portName));
  holder.handle = SpoolerOpenPrinter(printerName);
  std::vector<uint8_t> dm;
  if (holder.handle != kNoPrinter && GetDriverServer() != nullptr && GetDriverServer()->LoadModelFile(&holder) != 0 &&
      holder.LoadDevMode({}) != 0 && holder.Devmode() != nullptr) {
    // Sized twice on purpose: first to the full layout so that CopyOut has room to write, then
    // down to the number of bytes it reports.
    dm.resize(DevmodeLayout::kTotalSize);
    dm.resize(holder.Devmode()->CopyOut(dm));
    int32_t fields = 0;
    F::Read(dm, F::kFields, &fields);
    // A choice of 0 means "not asked": neither its value nor its bit in the fields mask is
    // touched, so the printer's own setting stays in force. The mask is edited in the local copy
    // and written back once, after all the choices.
    auto set = [&](int16_t value, uint32_t bit, DevmodeFields::Field offset) {
      if (value == 0) return;
      fields |= static_cast<int32_t>(bit);
      F::Write(dm, offset, value);
    };
    set(choices.copies, F::kDmCopies, F::kCopies);
    set(choices.collate, F::kDmCollate, F::kCollate);
    set(choices.duplex, F::kDmDuplex, F::kDuplex);
    set(choices.orientation, F::kDmOrientation, F::kOrientation);
    if (choices.paper != 0) {
      set(choices.paper, F::kDmPaperSize, F::kPaperSize);
      // A form name or an explicit length and width can describe a paper of their own. Their bits
      // are taken out of the mask so that the paper code just written is the one description left;
      // without this, an earlier custom size could win over the chosen code.
      fields &= ~static_cast<int32_t>(F::kDmFormName | F::kDmPaperLength | F::kDmPaperWidth);
    }
    F::Write(dm, F::kFields, fields);
    // The finished DEVMODE is loaded back as a check. One that the holder does not take is
    // returned empty, so callers need to test only for emptiness.
    if (holder.LoadDevMode(dm) == 0) dm.clear();
  }
  if (holder.handle != kNoPrinter) SpoolerClosePrinter(holder.handle);
  return dm;
}

// Loads the given DEVMODE, changes single job settings by attribute id, and returns the DEVMODE
// that results. An empty input, an unknown printer or a failed step gives an empty result, never
// the input unchanged.
std::vector<uint8_t> WithJobSettings(const std::string& printerName, const std::vector<uint8_t>& dm,
                                     const std::vector<std::pair<int32_t, int16_t>>& values,
                                     int32_t groupId) {
  SpoolerPrinterRecord record;
  if (dm.empty() || !SpoolerGetPrinterRecord(printerName, &record)) return {};
  SettingsHolder holder;
  holder.SetNames(Utf8ToUtf16(record.printerName), Utf8ToUtf16(record.driverName), Utf8ToUtf16(record.portName));
  holder.handle = SpoolerOpenPrinter(printerName);
  std::vector<uint8_t> out;
  if (holder.handle != kNoPrinter && GetDriverServer()->LoadModelFile(&holder) != 0 && holder.LoadDevMode(dm) != 0) {
    if (GAttributeComposite* job = holder.CurrentJobSettings()) {
      auto* group = dynamic_cast<GAttributeComposite*>(job->FindById(groupId));
      // Without a group of that id the values go into the job's settings directly.
      if (group == nullptr) group = job;
      for (auto [id, value] : values) {
        // A setting that is already there is changed in place; a missing one is added as a new
        // attribute, which is handed over to the group.
        if (auto* v = dynamic_cast<GValueAttribute*>(group->FindById(id))) v->SetValue(value);
        else group->Insert(new GValueAttribute(value, id));
      }
      // The edits above touched only the settings tree. Applying it is what brings them into the
      // holder's DEVMODE, so the copy has to be taken after this call and not before.
      if (holder.ApplySettings(job, 0) != 0 && holder.Devmode() != nullptr) {
        out.resize(DevmodeLayout::kTotalSize);
        out.resize(holder.Devmode()->CopyOut(out));
      }
    }
  }
  if (holder.handle != kNoPrinter) SpoolerClosePrinter(holder.handle);
  return out;
}

// Chains the two steps. A DEVMODE that could not be made arrives at WithJobSettings empty, which
// returns empty for it, so no test is needed between them.
std::vector<uint8_t> MakeDevmode(const std::string& printerName, const DevmodeChoices& choices,
                                 const std::vector<std::pair<int32_t, int16_t>>& settings) {
  return WithJobSettings(printerName, MakeDevmode(printerName, choices), settings);
}

namespace {

// The DEVMODE paper codes of the model's papers, in its order, with the
// model's key of each.
std::vector<std::pair<int16_t, MediaKey>> Papers(SettingsHolder& holder) {
  std::vector<std::pair<int16_t, MediaKey>> papers;
  // This runs once for each paper enumerated, with the list passed through the untyped key
  // argument; the lambda captures nothing so that it can serve as a plain function pointer.
  auto collect = [](GMedia* media, GResourceMapping* entry, int32_t, void* key, int32_t*) -> int32_t {
    auto* list = static_cast<std::vector<std::pair<int16_t, MediaKey>>*>(key);
    const auto code = static_cast<int16_t>(entry != nullptr ? entry->GetExternalCode() : 0);
    // The first paper listed under a code wins and later ones with the same code are dropped.
    // Entries without a mapping get code 0 and are left out with the other codes that are not
    // positive.
    const bool listed = std::any_of(list->begin(), list->end(), [code](const auto& p) { return p.first == code; });
    if (code > 0 && media != nullptr && !listed) list->emplace_back(code, media->GetMediaKey());
    return 1;
  };
  holder.EnumPaperSizes(collect, &papers, 0, 600, 600, 1, 0, nullptr);
  return papers;
}

// The paper codes of the model's papers that its duplex unit takes (the
// list the property sheet and the manual-duplex decision read).
std::vector<int16_t> DuplexPapers(SettingsHolder& holder) {
  std::vector<int16_t> codes;
  // A model without this node has no list of papers for its duplex unit, and the answer is then
  // empty.
  auto* keys = dynamic_cast<GAttributeComposite*>(holder.FindConfigurationNode(AttributeId::DuplexPaperKeys));
  if (keys == nullptr) return codes;
  for (const auto& [code, key] : Papers(holder)) {
    for (uint32_t i = 0; i < keys->Count(); ++i) {
      auto* value = dynamic_cast<GValueAttribute*>(keys->At(i));
      // The attribute holds a 16-bit value, so the media key is narrowed the same way before the
      // two are compared.
      if (value != nullptr && value->GetValue() == static_cast<int16_t>(key)) {
        codes.push_back(code);
        // One match is enough: leaving the inner loop keeps a code from being listed twice when
        // the model repeats a key.
        break;
      }
    }
  }
  return codes;
}

// Codes 1 and 9 become "1, 9". An empty list reads "none", so the sentence built around it in
// RefusedChoice still makes sense.
std::string CodeList(const std::vector<int16_t>& codes) {
  std::string text;
  for (int16_t code : codes) text += (text.empty() ? "" : ", ") + std::to_string(code);
  return text.empty() ? std::string("none") : text;
}

}  // namespace

// Opens the printer just long enough to list its paper codes in the model's order. Unknown
// printer, failed open and failed model load all give an empty list, which callers cannot tell
// from a model without papers.
std::vector<int16_t> PaperCodes(const std::string& printerName) {
  SpoolerPrinterRecord record;
  std::vector<int16_t> codes;
  if (!SpoolerGetPrinterRecord(printerName, &record)) return codes;
  SettingsHolder holder;
  holder.SetNames(Utf8ToUtf16(record.printerName), Utf8ToUtf16(record.driverName), Utf8ToUtf16(record.portName));
  holder.handle = SpoolerOpenPrinter(printerName);
  if (holder.handle != kNoPrinter && GetDriverServer() != nullptr && GetDriverServer()->LoadModelFile(&holder) != 0)
    for (const auto& [code, key] : Papers(holder)) codes.push_back(code);
  if (holder.handle != kNoPrinter) SpoolerClosePrinter(holder.handle);
  return codes;
}

// Finds out what the printer makes of the choices: it builds a DEVMODE with them, loads it into a
// fresh holder, validates it, and reads the same fields back. RefusedChoice then compares asked
// with taken. When a step fails before the validation, the result keeps its initial values.
ChoiceCheck CheckChoices(const std::string& printerName, const DevmodeChoices& choices) {
  namespace F = DevmodeFields;
  ChoiceCheck check;
  const std::vector<uint8_t> dm = MakeDevmode(printerName, choices);
  SpoolerPrinterRecord record;
  if (dm.empty() || !SpoolerGetPrinterRecord(printerName, &record)) return check;
  SettingsHolder holder;
  holder.SetNames(Utf8ToUtf16(record.printerName), Utf8ToUtf16(record.driverName), Utf8ToUtf16(record.portName));
  holder.handle = SpoolerOpenPrinter(printerName);
  if (holder.handle != kNoPrinter && GetDriverServer()->LoadModelFile(&holder) != 0 && holder.LoadDevMode(dm) != 0 &&
      holder.Devmode() != nullptr) {
    // The print query's own check of the DEVMODE, every field at once.
    holder.Devmode()->Validate(dm, 1, &check.refusedFields);
    std::vector<uint8_t> out(DevmodeLayout::kTotalSize);
    out.resize(holder.Devmode()->CopyOut(out));
    DevmodeChoices& taken = check.taken;
    // Reads back only what was asked for, so a field left at 0 does not turn up in taken with the
    // printer's default.
    auto read = [&](int16_t asked, F::Field field, int16_t* value) {
      int32_t v = 0;
      if (asked != 0 && F::Read(out, field, &v)) *value = static_cast<int16_t>(v);
    };
    read(choices.copies, F::kCopies, &taken.copies);
    read(choices.collate, F::kCollate, &taken.collate);
    read(choices.duplex, F::kDuplex, &taken.duplex);
    read(choices.paper, F::kPaperSize, &taken.paper);
    read(choices.orientation, F::kOrientation, &taken.orientation);
    // The paper in force is read whether or not one was asked for: a two-sided choice has to be
    // checked against the default paper as well.
    int32_t paper = 0;
    F::Read(out, F::kPaperSize, &paper);
    check.paper = static_cast<int16_t>(paper);
    // The DEVMODE keeps a two-sided choice the printer cannot print: without
    // a duplex unit the job prints one side (manual duplex is a setting of
    // the driver's own, not the DEVMODE's duplex field).
    GAttributeComposite* job = holder.CurrentJobSettings();
    auto* physical =
        job != nullptr ? dynamic_cast<GAttributeComposite*>(job->FindById(AttributeId::PhysicalGroup)) : nullptr;
    const bool unit = physical != nullptr && FindValueOr(physical, AttributeId::DuplexUnit, 0) != 0;
    // With duplex=2 asked and no duplex unit, taken.duplex becomes 1. It then differs from what
    // was asked, and that difference is how RefusedChoice sees the refusal.
    if (taken.duplex > 1 && !unit) taken.duplex = 1;
    // The list of papers is filled in only where a unit is present; without one it stays empty,
    // and the caller reports the missing two-sided printing before it would use the list.
    if (unit) check.duplexPapers = DuplexPapers(holder);
    auto* copies = dynamic_cast<GRangeAttribute*>(holder.FindConfigurationNode(AttributeId::CopiesRange));
    if (copies != nullptr) check.largestCopies = static_cast<int16_t>(copies->GetMax());
  }
  if (holder.handle != kNoPrinter) SpoolerClosePrinter(holder.handle);
  return check;
}

// Explains the first choice that the printer does not take and names the values it would take; an
// empty string means that all were accepted. Choices are tested in the order of kFields, and just
// one refusal is reported per call.
std::string RefusedChoice(const std::string& printerName, const DevmodeChoices& choices) {
  namespace F = DevmodeFields;
  const ChoiceCheck check = CheckChoices(printerName, choices);
  // Ties the name used in messages to the member that holds the choice and to its bit in the
  // refused mask, so one loop can serve all five choices.
  struct Field {
    const char* name;
    int16_t DevmodeChoices::*field;
    uint32_t bit;
  };
  // Values that the printer takes alone, each asked by itself.
  auto takes = [&](const Field& f, int16_t value) {
    // The value is tried in an otherwise empty set of choices, so a conflict with another choice
    // cannot make it look unsupported. Each trial opens the printer and loads the model again,
    // which is why this is done only while a refusal is being worded.
    DevmodeChoices one;
    one.*(f.field) = value;
    const ChoiceCheck alone = CheckChoices(printerName, one);
    return alone.taken.*(f.field) == value && (alone.refusedFields & f.bit) == 0;
  };
  auto listed = [&](const Field& f, std::initializer_list<std::pair<int16_t, const char*>> values) {
    std::string text;
    for (const auto& [value, meaning] : values)
      if (takes(f, value)) text += (text.empty() ? "" : ", ") + std::to_string(value) + " (" + meaning + ")";
    return text.empty() ? std::string("none") : text;
  };
  // The paper before duplex: two sides are refused on a paper the printer
  // takes.
  static constexpr Field kFields[] = {{"copies", &DevmodeChoices::copies, F::kDmCopies},
                                      {"paper", &DevmodeChoices::paper, F::kDmPaperSize},
                                      {"duplex", &DevmodeChoices::duplex, F::kDmDuplex},
                                      {"collate", &DevmodeChoices::collate, F::kDmCollate},
                                      {"orientation", &DevmodeChoices::orientation, F::kDmOrientation}};
  const std::vector<int16_t> papers = PaperCodes(printerName);
  for (const Field& f : kFields) {
    const int16_t asked = choices.*(f.field);
    const std::string name = f.name;
    if (asked == 0) continue;
    const std::string refused = name + "=" + std::to_string(asked) + " is refused by the printer";
    // The DEVMODE may keep a paper code that the model does not list, so comparing asked with
    // taken is not enough for paper. The code must also be in the model's own list.
    const bool paperListed = std::find(papers.begin(), papers.end(), asked) != papers.end();
    // True only when the two-sided choice survived CheckChoices. On a printer without a duplex
    // unit it was turned into 1 there, so that case gets the general message further down and not
    // the one about papers.
    const bool twoSided = asked > 1 && check.taken.duplex == asked;
    if (name == "duplex" && twoSided &&
        std::find(check.duplexPapers.begin(), check.duplexPapers.end(), check.paper) == check.duplexPapers.end())
      return refused + " with paper=" + std::to_string(check.paper) +
             ", which its duplex unit does not take (two sides need paper=" + CodeList(check.duplexPapers) +
             "); it takes duplex=1 (one side) with it";
    // Accepted means that the value came back unchanged, the validation did not flag its field,
    // and a paper is one the model lists. Each test catches refusals that the others let through.
    if (check.taken.*(f.field) == asked && (check.refusedFields & f.bit) == 0 && (name != "paper" || paperListed))
      continue;
    std::string allowed;
    if (name == "copies") {
      allowed = "1 to " + std::to_string(check.largestCopies);
    } else if (name == "duplex") {
      allowed = listed(f, {{1, "one side"}, {2, "long edge"}, {3, "short edge"}});
    } else if (name == "collate") {
      allowed = listed(f, {{1, "collated"}});
    } else if (name == "orientation") {
      allowed = "1 (portrait), 2 (landscape)";
    } else {
      allowed = CodeList(papers);
    }
    return refused + "; it takes " + name + "=" + allowed;
  }
  return {};
}

// Makes a copy of the path shifted by whole pixels; the caller deletes it. Path points are in
// fixed point, so the shift is converted with FixFromLong before it is added. A null path gives a
// new empty path, not null.
PATHOBJ* MovedPath(PATHOBJ* path, POINTL by) {
  PATHOBJ* moved = EngCreatePath();
  if (path == nullptr || moved == nullptr) return moved;
  PATHOBJ_vEnumStart(path);
  PATHDATA data;
  for (bool more = true; more;) {
    // The answer tells whether more records follow, and the last record arrives together with "no
    // more". The record therefore has to be handled after the call even when the loop is about to
    // end.
    more = PATHOBJ_bEnum(path, &data) != 0;
    if (data.count == 0 || data.pptfx == nullptr) continue;
    // The points are copied because the record points at the source path's own data, which must
    // not move.
    std::vector<POINTFIX> points(data.pptfx, data.pptfx + data.count);
    for (POINTFIX& p : points) p = POINTFIX{p.x + FixFromLong(by.x), p.y + FixFromLong(by.y)};
    // A record that begins a subpath has its start as its first point. Of four points with that
    // flag, one is moved to and three are drawn; without the flag all four are drawn on from the
    // current position.
    size_t first = 0;
    if (data.flags & PD_BEGINSUBPATH) {
      PATHOBJ_bMoveTo(moved, points[0]);
      first = 1;
    }
    const auto rest = static_cast<uint32_t>(points.size() - first);
    if (rest > 0 && (data.flags & PD_BEZIERS)) PATHOBJ_bPolyBezierTo(moved, points.data() + first, rest);
    else if (rest > 0) PATHOBJ_bPolyLineTo(moved, points.data() + first, rest);
    if (data.flags & PD_CLOSEFIGURE) PATHOBJ_bCloseFigure(moved);
  }
  return moved;
}

// Makes a copy of the clip shifted by whole pixels, which the caller deletes. A null clip stays
// null. A trivial clip has no rectangles to fetch and yields a clip made from an empty list.
CLIPOBJ* MovedClip(CLIPOBJ* clip, POINTL by) {
  if (clip == nullptr) return nullptr;
  std::vector<RECTL> rects;
  if (clip->iDComplexity != DC_TRIVIAL) {
    CLIPOBJ_cEnumStart(clip, 0, CT_RECTANGLES, CD_ANY, 0);
    // Laid out as the enumeration fills it: a count followed by the rectangles. With room for
    // eight, a clip of twenty rectangles is gathered over several calls.
    struct {
      uint32_t c;
      RECTL arcl[8];
    } batch;
    for (bool more = true; more;) {
      more = CLIPOBJ_bEnum(clip, sizeof batch, reinterpret_cast<uint32_t*>(&batch)) != 0;
      for (uint32_t i = 0; i < batch.c; ++i) {
        const RECTL& r = batch.arcl[i];
        rects.push_back(RECTL{r.left + by.x, r.top + by.y, r.right + by.x, r.bottom + by.y});
      }
      // An empty batch ends the loop even if the engine reports more to come, which keeps the loop
      // from running forever.
      if (batch.c == 0) break;
    }
  }
  return EngCreateClip(rects);
}

// Translates page coordinates into those of the current band. For a band that starts at y=1000 the
// shift is -1000, so a point at y=1200 of the page lands on row 200 of the band. At origin 0,0 the
// caller's own objects are used directly and nothing is copied.
BandMove::BandMove(POINTL origin, PATHOBJ* path, CLIPOBJ* clip) : by_{-origin.x, -origin.y} {
  moved_ = origin.x != 0 || origin.y != 0;
  // The null test matters: MovedPath would turn a missing path into an empty one, while the calls
  // that have no path need it to stay null.
  path_ = moved_ && path != nullptr ? MovedPath(path, by_) : path;
  clip_ = moved_ ? MovedClip(clip, by_) : clip;
}

// Only the copies belong to this object. When nothing was moved, path_ and clip_ are the caller's
// and are left alone.
BandMove::~BandMove() {
  if (!moved_) return;
  EngDeletePath(path_);
  EngDeleteClip(clip_);
}

// Writes the picture shrunk by a whole factor. Sizes are divided rounding down, but to no less
// than one pixel: a width of 4961 with reduce 4 gives 1240 columns.
bool WritePicturePng(SURFOBJ* picture, int32_t reduce, const std::string& path) {
  if (picture == nullptr || reduce < 1) return false;
  const SIZEL size{std::max(picture->sizlBitmap.cx / reduce, 1), std::max(picture->sizlBitmap.cy / reduce, 1)};
  HBITMAP small = EngCreateBitmap(size, 0, BMF_24BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* s = small != nullptr ? EngLockSurface(small) : nullptr;
  if (s == nullptr) return false;
  RECTL to{0, 0, size.cx, size.cy};
  // The source is cut to a whole multiple of the reduced size, so the scale is exactly reduce in
  // both directions. For the width of 4961 above, 4960 columns are read and the last one is left
  // out.
  RECTL from{0, 0, size.cx * reduce, size.cy * reduce};
  EngStretchBlt(s, picture, nullptr, nullptr, nullptr, nullptr, nullptr, &to, &from, nullptr, HALFTONE);
  GImage image(size.cx, size.cy, 0xFFFFFF);
  for (int32_t y = 0; y < size.cy; ++y)
    for (int32_t x = 0; x < size.cx; ++x) image.Set(x, y, engpixel::Read(*s, x, y));
  EngDeleteSurface(small);
  return image.WritePng(path);
}

namespace {

// A page's picture is large (100 MB for A4 at 600 dpi in 24 bits) and a test
// prints many jobs, each in its own session: an ending session leaves its
// pictures here for the next session's pages, which wipe them before use.
// Plain pointers, so nothing runs at exit and the leak checker still sees
// them held.
constexpr size_t kSparePictures = 2;
// Read and changed only with gSpareLock held, since sessions on different threads may end and
// start pages at the same time.
HBITMAP gSparePictures[kSparePictures] = {};
std::mutex gSpareLock;

// Takes over the picture: it goes into a free slot or, with both slots taken, is deleted. The
// deletion is done after the lock is released, so other sessions do not wait for it.
void ParkPicture(HBITMAP picture) {
  if (picture == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(gSpareLock);
    for (HBITMAP& spare : gSparePictures)
      if (spare == nullptr) {
        spare = picture;
        return;
      }
  }
  EngDeleteSurface(picture);
}

// A spare picture of the surface's size and format, or none.
HBITMAP SparePicture(const SURFOBJ& surface) {
  std::lock_guard<std::mutex> hold(gSpareLock);
  for (HBITMAP& spare : gSparePictures) {
    const SURFOBJ* s = spare != nullptr ? EngLockSurface(spare) : nullptr;
    if (s != nullptr && s->sizlBitmap.cx == surface.sizlBitmap.cx && s->sizlBitmap.cy == surface.sizlBitmap.cy &&
        s->iBitmapFormat == surface.iBitmapFormat) {
      const HBITMAP taken = spare;
      // The slot is emptied while the lock is still held, so no two sessions can take the same
      // bitmap. From here on it belongs to the caller, and it still shows its old page.
      spare = nullptr;
      return taken;
    }
  }
  return nullptr;
}

}  // namespace

// The driver is shut down first, and only then are the pictures and brushes that were used with it
// given up. The pictures are parked for other sessions and not deleted outright.
PrinterSession::~PrinterSession() {
  Close();
  ParkPicture(picture_);
  ParkPicture(bandedPage_);
  for (BRUSHOBJ* brush : brushes_) EngDeleteBrush(brush);
}

// Opens in the order in which each step needs the last: spooler handle, engine device, then the
// driver's PDEV and surface. On false some of these may already exist; Close, which the destructor
// calls, takes back whatever was made.
bool PrinterSession::Open(const std::string& printerName, const std::vector<uint8_t>& devmode) {
  printerName_ = printerName;
  printer_ = SpoolerOpenPrinter(printerName);
  if (printer_ == kNoPrinter) return false;
  device_ = EngCreateDevice(printer_);
  pdev_ = Enable(devmode);
  return pdev_ != nullptr && surface_ != nullptr;
}

// Undoes Open from the inside out. Disabling the PDEV comes first because it also aborts a
// document that is still open, which needs the surface and the printer handle. The members are
// cleared along the way, so calling this again is harmless.
void PrinterSession::Close() {
  Disable(pdev_);
  pdev_ = nullptr;
  ReleaseFonts();
  if (device_ != nullptr) EngDeleteDevice(device_);
  device_ = nullptr;
  if (printer_ != kNoPrinter) {
    // A job that did not finish leaves the output as it was.
    SpoolerDiscardOutput(printer_);
    SpoolerClosePrinter(printer_);
  }
  printer_ = kNoPrinter;
}

// Changes the settings in the middle of a job: a second PDEV is made with the new DEVMODE,
// DrvResetPDEV hands the old one's state to it, and then the old one goes and the new one gets its
// surface. If the driver refuses, the old PDEV and its surface stay in use.
bool PrinterSession::Reset(const std::vector<uint8_t>& devmode) {
  DriverPDEV* fresh = Enable(devmode, /*withSurface=*/false);
  if (fresh == nullptr) return false;
  auto reset = library_.Function<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV);
  auto enableSurface = library_.Function<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface);
  if (reset == nullptr || enableSurface == nullptr || reset(pdev_, fresh) == 0) {
    // The new PDEV has not been given a surface at this point, so only the PDEV itself is
    // disabled.
    Disable(fresh, /*withSurface=*/false);
    return false;
  }
  DriverPDEV* old = pdev_;
  // Has to happen before the old PDEV is disabled: Disable aborts an open document when it is
  // given the session's current PDEV. With the order reversed, a reset between two pages would
  // cancel the document.
  pdev_ = fresh;
  Disable(old);
  surfaceHandle_ = enableSurface(pdev_);
  surface_ = surfaceHandle_ != nullptr ? EngLockSurface(surfaceHandle_) : nullptr;
  // The lock serves only to get from the handle to the surface object. The pointer is kept and
  // used for the driver calls until the surface is replaced.
  if (surface_ != nullptr) EngUnlockSurface(surface_);
  return surface_ != nullptr;
}

// The spooler opens the output first; when it refuses, its code becomes the engine's last error
// and the driver is not called.
bool PrinterSession::StartDoc(const std::u16string& documentName, uint32_t jobId, const std::string& outputFile,
                              bool continueOutput) {
  const uint32_t refused = SpoolerStartDocPrinter(printer_, Utf16ToUtf8(documentName), outputFile, continueOutput);
  if (refused != kSpoolOk) {
    EngSetLastError(refused);
    return false;
  }
  // Set before the driver is asked, so a document that the driver refuses still counts as open at
  // the spooler and is aborted by EndDoc or when the session closes.
  docOpen_ = true;
  auto start = library_.Function<PFN_DrvStartDoc>(INDEX_DrvStartDoc);
  return start != nullptr && start(surface_, documentName.c_str(), jobId) != 0;
}

bool PrinterSession::StartPage() {
  auto start = library_.Function<PFN_DrvStartPage>(INDEX_DrvStartPage);
  // Back to the page's corner: after a banded page the origin still holds the last band's
  // position, and PictureToDraw would then record nothing.
  bandOrigin_ = POINTL{};
  if (keepPictures_) {
    NewPicture(&picture_);
    // The second picture, put together from bands, is only marked as due. CaptureBand makes it
    // when there is a band to copy, so pages without bands do not pay for it.
    bandedPageDue_ = true;
  }
  return start != nullptr && start(surface_) != 0;
}

bool PrinterSession::SendPage() {
  auto send = library_.Function<PFN_DrvSendPage>(INDEX_DrvSendPage);
  // The band is copied before the driver is told to send the page, as it may clear or reuse its
  // bitmap in that call.
  CaptureBand();
  return send != nullptr && send(surface_) != 0;
}

// The origin that the driver answers is kept, and from then on the drawing methods shift what they
// send by it. Callers go on using page coordinates for all bands. On failure the shift is none.
bool PrinterSession::StartBanding(POINTL* origin) {
  auto start = library_.Function<PFN_DrvStartBanding>(INDEX_DrvStartBanding);
  const bool ok = start != nullptr && start(surface_, origin) != 0;
  bandOrigin_ = ok ? *origin : POINTL{};
  return ok;
}

bool PrinterSession::NextBand(POINTL* origin) {
  auto next = library_.Function<PFN_DrvNextBand>(INDEX_DrvNextBand);
  // Must come before the driver call: bandOrigin_ still says where the finished band belongs, and
  // the driver starts on the next one in the same bitmap.
  CaptureBand();
  const bool ok = next != nullptr && next(surface_, origin) != 0;
  bandOrigin_ = ok ? *origin : POINTL{};
  return ok;
}

// Ends the document at the driver and then at the spooler. True means that both succeeded, or that
// the driver accepted an abort and the spooler did too.
bool PrinterSession::EndDoc(bool abort, bool placeOutput) {
  auto end = library_.Function<PFN_DrvEndDoc>(INDEX_DrvEndDoc);
  const bool ok = end != nullptr && end(surface_, abort ? 1 : 0) != 0;
  // Without an open spooler document only the driver's answer counts. The flag is cleared next, so
  // the spooler is told once even if EndDoc is called again.
  if (!docOpen_) return ok;
  docOpen_ = false;
  // The output that could not be closed or put in place fails the document.
  const uint32_t spooled = ok && !abort ? SpoolerEndDocPrinter(printer_, placeOutput) : SpoolerAbortPrinter(printer_);
  if (spooled == kSpoolOk) return ok;
  EngSetLastError(spooled);
  return false;
}

bool PrinterSession::PlaceOutput() {
  const uint32_t placed = SpoolerPlaceOutput(printer_);
  if (placed != kSpoolOk) EngSetLastError(placed);
  return placed == kSpoolOk;
}

int32_t PrinterSession::FillPath(PATHOBJ* path, CLIPOBJ* clip, uint32_t colour, uint32_t mix, uint32_t options) {
  return FillPathWith(path, clip, SolidBrush(kFillBrush, colour), mix, options);
}

// Draws twice: the engine strokes the unshifted path into the host's own page picture, then the
// driver gets the path and clip moved into its band. The answer is the driver's alone, with 0 when
// it has no such function; the other drawing methods follow the same pattern.
int32_t PrinterSession::StrokePath(PATHOBJ* path, CLIPOBJ* clip, uint32_t colour, LINEATTRS* line, uint32_t mix) {
  auto stroke = library_.Function<PFN_DrvStrokePath>(INDEX_DrvStrokePath);
  BRUSHOBJ* brush = SolidBrush(kPenBrush, colour);
  POINTL origin;
  if (SURFOBJ* picture = PictureToDraw()) EngStrokePath(picture, path, clip, nullptr, brush, &origin, line, mix);
  const BandMove band(bandOrigin_, path, clip);
  return stroke != nullptr ? stroke(surface_, band.Path(), band.Clip(), nullptr, brush, &origin, line, mix) : 0;
}

// Accepts a bare file name of the font directory; a name that FontPath turns down gives null
// before the engine is asked.
FONTOBJ* PrinterSession::Font(const std::string& file, uint32_t emPixels, int32_t escapement, uint32_t simulations) {
  const std::string path = FontPath(file);
  return path.empty() ? nullptr : FontFile(path, emPixels, escapement, simulations);
}

// Realised fonts are kept for the session and found again by file, em, escapement and simulations
// together; a change in one of them makes a new font. The session owns the result, and callers
// must not delete it. Failures are not remembered, so the next call tries again.
FONTOBJ* PrinterSession::FontFile(const std::string& path, uint32_t emPixels, int32_t escapement,
                                  uint32_t simulations) {
  for (const EngineFontEntry& entry : fonts_) {
    if (entry.file == path && entry.em == emPixels && entry.escapement == escapement &&
        entry.simulations == simulations)
      return entry.font;
  }
  // The resolution comes from what the driver reported when it was enabled, with 600 standing in
  // when it reported none.
  const uint32_t dpi = gdi_.ulLogPixelsY != 0 ? gdi_.ulLogPixelsY : 600;
  FONTOBJ* font = EngCreateFontEx(path, emPixels, dpi, escapement, simulations);
  if (font != nullptr) fonts_.push_back({path, emPixels, escapement, simulations, font});
  return font;
}

// Wraps plain text in the engine's string and brush objects, passes them to the lower overload,
// and deletes them afterwards. A string that cannot be made draws nothing and gives 0.
int32_t PrinterSession::TextOut(FONTOBJ* font, const std::u16string& text, POINTL origin, CLIPOBJ* clip, uint32_t colour,
                                const std::vector<RECTL>& bars, const RECTL* opaque, uint32_t opaqueColour,
                                uint32_t flags) {
  STROBJ* string = EngCreateString(font, text, origin);
  if (string == nullptr) {
    EngDeleteString(string);
    return 0;
  }
  string->flAccel |= flags;
  std::vector<RECTL> extra = bars;
  // The bars travel as an array ended by an all-zero rectangle, so an empty box among the bars
  // would cut the list short. With no bars at all a null pointer is passed instead.
  if (!extra.empty()) extra.push_back(RECTL{0, 0, 0, 0});
  BRUSHOBJ* brush = EngCreateSolidBrush(colour);
  BRUSHOBJ* back = opaque != nullptr ? EngCreateSolidBrush(opaqueColour) : nullptr;
  RECTL box = opaque != nullptr ? *opaque : RECTL{};
  const int32_t answer =
      TextOut(string, font, clip, opaque != nullptr ? &box : nullptr, brush, back, extra.empty() ? nullptr : extra.data());
  if (back != nullptr) EngDeleteBrush(back);
  EngDeleteBrush(brush);
  EngDeleteString(string);
  return answer;
}

uint32_t PrinterSession::FontManagement(FONTOBJ* font, uint32_t mode, uint32_t inSize, const void* in, uint32_t outSize,
                                        void* out) {
  auto manage = library_.Function<PFN_DrvFontManagement>(INDEX_DrvFontManagement);
  return manage != nullptr ? manage(surface_, font, mode, inSize, in, outSize, out) : 0;
}

// Creates a brush that the driver realises when it first needs it, through RealizeDriverBrush. The
// engine keeps the address of the DriverBrush as its context, so the object lives on the heap,
// where its address holds while the unique_ptr is moved, and it must outlive all drawing with the
// brush.
std::unique_ptr<PrinterSession::DriverBrush> PrinterSession::MakeBrush(uint32_t hatch, const std::vector<uint32_t>& colours,
                                                                       SURFOBJ* pattern) {
  auto made = std::make_unique<DriverBrush>();
  made->session = this;
  made->hatch = hatch;
  made->pattern = pattern;
  made->xlate = EngCreateXlate(colours);
  made->brush = EngCreatePatternBrush(pattern != nullptr ? pattern->hsurf : nullptr, &RealizeDriverBrush, made.get(),
                                      made->xlate);
  return made;
}

int32_t PrinterSession::StrokeAndFillPath(PATHOBJ* path, CLIPOBJ* clip, uint32_t pen, LINEATTRS* line, uint32_t fill, uint32_t mix,
                                          uint32_t options) {
  auto both = library_.Function<PFN_DrvStrokeAndFillPath>(INDEX_DrvStrokeAndFillPath);
  // Pen and fill use separate slots because both brushes are needed in the same call. Sharing one
  // would let the second colour overwrite the first.
  BRUSHOBJ* penBrush = SolidBrush(kPenBrush, pen);
  BRUSHOBJ* fillBrush = SolidBrush(kFillBrush, fill);
  POINTL origin;
  if (SURFOBJ* picture = PictureToDraw())
    EngStrokeAndFillPath(picture, path, clip, nullptr, penBrush, line, fillBrush, &origin, mix, options);
  const BandMove band(bandOrigin_, path, clip);
  return both != nullptr ? both(surface_, band.Path(), band.Clip(), nullptr, penBrush, line, fillBrush, &origin,
                                mix, options)
                         : 0;
}

// The clip goes to the driver as it is, in the surface's own coordinates: nothing is shifted for a
// band and nothing is drawn into the page picture. PaintRefusedFill relies on this, as its region
// is already in band coordinates.
int32_t PrinterSession::Paint(CLIPOBJ* clip, BRUSHOBJ* brush, uint32_t mix) {
  auto paint = library_.Function<PFN_DrvPaint>(INDEX_DrvPaint);
  POINTL origin;
  return paint != nullptr ? paint(surface_, clip, brush, &origin, mix) : 0;
}

// Fills with the fallback switched on: when the driver declines the path, the engine works out its
// area and paints that. The DriverFillPath overloads leave the fallback off, so their caller sees
// the driver's own answer.
int32_t PrinterSession::FillPathWith(PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, uint32_t mix, uint32_t options) {
  return Fill(path, clip, brush, mix, options, true);
}

int32_t PrinterSession::DriverFillPath(PATHOBJ* path, CLIPOBJ* clip, uint32_t colour, uint32_t mix, uint32_t options) {
  return Fill(path, clip, SolidBrush(kFillBrush, colour), mix, options, false);
}

int32_t PrinterSession::DriverFillPath(PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, uint32_t mix, uint32_t options) {
  return Fill(path, clip, brush, mix, options, false);
}

// Common end of the fill methods. The page picture gets its fill from the engine before the driver
// is asked, so it is complete even if the driver then declines.
int32_t PrinterSession::Fill(PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, uint32_t mix, uint32_t options, bool engineFallback) {
  auto fill = library_.Function<PFN_DrvFillPath>(INDEX_DrvFillPath);
  POINTL origin;
  if (SURFOBJ* picture = PictureToDraw()) EngFillPath(picture, path, clip, brush, &origin, mix, options);
  const BandMove band(bandOrigin_, path, clip);
  if (fill == nullptr) return 0;
  const int32_t answer = fill(surface_, band.Path(), band.Clip(), brush, &origin, mix, options);
  // Only 0 counts as declined. A negative answer is an error and is passed on without a second
  // attempt.
  if (answer != 0 || !engineFallback) return answer;
  // The shifted path and clip are passed on, since the region is made for the driver's surface.
  // The BandMove that owns them is still alive here.
  return PaintRefusedFill(band.Path(), band.Clip(), brush, mix, options);
}

// Turns the path's area, cut by the clip, into a clip region and paints the brush through it. This
// lets a driver without support for a path still print it, as the engine would.
int32_t PrinterSession::PaintRefusedFill(PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, uint32_t mix, uint32_t options) {
  CLIPOBJ* region = EngCreatePathRegion(surface_, path, clip, options);
  if (region == nullptr) return 0;
  // Nothing covered: nothing to paint (a region of no rectangles clips
  // nothing away).
  const int32_t answer = region->iDComplexity == DC_TRIVIAL ? 1 : Paint(region, brush, mix);
  EngDeleteClip(region);
  return answer;
}

int32_t PrinterSession::BitBlt(SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL destination, POINTL sourcePoint,
                               BRUSHOBJ* brush, uint32_t rop4) {
  auto blit = library_.Function<PFN_DrvBitBlt>(INDEX_DrvBitBlt);
  POINTL origin;
  // Without a source there is no source point, as the engine passes it.
  POINTL* from = source != nullptr ? &sourcePoint : nullptr;
  if (SURFOBJ* picture = PictureToDraw())
    EngBitBlt(picture, source, nullptr, clip, xlate, &destination, from, nullptr, brush, &origin, rop4);
  const BandMove band(bandOrigin_, nullptr, clip);
  // The destination is shifted with the band; the source rectangle and point are positions in the
  // source bitmap and stay as they are.
  RECTL moved = band.Rect(destination);
  return blit != nullptr ? blit(surface_, source, nullptr, band.Clip(), xlate, &moved, from, nullptr, brush, &origin, rop4)
                         : 0;
}

int32_t PrinterSession::StretchBlt(SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL destination,
                                   RECTL sourceRect) {
  auto stretch = library_.Function<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt);
  if (SURFOBJ* picture = PictureToDraw())
    EngStretchBlt(picture, source, mask, clip, xlate, nullptr, nullptr, &destination, &sourceRect, nullptr, HALFTONE);
  const BandMove band(bandOrigin_, nullptr, clip);
  RECTL moved = band.Rect(destination);
  return stretch != nullptr ? stretch(surface_, source, mask, band.Clip(), xlate, nullptr, nullptr, &moved,
                                      &sourceRect, nullptr, 3)
                            : 0;
}

int32_t PrinterSession::CopyBits(SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL destination, POINTL sourcePoint) {
  auto copy = library_.Function<PFN_DrvCopyBits>(INDEX_DrvCopyBits);
  if (SURFOBJ* picture = PictureToDraw()) EngCopyBits(picture, source, clip, xlate, &destination, &sourcePoint);
  const BandMove band(bandOrigin_, nullptr, clip);
  RECTL moved = band.Rect(destination);
  return copy != nullptr ? copy(surface_, source, band.Clip(), xlate, &moved, &sourcePoint) : 0;
}

int32_t PrinterSession::TextOut(STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* opaque, BRUSHOBJ* foreground,
                                BRUSHOBJ* opaqueBrush, RECTL* extra) {
  auto text = library_.Function<PFN_DrvTextOut>(INDEX_DrvTextOut);
  POINTL origin{};
  // Has to come before MoveString, which changes the glyph positions in the string itself: the
  // page picture needs them in page coordinates.
  if (SURFOBJ* picture = PictureToDraw())
    EngTextOut(picture, string, font, clip, extra, opaque, foreground, opaqueBrush, &origin, kMixCopyPen);
  const BandMove band(bandOrigin_, nullptr, clip);
  const POINTL by{-bandOrigin_.x, -bandOrigin_.y};
  MoveString(string, by);
  RECTL moved = opaque != nullptr ? band.Rect(*opaque) : RECTL{};
  std::vector<RECTL> bars;
  // The end mark is looked for before shifting. In a band at y=1000 a shifted end mark would read
  // 0,-1000,0,-1000 and no longer be recognised, so the bars are copied one by one and a fresh end
  // mark is added below.
  for (const RECTL* r = extra; r != nullptr && (r->left | r->top | r->right | r->bottom) != 0; ++r)
    bars.push_back(band.Rect(*r));
  if (!bars.empty()) bars.push_back(RECTL{0, 0, 0, 0});
  const int32_t answer = text != nullptr ? text(surface_, string, font, band.Clip(), bars.empty() ? nullptr : bars.data(),
                                                opaque != nullptr ? &moved : nullptr, foreground, opaqueBrush,
                                                &origin, kMixCopyPen)
                                         : 0;
  // Moves the string back by the opposite shift, so the caller can draw it again, for instance in
  // the next band.
  MoveString(string, POINTL{-by.x, -by.y});
  return answer;
}

// Shifts the background box and the glyph positions in place. The driver reads the string after
// this call, and TextOut undoes the move with the negated shift, so both passes must reach the
// same glyphs.
void PrinterSession::MoveString(STROBJ* string, POINTL by) {
  if (string == nullptr) return;
  string->rclBkGround = MovedRect(string->rclBkGround, by);
  STROBJ_vEnumStart(string);
  for (bool more = true; more;) {
    uint32_t count = 0;
    GLYPHPOS* positions = nullptr;
    more = STROBJ_bEnum(string, &count, &positions) != 0;
    for (uint32_t i = 0; positions != nullptr && i < count; ++i)
      positions[i].ptl = POINTL{positions[i].ptl.x + by.x, positions[i].ptl.y + by.y};
    // An empty batch ends the walk even when the engine claims more, so the loop cannot hang.
    if (count == 0) break;
  }
}

int32_t PrinterSession::Escape(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize) {
  auto escape = library_.Function<PFN_DrvEscape>(INDEX_DrvEscape);
  return escape != nullptr ? static_cast<int32_t>(escape(surface_, code, inSize, in, outSize, out)) : 0;
}

int32_t PrinterSession::DrawEscape(uint32_t code, const void* in, uint32_t inSize) {
  auto escape = library_.Function<PFN_DrvDrawEscape>(INDEX_DrvDrawEscape);
  // The escape is given the whole printable page as its rectangle, in device pixels as the driver
  // reported them, and no clip.
  RECTL page{0, 0, static_cast<int32_t>(gdi_.ulHorzRes), static_cast<int32_t>(gdi_.ulVertRes)};
  return escape != nullptr ? static_cast<int32_t>(escape(surface_, code, nullptr, &page, inSize, in)) : 0;
}

// Keeps one engine brush per slot and recolours it rather than making a new one for each call. The
// pointer stays the session's, and its colour holds only until the slot is asked for again.
BRUSHOBJ* PrinterSession::SolidBrush(int which, uint32_t colour) {
  BRUSHOBJ*& brush = brushes_[which];
  if (brush == nullptr) brush = EngCreateSolidBrush(colour);
  else EngResetSolidBrush(brush, colour);
  return brush;
}

// A banded page is drawn anew for each band, in page coordinates. Recording only at origin 0,0
// puts each shape into the page picture once; recording in all bands would repeat mixes that
// depend on what is already there.
SURFOBJ* PrinterSession::PictureToDraw() const {
  return bandOrigin_.x == 0 && bandOrigin_.y == 0 ? Picture() : nullptr;
}

// Leaves a wiped bitmap of the surface's size and format in *picture. It tries the bitmap already
// there, then a parked one, then a new one. Without a surface a bitmap that is there is deleted
// and the pointer ends up null.
void PrinterSession::NewPicture(HBITMAP* picture) {
  // A page's pictures are as large as the page: the last page's bitmap,
  // where it fits, is wiped rather than made anew.
  const SURFOBJ* old = *picture != nullptr ? EngLockSurface(*picture) : nullptr;
  const bool fits = old != nullptr && surface_ != nullptr && old->sizlBitmap.cx == surface_->sizlBitmap.cx &&
                    old->sizlBitmap.cy == surface_->sizlBitmap.cy &&
                    old->iBitmapFormat == surface_->iBitmapFormat;
  if (!fits) {
    if (*picture != nullptr) EngDeleteSurface(*picture);
    *picture = nullptr;
  }
  if (surface_ == nullptr) return;
  if (!fits) *picture = SparePicture(*surface_);
  if (*picture == nullptr)
    *picture = EngCreateBitmap(surface_->sizlBitmap, 0, surface_->iBitmapFormat, BMF_TOPDOWN, nullptr);
  // Bitmaps that are reused or taken from the spares still show another page, so the wipe runs on
  // all three routes.
  if (SURFOBJ* s = *picture != nullptr ? EngLockSurface(*picture) : nullptr) EngEraseSurface(s, nullptr, 0xFFFFFFFF);
  bandsCaptured_ = 0;
}

// Copies the band just drawn to its place in the page put together from bands. It needs
// bandOrigin_ to be that of the finished band. Without a device bitmap, or with one of another
// width than the page, nothing is copied.
void PrinterSession::CaptureBand() {
  SURFOBJ* band = EngLockSurface(EngDeviceBitmap(device_));
  if (band == nullptr) return;
  if (bandedPageDue_) {
    NewPicture(&bandedPage_);
    bandedPageDue_ = false;
  }
  SURFOBJ* page = BandedPage();
  if (page == nullptr || band->sizlBitmap.cx != page->sizlBitmap.cx) return;
  // The last ten rows of the band's bitmap are left out, and the copy stops at the end of the
  // page. A bitmap 522 rows high at origin 512 of a 1000-row page copies min(512, 488) = 488 rows.
  const int32_t rows = std::min(band->sizlBitmap.cy - 10, page->sizlBitmap.cy - bandOrigin_.y);
  if (rows <= 0) return;
  RECTL to{0, bandOrigin_.y, page->sizlBitmap.cx, bandOrigin_.y + rows};
  POINTL from{0, 0};
  EngCopyBits(page, band, nullptr, nullptr, &to, &from);
  ++bandsCaptured_;
}

// Called by the engine with the context that MakeBrush gave it. It takes the session, pattern and
// colours from there and lets the driver build its form of the brush; 0 says that the driver has
// no such function.
int32_t PrinterSession::RealizeDriverBrush(BRUSHOBJ* brush, void* context) {
  auto* made = static_cast<DriverBrush*>(context);
  auto realize = made->session->library_.Function<PFN_DrvRealizeBrush>(INDEX_DrvRealizeBrush);
  return realize != nullptr
             ? realize(brush, made->session->surface_, made->pattern, nullptr, made->xlate, made->hatch)
             : 0;
}

// Asks the driver for a PDEV with the given settings, filling gdi_ and dev_ with its description
// of the device. An empty DEVMODE is passed as null. Reset calls this without a surface, because
// the old PDEV still has its own at that moment.
DriverPDEV* PrinterSession::Enable(const std::vector<uint8_t>& devmode, bool withSurface) {
  auto enable = library_.Function<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
  auto complete = library_.Function<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV);
  auto surface = library_.Function<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface);
  if (enable == nullptr || complete == nullptr || surface == nullptr) return nullptr;
  const std::u16string name = Utf8ToUtf16(printerName_);
  SpoolerPrinterRecord record;
  SpoolerGetPrinter(printer_, &record);
  const std::u16string port = Utf8ToUtf16(record.portName);
  HSURF patterns[6] = {};
  DriverPDEV* pdev = enable(devmode.empty() ? nullptr : devmode.data(), port.c_str(), 6, patterns, sizeof gdi_,
                            &gdi_, sizeof dev_, &dev_, device_, name.c_str(), printer_);
  if (pdev == nullptr) return nullptr;
  // The driver learns its engine device here, before the surface is enabled, since enabling the
  // surface may already need it.
  complete(pdev, device_);
  if (!withSurface) return pdev;
  surfaceHandle_ = surface(pdev);
  surface_ = surfaceHandle_ != nullptr ? EngLockSurface(surfaceHandle_) : nullptr;
  if (surface_ != nullptr) EngUnlockSurface(surface_);
  return pdev;
}

void PrinterSession::Disable(DriverPDEV* pdev, bool withSurface) {
  if (pdev == nullptr) return;
  // An open document is aborted while its PDEV and surface still exist. The comparison with pdev_
  // spares the document when Reset disables the PDEV it has just replaced.
  if (docOpen_ && withSurface && pdev == pdev_) EndDoc(true);
  // The surface goes before the PDEV that it was made from. A PDEV that did not get one skips this
  // step.
  if (withSurface) {
    if (auto disable = library_.Function<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)) disable(pdev);
  }
  if (auto disable = library_.Function<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)) disable(pdev);
}

// The driver is told of each font before the engine deletes it, so it can drop what it keeps for
// that font while the object is still valid.
void PrinterSession::ReleaseFonts() {
  auto destroy = library_.Function<PFN_DrvDestroyFont>(INDEX_DrvDestroyFont);
  for (EngineFontEntry& entry : fonts_) {
    if (destroy != nullptr) destroy(entry.font);
    EngDeleteFont(entry.font);
  }
  fonts_.clear();
}

// Builds a path of one figure from whole-pixel points; the caller deletes it. With beziers, the
// points after the first are taken in threes (two controls and an end). No points give an empty
// path.
PATHOBJ* PathOf(const std::vector<POINTL>& points, bool beziers, bool closed) {
  PATHOBJ* path = EngCreatePath();
  if (points.empty()) return path;
  PATHOBJ_bMoveTo(path, POINTFIX{FixFromLong(points[0].x), FixFromLong(points[0].y)});
  std::vector<POINTFIX> rest;
  rest.reserve(points.size() - 1);
  for (size_t i = 1; i < points.size(); ++i) rest.push_back(POINTFIX{FixFromLong(points[i].x), FixFromLong(points[i].y)});
  if (beziers) PATHOBJ_bPolyBezierTo(path, rest.data(), static_cast<uint32_t>(rest.size()));
  else PATHOBJ_bPolyLineTo(path, rest.data(), static_cast<uint32_t>(rest.size()));
  if (closed) PATHOBJ_bCloseFigure(path);
  return path;
}

// Adds one closed figure of straight lines to a path that may hold others already. An empty list
// adds nothing.
void AddFigure(PATHOBJ* path, const std::vector<POINTL>& points) {
  if (points.empty()) return;
  PATHOBJ_bMoveTo(path, POINTFIX{FixFromLong(points[0].x), FixFromLong(points[0].y)});
  std::vector<POINTFIX> rest;
  rest.reserve(points.size() - 1);
  for (size_t i = 1; i < points.size(); ++i) rest.push_back(POINTFIX{FixFromLong(points[i].x), FixFromLong(points[i].y)});
  PATHOBJ_bPolyLineTo(path, rest.data(), static_cast<uint32_t>(rest.size()));
  PATHOBJ_bCloseFigure(path);
}

// The corners run from the top left by way of the top right, so 0,0,10,5 gives (0,0), (10,0),
// (10,5), (0,5). The start is not repeated at the end: whoever builds the path closes the figure.
std::vector<POINTL> RectanglePoints(int32_t l, int32_t t, int32_t r, int32_t b) {
  return {{l, t}, {r, t}, {r, b}, {l, b}};
}

// Draws one graphics command through the session. A command that this player cannot express is
// counted in skipped_ and answered with true; false is kept for drawing that was tried and failed.
bool CommandPlayer::Play(GCommand* command) {
  // Holds a count on the command while it is played, so it stays valid through all the early
  // returns below.
  GCountedRef held(command);
  if (auto* image = dynamic_cast<GRasterGraphic*>(command)) return PlayImage(*image);
  if (auto* text = dynamic_cast<GTextStringGraphic*>(command)) return PlayText(*text);
  auto* graphic = dynamic_cast<GGraphic*>(command);
  if (graphic == nullptr) {
    ++skipped_;
    return true;
  }
  GGraphicBundle* bundle = graphic->GetBundle();
  std::vector<std::vector<POINTL>> figures;
  bool beziers = false;
  bool closed = true;
  if (!Figures(graphic, &figures, &beziers, &closed)) {
    ++skipped_;
    return true;
  }
  CLIPOBJ* clip = ClipOf(bundle != nullptr ? bundle->GetClip() : nullptr);
  const uint32_t mix = MixOf(bundle != nullptr ? bundle->GetRasterOperation() : nullptr);
  bool ok = true;
  // Only closed figures are filled; a curve is left open by Figures and can just be stroked. The
  // paint is tried as a plain colour first, then as a pattern, and a paint of another kind is
  // passed over.
  if (GBrush* brush = bundle != nullptr ? bundle->GetBrush() : nullptr; brush != nullptr && closed) {
    if (const auto colour = ColourOf(brush->GetPaint())) {
      PATHOBJ* path = FiguresPath(figures, beziers, closed);
      GFillMode* mode = bundle->GetFillMode();
      const uint32_t options = mode != nullptr && mode->GetMode() == GFillMode::kEvenOdd ? kFillAlternate : kFillWinding;
      // Answers of 0 and below both count as failure. A failed fill is remembered in ok, and the
      // outline is still tried.
      ok = session_.FillPath(path, clip, *colour, mix, options) > 0 && ok;
      EngDeletePath(path);
    } else if (auto* pattern = dynamic_cast<GPatternSource*>(brush->GetPaint())) {
      PATHOBJ* path = FiguresPath(figures, beziers, closed);
      GFillMode* mode = bundle->GetFillMode();
      const uint32_t options = mode != nullptr && mode->GetMode() == GFillMode::kEvenOdd ? kFillAlternate : kFillWinding;
      ok = FillWithPattern(*pattern, path, clip, mix, options) && ok;
      EngDeletePath(path);
    }
  }
  // The outline comes after the fill so that it lies on top. It builds its own path, the one used
  // for the fill being deleted already.
  if (GPen* pen = bundle != nullptr ? bundle->GetPen() : nullptr) {
    if (const auto colour = ColourOf(pen->GetPaint())) {
      std::vector<int32_t> dashes;
      if (auto* dashed = dynamic_cast<GDashedPen*>(pen))
        for (int32_t i = 0; i < dashed->GetDashCount(); ++i) dashes.push_back(dashed->GetDashes()[i]);
      Line line(pen->GetWidth(), dashes);
      PATHOBJ* path = FiguresPath(figures, beziers, closed);
      ok = session_.StrokePath(path, clip, *colour, &line.attrs, mix) > 0 && ok;
      EngDeletePath(path);
    }
  }
  EngDeleteClip(clip);
  return ok;
}

// Copies the pattern's bitmap into an engine surface and fills the path with a driver brush made
// from it. Compressed bitmaps and unsupported depths are counted as skipped, while a surface that
// cannot be made is a failure.
bool CommandPlayer::FillWithPattern(GPatternSource& pattern, PATHOBJ* path, CLIPOBJ* clip, uint32_t mix, uint32_t options) {
  const GBitmap bitmap = pattern.GetBitmap();
  const uint32_t format = FormatOf(bitmap.IsEmpty() ? 0 : bitmap.GetBitsPerPixel());
  GPaletteTable* palette = bitmap.IsEmpty() ? nullptr : bitmap.GetPalette();
  if (format == 0 || bitmap.IsCompressed()) {
    ++skipped_;
    return true;
  }
  std::vector<uint32_t> colours;
  for (uint32_t i = 0; palette != nullptr && i < palette->Count(); ++i)
    colours.push_back(Rgb(palette->At(i).GetRed(), palette->At(i).GetGreen(), palette->At(i).GetBlue()));
  const GRect bounds = bitmap.GetBounds();
  const SIZEL size{bounds.right - bounds.left, bounds.bottom - bounds.top};
  const uint32_t row = EngRowBytes(size.cx, format);
  HBITMAP handle = size.cx > 0 && size.cy > 0 ? EngCreateBitmap(size, 0, format, BMF_TOPDOWN, nullptr) : nullptr;
  SURFOBJ* surface = handle != nullptr ? EngLockSurface(handle) : nullptr;
  if (surface == nullptr) {
    if (handle != nullptr) EngDeleteSurface(handle);
    return false;
  }
  std::vector<uint8_t> rows(size_t{row} * static_cast<size_t>(size.cy), 0);
  // The rows are fetched one by one into a buffer with the engine's row length, so the row padding
  // of the source bitmap does not matter.
  for (int32_t y = 0; y < size.cy; ++y)
    bitmap.GetSpan(std::span<uint8_t>(rows.data() + size_t{row} * y, row), 0, static_cast<uint32_t>(size.cx),
                   static_cast<uint32_t>(y), 2);
  std::memcpy(surface->pvBits, rows.data(), std::min<size_t>(rows.size(), surface->cjBits));
  // A hatch style is looked for only when the pattern is flagged as a hatch and has exactly two
  // colours. Anything else gets -1, which becomes 6 below, one past the styles 0 to 5, and so is
  // drawn as a plain pattern.
  const int32_t style = pattern.GetHatchFlag() != 0 && colours.size() == 2 ? HatchStyleOf(rows, size, format) : -1;
  // The engine hands the hatch picture with a hatch brush too; its own
  // routines draw from it when the page is rasterised.
  auto brush = session_.MakeBrush(style >= 0 ? static_cast<uint32_t>(style) : 6, colours, surface);
  const bool ok = session_.FillPathWith(path, clip, brush->brush, mix, options) > 0;
  // The brush refers to the surface as its pattern, so it has to go before the surface is unlocked
  // and deleted.
  brush.reset();
  EngUnlockSurface(surface);
  EngDeleteSurface(handle);
  return ok;
}

// Compares the bitmap with the six known hatch pictures and answers the index of the equal one, or
// -1. Only 8 by 8 bitmaps of one bit per pixel can match.
int32_t CommandPlayer::HatchStyleOf(const std::vector<uint8_t>& rows, SIZEL size, uint32_t format) {
  static constexpr uint8_t kPictures[6][8] = {
      {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F},
      {0x3F, 0x9F, 0xCF, 0xE7, 0xF3, 0xF9, 0xFC, 0x7E}, {0xFC, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3F, 0x7E},
      {0x00, 0x00, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F}, {0x27, 0x8F, 0x8F, 0x27, 0x72, 0xF8, 0xF8, 0x72},
  };
  if (format != BMF_1BPP || size.cx != 8 || size.cy != 8) return -1;
  for (int32_t style = 0; style < 6; ++style) {
    bool same = true;
    // A row of 8 pixels needs one byte but takes four, as engine rows are padded to 32 bits: row 3
    // is read from byte 12.
    for (int y = 0; y < 8 && same; ++y) same = rows[static_cast<size_t>(y) * 4] == kPictures[style][y];
    if (same) return style;
  }
  return -1;
}

// Draws a text run with the font file named after its face. A run without font or characters, or
// whose font cannot be made, counts as skipped and not as a failure.
bool CommandPlayer::PlayText(GTextStringGraphic& run) {
  GFont* font = run.Font();
  GTextString* text = run.Text();
  if (font == nullptr || text == nullptr || text->Length() == 0) {
    ++skipped_;
    return true;
  }
  std::string file;
  // Face names contain blanks and the file names do not: the face "DejaVu Sans" is looked up as
  // DejaVuSans.ttf.
  for (char c : font->FaceName())
    if (c != ' ') file += c;
  GAngle angle;
  font->Escapement(angle);
  // The engine counts the escapement in tenths of a degree, so 45 degrees become 450.
  const auto escapement = static_cast<int32_t>(std::lround(static_cast<double>(angle.Degrees()) * 10));
  uint32_t simulations = 0;
  if (font->ExtraWord() > font->Weight()) simulations |= FO_SIM_BOLD;
  if (font->ExtraValue(0) != 0 && font->Italic() == 0) simulations |= FO_SIM_ITALIC;
  // The height is tested before the cast, because a negative one would turn into an enormous
  // unsigned em.
  FONTOBJ* engineFont = font->Height() > 0 ? session_.Font(file + ".ttf", static_cast<uint32_t>(font->Height()),
                                                           escapement, simulations)
                                           : nullptr;
  if (engineFont == nullptr) {
    ++skipped_;
    return true;
  }
  std::u16string characters;
  for (uint32_t i = 0; i < text->Length(); ++i) characters += static_cast<char16_t>(text->CharAt(i));
  GGraphicBundle* bundle = run.GetBundle();
  uint32_t colour = 0;
  if (GBrush* brush = bundle != nullptr ? bundle->GetBrush() : nullptr)
    if (const auto c = ColourOf(brush->GetPaint())) colour = *c;
  CLIPOBJ* clip = ClipOf(bundle != nullptr ? bundle->GetClip() : nullptr);
  const GPoint at = run.Position();
  const bool ok = session_.TextOut(engineFont, characters, POINTL{at.x, at.y}, clip, colour) > 0;
  EngDeleteClip(clip);
  return ok;
}

// Draws a bitmap from the command's own pixel data. Forms that the engine could not read in place
// (compressed, of an unsupported depth, or with rows not aligned to four bytes) are counted as
// skipped.
bool CommandPlayer::PlayImage(GRasterGraphic& image) {
  GBitmap bitmap = image.GetImage();
  const uint32_t format = FormatOf(bitmap.IsEmpty() ? 0 : bitmap.GetBitsPerPixel());
  if (format == 0 || bitmap.IsCompressed() || bitmap.GetRowAlignment() != 4) {
    ++skipped_;
    return true;
  }
  const GRect bounds = bitmap.GetBounds();
  const SIZEL size{bounds.right - bounds.left, bounds.bottom - bounds.top};
  const uint32_t row = EngRowBytes(size.cx, format);
  // Ensures that the data holds all the rows the engine will read. 100 by 50 pixels in 24 bits
  // need 300 bytes a row and 15000 in all; with less data the image is skipped. The product is
  // formed in 64 bits so that it cannot wrap.
  if (size.cx <= 0 || size.cy <= 0 || uint64_t{row} * static_cast<uint64_t>(size.cy) > bitmap.GetDataLength()) {
    ++skipped_;
    return true;
  }
  // The surface is laid over the image's own bytes, so bitmap has to stay alive until the surface
  // is deleted at the end. The const_cast is for the engine's signature; the surface is used as a
  // source only.
  HBITMAP handle = EngCreateBitmap(size, static_cast<int32_t>(row), format, bitmap.IsBottomUp() ? 0 : BMF_TOPDOWN,
                                   const_cast<uint8_t*>(bitmap.GetData()));
  SURFOBJ* source = handle != nullptr ? EngLockSurface(handle) : nullptr;
  if (source == nullptr) {
    if (handle != nullptr) EngDeleteSurface(handle);
    return false;
  }
  std::vector<uint32_t> colours;
  if (GPaletteTable* palette = bitmap.GetPalette())
    for (uint32_t i = 0; i < palette->Count(); ++i) {
      const GRGBColor& c = palette->At(i);
      colours.push_back(Rgb(c.GetRed(), c.GetGreen(), c.GetBlue()));
    }
  XLATEOBJ* xlate = EngCreateXlate(colours);
  GGraphicBundle* bundle = image.GetBundle();
  CLIPOBJ* clip = ClipOf(bundle != nullptr ? bundle->GetClip() : nullptr);
  const GRect from = image.GetSource();
  const GRect to = image.GetDestination();
  const RECTL destination{to.left, to.top, to.right, to.bottom};
  int32_t answer = 0;
  // With equal sizes the image is copied pixel for pixel, otherwise it is scaled. The raster
  // operation 0xCCCC is a plain copy of the source.
  if (from.right - from.left == to.right - to.left && from.bottom - from.top == to.bottom - to.top)
    answer = session_.BitBlt(source, clip, xlate, destination, POINTL{from.left, from.top}, nullptr, 0xCCCC);
  else
    answer = session_.StretchBlt(source, nullptr, clip, xlate, destination,
                                 RECTL{from.left, from.top, from.right, from.bottom});
  EngDeleteClip(clip);
  EngDeleteXlate(xlate);
  EngUnlockSurface(source);
  EngDeleteSurface(handle);
  return answer > 0;
}

// 0 stands for a depth that cannot be drawn, and an empty bitmap is passed in as 0 bits. Callers
// therefore test the answer once for both cases.
uint32_t CommandPlayer::FormatOf(uint32_t bits) {
  switch (bits) {
    case 1: return BMF_1BPP;
    case 4: return BMF_4BPP;
    case 8: return BMF_8BPP;
    case 16: return BMF_16BPP;
    case 24: return BMF_24BPP;
    case 32: return BMF_32BPP;
    default: return 0;
  }
}

// Gives a value only for a paint of one plain colour. A pattern, a null paint or a paint without
// colour gives nothing, and the caller decides what that means.
std::optional<uint32_t> CommandPlayer::ColourOf(GPaint* paint) {
  auto* colourPaint = dynamic_cast<GColorPaint*>(paint);
  GColor* colour = colourPaint != nullptr ? colourPaint->GetColor() : nullptr;
  if (colour == nullptr) return std::nullopt;
  const GRGBColor rgb = colour->GetRGB();
  return Rgb(rgb.GetRed(), rgb.GetGreen(), rgb.GetBlue());
}

// Finds the mix number, 1 to 16, that does the same as a ternary raster operation without a
// source. The table is indexed by the mix, with 16 kept at place 0: 0xF0 stands at place 13 and
// gives 13, 0xFF at place 0 gives 16. Codes not in the table fall back to 13, the plain pen copy.
uint32_t CommandPlayer::Mix2Of(uint8_t rop3) {
  static constexpr uint8_t kRop3OfMix[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                                             0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};
  for (uint32_t i = 0; i < 16; ++i)
    if (kRop3OfMix[i] == rop3) return i == 0 ? 16 : i;
  return 13;
}

uint32_t CommandPlayer::MixOf(GRasterOperation* rop) {
  if (rop == nullptr) return kMixCopyPen;
  const uint16_t code = rop->GetRop();
  // The high byte of the code is the background's operation and the low byte the foreground's,
  // each converted by itself. Masking with 0xF stores mix 16 as 0: a code of 0xF0F0 becomes
  // 0x0D0D, and 0xFF00 becomes 0x0001.
  return (Mix2Of(static_cast<uint8_t>(code >> 8)) & 0xF) << 8 | (Mix2Of(static_cast<uint8_t>(code)) & 0xF);
}

// Turns a command's clip into an engine clip, which the caller deletes. No clip, or one of another
// kind, gives an empty list of rectangles, which clips nothing away.
CLIPOBJ* CommandPlayer::ClipOf(GClip* clip) const {
  const GDIINFO& gdi = session_.GdiInfo();
  const RECTL page{0, 0, static_cast<int32_t>(gdi.ulHorzRes), static_cast<int32_t>(gdi.ulVertRes)};
  GRect r;
  std::vector<RECTL> rects;
  if (auto* single = dynamic_cast<GClipToSingleRectangle*>(clip)) {
    r = single->GetRectangle();
    if (single->GetRegion() == GClip::kInterior) {
      rects.push_back(RECTL{r.left, r.top, r.right, r.bottom});
    } else {
      // Clipping to the outside of a rectangle is expressed as the four strips around it. On a 100
      // by 100 page a hole of 20,30,60,70 gives 0,0,100,30 above, 0,30,20,70 left, 60,30,100,70
      // right and 0,70,100,100 below; they do not overlap.
      rects.push_back(RECTL{page.left, page.top, page.right, r.top});
      rects.push_back(RECTL{page.left, r.top, r.left, r.bottom});
      rects.push_back(RECTL{r.right, r.top, page.right, r.bottom});
      rects.push_back(RECTL{page.left, r.bottom, page.right, page.bottom});
    }
  } else if (auto* list = dynamic_cast<GClipToRectangle*>(clip)) {
    for (const GRect& g : list->GetRectangles()) rects.push_back(RECTL{g.left, g.top, g.right, g.bottom});
  }
  return EngCreateClip(rects);
}

// One figure keeps its curve and closing flags. Several are all added as closed polygons, which is
// right because Figures turns down a path that contains a curve.
PATHOBJ* CommandPlayer::FiguresPath(const std::vector<std::vector<POINTL>>& figures, bool beziers, bool closed) {
  if (figures.size() == 1) return PathOf(figures[0], beziers, closed);
  PATHOBJ* path = EngCreatePath();
  for (const auto& figure : figures) AddFigure(path, figure);
  return path;
}

std::vector<POINTL> CommandPlayer::PointsOf(GShapeGraphic& shape) {
  std::vector<POINTL> points;
  // A curve keeps its start point apart from the control and end points.
  if (dynamic_cast<GPolyBezierGraphic*>(&shape) != nullptr)
    points.push_back(POINTL{shape.GetStartPoint().x, shape.GetStartPoint().y});
  for (uint32_t i = 0; i < shape.GetPointCount(); ++i) points.push_back(POINTL{shape.GetPoint(i).x, shape.GetPoint(i).y});
  return points;
}

// Collects the outlines of a shape, going down into nested paths. False means that the graphic
// cannot be drawn here; figures may then hold outlines from children already visited, so the
// caller must not use it.
bool CommandPlayer::Figures(GGraphic* graphic, std::vector<std::vector<POINTL>>* figures, bool* beziers, bool* closed) {
  if (auto* rect = dynamic_cast<GRectangleGraphic*>(graphic)) {
    const GRect b = rect->GetBounds();
    figures->push_back(RectanglePoints(b.left, b.top, b.right, b.bottom));
    return true;
  }
  if (auto* polygon = dynamic_cast<GPolygonGraphic*>(graphic)) {
    figures->push_back(PointsOf(*polygon));
    return true;
  }
  if (auto* curve = dynamic_cast<GPolyBezierGraphic*>(graphic)) {
    figures->push_back(PointsOf(*curve));
    *beziers = true;
    *closed = false;
    return true;
  }
  if (auto* path = dynamic_cast<GPathGraphic*>(graphic)) {
    for (uint32_t i = 0; i < path->Count(); ++i) {
      GGraphic* child = path->At(i);
      bool childBeziers = false;
      bool childClosed = true;
      // One child that is a curve, missing or unsupported refuses the whole path. Leaving just
      // that child out would print a different shape without a word.
      if (child == nullptr || !Figures(child, figures, &childBeziers, &childClosed) || childBeziers) return false;
    }
    return !figures->empty();
  }
  return false;
}

// Puts words to the error codes that tools are likely to meet and adds the number, so a code
// without words here can still be looked up.
std::string EngineErrorText(uint32_t code) {
  const char* words = "unknown error";
  switch (code) {
    case 0: words = "no reason given"; break;
    case 2: words = "not found"; break;
    case 5: words = "access denied"; break;
    case 6: words = "no such printer or document"; break;
    case 8:
    case 14: words = "not enough memory"; break;
    case 29: words = "cannot write the output"; break;
    case 31: words = "the driver failed"; break;
    case 50: words = "not supported"; break;
    case 55: words = "the printer is no longer there"; break;
    case 87: words = "invalid argument"; break;
    case 112: words = "no space left on device"; break;
    case 122: words = "buffer too small"; break;
    case 1001: words = "nested too deeply"; break;
    case 1223: words = "job cancelled"; break;
    case 1450: words = "not enough system resources"; break;
    case 1906: words = "the printer cannot print now"; break;
    default: break;
  }
  return std::string(words) + " (engine error " + std::to_string(code) + ")";
}

std::string EnableProblem(uint32_t code) {
  // The enable names no reason, or the DEVMODE's: the settings were refused.
  if (code == 0 || code == 87) return "the graphics library refused the printer's settings";
  return "the graphics library cannot enable the printer: " + EngineErrorText(code);
}

// Only a bare file name is accepted. A slash or a leading dot is refused, so "../x.ttf" cannot
// lead out of the font directory.
std::string FontPath(const std::string& file) {
  if (file.empty() || file.find('/') != std::string::npos || file[0] == '.') return {};
  return kFontDirectory + file;
}

// Explains why a font file cannot be used, or answers empty when it can. The name, the file and
// the engine's reading of it are tested in that order, so the message names the first thing that
// is wrong.
std::string FontProblem(const std::string& file) {
  const std::string path = FontPath(file);
  const std::string name = scriptwords::Quoted(file);
  if (path.empty()) return "cannot use the font " + name + ": not a file name of " + kFontDirectory;
  std::error_code code;
  if (!std::filesystem::is_regular_file(path, code))
    return "cannot use the font " + name + ": no such font file in " + kFontDirectory;
  // The engine's own realisation decides, at an em any font takes.
  FONTOBJ* font = EngCreateFontEx(path, 16, 600, 0, 0);
  if (font == nullptr) return "cannot use the font " + name + ": not a font file the engine reads";
  EngDeleteFont(font);
  return {};
}

bool scriptwords::Integer(const char* first, const char* last, long* value) {
  // Decimal whatever its leading zeros (0600 is 600, never octal), or 0x
  // hexadecimal; a sign may lead either.
  const bool negative = first != last && *first == '-';
  if (first != last && (*first == '-' || *first == '+')) ++first;
  int base = 10;
  // More than two characters are required, so "0x" alone is not hexadecimal: it is read as the
  // decimal 0 with an "x" left over and refused.
  if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
    first += 2;
    base = 16;
  }
  unsigned long magnitude = 0;
  // The target is unsigned, so from_chars accepts no sign of its own: the one skipped above is the
  // only one allowed, and "--5" is refused. Requiring it to stop exactly at last rejects trailing
  // characters.
  const auto [end, ec] = std::from_chars(first, last, magnitude, base);
  // A negative number may be one larger in magnitude than a positive one. The negation below is
  // done on the unsigned value, so the smallest long comes out without an overflow on the way.
  const unsigned long largest = static_cast<unsigned long>(LONG_MAX) + (negative ? 1 : 0);
  if (first == last || ec != std::errc() || end != last || magnitude > largest) return false;
  *value = negative ? static_cast<long>(0 - magnitude) : static_cast<long>(magnitude);
  return true;
}

bool scriptwords::Number(const std::string& text, int32_t* value) {
  long v = 0;
  if (!Integer(text.data(), text.data() + text.size(), &v) || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// The bound is the same on both sides of zero and tighter than that of Number; points, boxes and
// dash lengths go through here.
bool scriptwords::Coordinate(const char* first, const char* last, int32_t* value) {
  long v = 0;
  if (!Integer(first, last, &v) || v < -kLargestCoordinate || v > kLargestCoordinate) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

bool scriptwords::Colour(const std::string& text, uint32_t* value) {
  // RRGGBB, or #RRGGBB as web pages write it, or 0xRRGGBB: six digits
  // exactly (#F00 is no shorthand here, nor a number 000F00).
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  // Skips whichever prefix is there; the digits that remain are counted afterwards. "#FF8000",
  // "0xFF8000" and "FF8000" all give the value 0xFF8000.
  const char* first = text.data() + (hex ? 2 : !text.empty() && text[0] == '#' ? 1 : 0);
  const char* last = text.data() + text.size();
  if (last - first != 6 || !std::all_of(first, last, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return false;
  unsigned long v = 0;
  std::from_chars(first, last, v, 16);
  *value = static_cast<uint32_t>(v);
  return true;
}

// Reads x,y with exactly one comma: in "1,2,3" the second part is "2,3", which is no number. On
// false, point may already hold a new x.
bool scriptwords::Pair(const std::string& text, POINTL* point) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos || comma == 0 || comma + 1 == text.size()) return false;
  const char* first = text.c_str();
  return Coordinate(first, first + comma, &point->x) && Coordinate(first + comma + 1, first + text.size(), &point->y);
}

bool scriptwords::Numbers(const std::string& text, std::vector<int32_t>* numbers) {
  numbers->clear();
  // Runs while at is at most the size, so that a trailing comma or an empty text yields an empty
  // piece, which is then refused. In "1,2" the last step moves at to 4, past the size of 3, and
  // ends the loop.
  for (size_t at = 0; at <= text.size();) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    int32_t n = 0;
    if (!Coordinate(text.data() + at, text.data() + comma, &n)) return false;
    numbers->push_back(n);
    at = comma + 1;
  }
  return true;
}

bool scriptwords::Box(const std::string& text, RECTL* rect) {
  std::vector<int32_t> c;
  if (!Numbers(text, &c) || c.size() != 4) return false;
  *rect = RECTL{c[0], c[1], c[2], c[3]};
  return true;
}

// Tells whether a word has the form of a decimal number or pair, whatever its size. ReadShape uses
// it, after the real readers have failed, to answer "out of range" and not "not a number".
bool scriptwords::Numeric(const std::string& word) {
  auto digits = [&word](size_t from, size_t to) {
    if (from < to && (word[from] == '-' || word[from] == '+')) ++from;
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i)
      if (word[i] < '0' || word[i] > '9') return false;
    return true;
  };
  const size_t comma = word.find(',');
  if (comma == std::string::npos) return digits(0, word.size());
  return word.find(',', comma + 1) == std::string::npos && digits(0, comma) && digits(comma + 1, word.size());
}

ScriptVerb scriptwords::VerbOf(const std::string& verb) {
  for (const auto& [name, kind] : kScriptVerbs)
    if (verb == name) return kind;
  return ScriptVerb::kUnknown;
}

std::string scriptwords::Quoted(const std::string& word) {
  constexpr size_t kLongest = 60;
  if (word.size() <= kLongest) return "\"" + word + "\"";
  // Steps back from byte 60 while that byte continues a UTF-8 character, so a character is never
  // cut in half. If a two-byte character occupies bytes 59 and 60, the cut falls at 59.
  size_t cut = kLongest;
  while (cut > 0 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) --cut;
  return "\"" + word.substr(0, cut) + "...\"";
}

namespace {

constexpr char kNotAColour[] = ": not a colour RRGGBB (six hexadecimal digits, # or 0x before them allowed)";

}  // namespace

// Reads the words of rect, polygon and bezier in any order into the call. The answer is the
// problem with the first bad word, or empty. A null-sized or short point list is turned away here,
// because PathOfCall counts on at least two points.
std::string scriptwords::ReadShape(ScriptCall& call) {
  std::vector<POINTL> points;
  std::vector<int32_t> numbers;
  // A rectangle's words are its four numbers, a shape's its points.
  const bool rect = call.kind == ScriptVerb::kRect;
  for (const std::string& word : call.words) {
    std::string v;
    POINTL p;
    int32_t n = 0;
    if (Option(word, "fill", &v)) {
      if (!Colour(v, &call.fill)) return Quoted(word) + kNotAColour;
      call.hasFill = true;
    } else if (Option(word, "pen", &v)) {
      if (!Colour(v, &call.pen)) return Quoted(word) + kNotAColour;
      call.hasPen = true;
    } else if (Option(word, "width", &v)) {
      if (!Number(v, &call.width) || call.width < 1 || call.width > kLargestLength)
        return Quoted(word) + ": not a pen width from 1 to " + std::to_string(kLargestLength);
    } else if (Option(word, "dash", &v)) {
      std::vector<int32_t> dashes;
      const bool read = Numbers(v, &dashes) && dashes.size() <= kMostDashes &&
                        std::all_of(dashes.begin(), dashes.end(), [](int32_t d) { return d >= 1 && d <= kLargestLength; });
      if (!read)
        return Quoted(word) + ": not a dash list a,b,... (up to " + std::to_string(kMostDashes) + " lengths from 1 to " +
               std::to_string(kLargestLength) + ")";
      // The lengths are stored in the engine's float form at once, so LineOf can pass the array
      // along without converting it.
      for (int32_t dash : dashes) FLOATOBJ_SetLong(&call.dashes.emplace_back(), dash);
    } else if (Option(word, "clip", &v)) {
      if (!Box(v, &call.clip.emplace_back())) return Quoted(word) + ": not a box l,t,r,b";
    } else if (Pair(word, &p)) {
      points.push_back(p);
    } else if (Coordinate(word.data(), word.data() + word.size(), &n)) {
      numbers.push_back(n);
    } else if (Numeric(word)) {
      return Quoted(word) + ": out of range (positions from " + std::to_string(-kLargestCoordinate) + " to " +
             std::to_string(kLargestCoordinate) + ")";
    } else {
      return Quoted(word) + " is not a number, a point x,y or an option (fill=, pen=, width=, dash=, clip=)";
    }
  }
  if (rect) {
    if (numbers.size() != 4)
      return "rect needs four numbers <l> <t> <r> <b>, found " + std::to_string(numbers.size());
    points = RectanglePoints(numbers[0], numbers[1], numbers[2], numbers[3]);
  }
  const bool beziers = call.kind == ScriptVerb::kBezier;
  if (points.size() < 2) return call.verb + " needs at least two points x,y, found " + std::to_string(points.size());
  // Each curve after the start point takes three points: 4 or 7 points are accepted, 5 are
  // refused.
  if (beziers && (points.size() - 1) % 3 != 0)
    return "bezier needs a start point, then points in threes; found " + std::to_string(points.size()) + " points";
  // The points are converted to the engine's fixed point once, here. Playing may draw the same
  // call several times, once per band and again for fill and pen.
  call.points.reserve(points.size());
  for (const POINTL& p : points) call.points.push_back(POINTFIX{FixFromLong(p.x), FixFromLong(p.y)});
  return {};
}

// The first four words have fixed places; what follows are options in any order. The answer is the
// first problem found, or empty.
std::string scriptwords::ReadText(ScriptCall& call) {
  if (call.words.size() < 4)
    return "text needs FILE EM X,Y \"characters\", found " + std::to_string(call.words.size()) + " of them";
  // The engine realises fonts up to its largest em: a larger one would pass
  // here and fail where it is played.
  if (!Number(call.words[1], &call.em) || call.em <= 0 || call.em > static_cast<int32_t>(kLargestFontEm))
    return Quoted(call.words[1]) + ": not an em height (pixels, from 1 to " + std::to_string(kLargestFontEm) + ")";
  if (!Pair(call.words[2], &call.origin)) return Quoted(call.words[2]) + ": not an origin X,Y";
  call.font = call.words[0];
  call.text = Utf8ToUtf16(call.words[3]);
  for (size_t i = 4; i < call.words.size(); ++i) {
    const std::string& word = call.words[i];
    std::string v;
    RECTL r;
    if (word == "bold") {
      call.simulations |= FO_SIM_BOLD;
    } else if (word == "italic") {
      call.simulations |= FO_SIM_ITALIC;
    } else if (Option(word, "angle", &v)) {
      if (!Number(v, &call.degrees) || call.degrees < -360 || call.degrees > 360)
        return Quoted(word) + ": not a number of degrees from -360 to 360";
    } else if (Option(word, "colour", &v)) {
      if (!Colour(v, &call.colour)) return Quoted(word) + kNotAColour;
    } else if (Option(word, "bar", &v) || Option(word, "opaque", &v) || Option(word, "clip", &v)) {
      if (!Box(v, &r)) return Quoted(word) + ": not a box l,t,r,b";
      // The first letter is enough to tell bar, opaque and clip apart, as only these three get
      // here. Repeated bars and clips add up, while a repeated opaque replaces the earlier one.
      if (word[0] == 'b') call.bars.push_back(r);
      else if (word[0] == 'o') call.opaque = r;
      else call.clip.push_back(r);
    } else
      return Quoted(word) +
             " is not an option of text (bold, italic, angle=DEGREES, colour=RRGGBB, bar=, opaque=, clip=L,T,R,B)";
  }
  return {};
}

std::string scriptwords::ReadResetDc(ScriptCall& call) {
  DevmodeChoices& choices = call.choices;
  for (const std::string& word : call.words) {
    std::string v;
    // The first option that matches picks the member to set, and v then holds the text after the
    // equals sign. A value of 0 is accepted and means the same as leaving the option out.
    int16_t* field = Option(word, "copies", &v)        ? &choices.copies
                     : Option(word, "duplex", &v)      ? &choices.duplex
                     : Option(word, "paper", &v)       ? &choices.paper
                     : Option(word, "collate", &v)     ? &choices.collate
                     : Option(word, "orientation", &v) ? &choices.orientation
                                                       : nullptr;
    if (field == nullptr) return Quoted(word) + " is not one of copies=N, duplex=N, paper=N, collate=N, orientation=N";
    int32_t n = 0;
    if (!Number(v, &n) || n < 0 || n > INT16_MAX) return Quoted(word) + ": not a number from 0 to 32767";
    *field = static_cast<int16_t>(n);
  }
  return {};
}

// Works out the verb and reads its words into the typed fields of the call. Trouble is not thrown
// but left in problem, with readable false, so the caller can carry on with the next line.
void scriptwords::Decode(ScriptCall& call) {
  call.kind = VerbOf(call.verb);
  switch (call.kind) {
    case ScriptVerb::kRect:
    case ScriptVerb::kPolygon:
    case ScriptVerb::kBezier:
      call.problem = ReadShape(call);
      break;
    case ScriptVerb::kText:
      call.problem = ReadText(call);
      break;
    case ScriptVerb::kStartDoc:
      if (call.words.size() != 2)
        call.problem = "startdoc needs <job id> \"<document name>\", found " + std::to_string(call.words.size()) +
                       (call.words.size() == 1 ? " word" : " words");
      else if (!Number(call.words[0], &call.job) || call.job < 0)
        call.problem = Quoted(call.words[0]) + ": not a job id (from 0 to 2147483647)";
      else
        call.text = Utf8ToUtf16(call.words[1]);
      break;
    case ScriptVerb::kResetDc:
      call.problem = ReadResetDc(call);
      break;
    case ScriptVerb::kUnknown: {
      std::string known;
      for (const auto& [name, kind] : kScriptVerbs) known += (known.empty() ? "" : ", ") + std::string(name);
      call.problem = "unknown verb " + Quoted(call.verb) + " (known: " + known + ")";
      break;
    }
    default:
      // The remaining verbs take no words, and a stray one is reported, not ignored.
      if (!call.words.empty()) call.problem = call.verb + " takes no arguments, found " + Quoted(call.words[0]);
  }
  call.readable = call.problem.empty();
}

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The script's text after its byte-order mark.
std::string_view ScriptText(std::string_view text) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  return text;
}

// The line that starts at *at, without its end (LF, CR LF or a lone CR);
// *at moves past the end.
std::string_view NextLine(std::string_view text, size_t* at) {
  const size_t start = *at;
  // Without a line end the search gives its "not found" value, the largest there is, so the
  // minimum is the text's size. For "a\r\nb" from 0 the end is 1 and *at becomes 3; on a last line
  // *at passes the size, which ends the callers' loops.
  const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
  *at = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
  return text.substr(start, end - start);
}

// The line where a script passes kMostScriptCalls lines of calls (blank and
// comment lines cost nothing), or 0: counted before anything is decoded.
int LineOfCallPastBound(std::string_view text) {
  size_t calls = 0;
  int number = 0;
  for (size_t at = 0; at < text.size();) {
    const std::string_view line = NextLine(text, &at);
    ++number;
    const size_t first = line.find_first_not_of(" \t");
    // The count goes up only for lines that are neither blank nor comments, while the line number
    // goes up for all, so the number returned is the one an editor shows.
    if (first != std::string_view::npos && line[first] != '#' && ++calls > kMostScriptCalls) return number;
  }
  return 0;
}

// Empty when the line is UTF-8; otherwise where it is not.
std::string Utf8Problem(std::string_view line) {
  for (size_t i = 0; i < line.size();) {
    const size_t at = i;
    bool wellFormed = true;
    // Moves i past the character it read, which is why the start is saved in at: the message names
    // the first byte of the bad sequence, with columns counted in bytes from 1.
    utf::NextFromUtf8(line, i, &wellFormed);
    if (!wellFormed) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned>(static_cast<uint8_t>(line[at])));
      return "not UTF-8 text (byte 0x" + std::string(byte) + " at column " + std::to_string(at + 1) +
             "; a script is UTF-8)";
    }
  }
  return {};
}

// The line's verb and words: blanks separate them, a text in double quotes
// is one word, and '#' starts a comment where a word could. False for an
// unterminated quote.
bool SplitWords(std::string_view line, ScriptCall* call) {
  std::string word;
  bool quoted = false;
  // Remembers that a word has begun even if it has no characters yet. This is how "" counts as an
  // empty word while two blanks in a row do not.
  bool any = false;
  // Goes one step past the end and sees a blank there, so the last word is finished by the same
  // branch as the others.
  for (size_t i = 0; i <= line.size(); ++i) {
    const char c = i < line.size() ? line[i] : ' ';
    // A comment starts where a word could (fill=#FF0000 is one word).
    if (!quoted && !any && c == '#') break;
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (any) (call->verb.empty() ? call->verb : call->words.emplace_back()) = word;
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  // Outside quotes the blank added at the end has already finished the last word. Something is
  // left here only after an unterminated quote, and the answer is then false.
  if (any) (call->verb.empty() ? call->verb : call->words.emplace_back()) = word;
  return !quoted;
}

}  // namespace

// Turns a script into calls. Lines that cannot be read stay in the list with their problem, and
// error receives the first of these; it has to come in empty for that. Too many calls or an
// unterminated quote give no calls at all.
std::vector<ScriptCall> ParseJobScript(const std::string& script, std::string* error) {
  std::vector<ScriptCall> calls;
  const std::string_view text = ScriptText(script);
  if (const int past = LineOfCallPastBound(text); past != 0) {
    *error = "line " + std::to_string(past) + ": more than " + std::to_string(kMostScriptCalls) +
             " calls, the most a script may hold (split the job)";
    return calls;
  }
  // Each font file is checked once, by the engine, before anything plays.
  std::vector<std::pair<std::string, std::string>> fonts;
  int number = 0;
  for (size_t at = 0; at < text.size();) {
    const std::string_view line = NextLine(text, &at);
    ++number;
    ScriptCall call;
    call.line = number;
    const std::string notUtf8 = Utf8Problem(line);
    // Text that is not UTF-8 is the deeper problem, so it is reported ahead of a quote that seems
    // to be open because of it.
    if (!SplitWords(line, &call) && notUtf8.empty()) {
      *error = "line " + std::to_string(number) + ": unterminated quote";
      return {};
    }
    // Blank and comment lines make no call but were counted above. A line that is not UTF-8 is
    // kept even without a verb, so that its problem is reported.
    if (call.verb.empty() && notUtf8.empty()) continue;
    scriptwords::Decode(call);
    if (!notUtf8.empty()) {
      call.problem = notUtf8;
      call.readable = false;
    } else if (call.readable && call.kind == ScriptVerb::kText) {
      auto known = std::find_if(fonts.begin(), fonts.end(), [&](const auto& f) { return f.first == call.font; });
      // The result of the check is remembered per file name, including the failures: a script with
      // hundreds of lines in one font opens the file once.
      if (known == fonts.end()) known = fonts.emplace(fonts.end(), call.font, FontProblem(call.font));
      call.problem = known->second;
      call.readable = call.problem.empty();
    }
    if (!call.readable && error->empty()) *error = "line " + std::to_string(number) + ": " + call.problem;
    calls.push_back(std::move(call));
  }
  return calls;
}

// The first line with a verb decides, and it must be a verb the scripts know. Later lines are not
// looked at, so a head cut off in mid-line does no harm once that verb is complete.
bool ReadsAsJobScript(std::string_view head) {
  const std::string_view text = ScriptText(head);
  for (size_t at = 0; at < text.size();) {
    const std::string_view line = NextLine(text, &at);
    ScriptCall call;
    SplitWords(line, &call);
    if (!call.verb.empty()) return scriptwords::VerbOf(call.verb) != ScriptVerb::kUnknown;
  }
  return false;
}

ScriptPlayer::~ScriptPlayer() {
  EngDeletePath(path_);
  EngDeleteClip(clip_);
}

// Plays the calls in order and stops at the first that fails, with its explanation in error. The
// output is put in place at the end, and only if no document is still open.
bool ScriptPlayer::Play(const std::vector<ScriptCall>& calls, std::string* error) {
  for (const ScriptCall& call : calls) {
    // The engine's last error is kept only for the call that sets it.
    EngSetLastError(0);
    // PlayOne changes these two before the driver answers. Failure needs them as they were, to
    // tell a call made out of order from one that the driver refused.
    before_ = {documentLine_, pageLine_};
    if (!PlayOne(call)) {
      *error = Failure(call);
      return false;
    }
  }
  // The job's ended documents are put in place together, once none is open.
  if (documentLine_ == 0 && !session_.PlaceOutput()) {
    *error = PlacementFailure();
    return false;
  }
  return true;
}

// Blames the last enddoc, as the output is completed on its behalf. A full disk is named first,
// then the spooler's own account, and the bare engine error only when there is neither.
std::string ScriptPlayer::PlacementFailure() const {
  int error = 0;
  const std::string output = SpoolerOutputProblem(session_.Printer(), &error);
  const std::string where = "line " + std::to_string(endLine_) + ": enddoc failed: ";
  if (error == ENOSPC) return where + "no space left on device (writing " + output_ + ")";
  return where + (output.empty() ? EngineErrorText(EngGetLastError()) : output);
}

bool ScriptPlayer::PlayOne(const ScriptCall& call) {
  // Drawing first: a page holds hundreds of these to one of the others.
  if (call.Drawing()) {
    // A page drawn band by band is replayed for each band at its end.
    if (session_.Banding()) {
      // The call is copied and held back until sendpage, when BandedPage draws the list once for
      // each band.
      pending_.push_back(call);
      return true;
    }
    return Draw(call);
  }
  if (!call.readable) return false;
  switch (call.kind) {
    case ScriptVerb::kStartDoc: {
      // Page numbers start again with each document, while pages_ goes on counting over the whole
      // job.
      page_ = 0;
      documentPages_ = 0;
      session_.KeepPictures(!picturePrefix.empty() || keepPictures_);
      // A later document of the job follows the earlier ones in the output.
      const bool started = session_.StartDoc(call.text, static_cast<uint32_t>(call.job), output_, documents_ > 0);
      if (started) ++documents_;
      // Remembered as the line of the open document, with 0 meaning none. A startdoc that fails
      // leaves no document to be ended.
      documentLine_ = started ? call.line : 0;
      return started;
    }
    case ScriptVerb::kStartPage:
      pageLine_ = call.line;
      return session_.StartPage();
    case ScriptVerb::kSendPage:
      pageLine_ = 0;
      return SendPage();
    case ScriptVerb::kEndDoc:
      documentLine_ = pageLine_ = 0;
      endLine_ = call.line;
      // Later documents of the job join it before it is put in place.
      return session_.EndDoc(false, /*placeOutput=*/false);
    case ScriptVerb::kAbortDoc:
      // The cancelled document's pages are not in the output.
      pages_ -= documentPages_;
      documentPages_ = 0;
      ++cancelled_;
      documentLine_ = pageLine_ = 0;
      return session_.EndDoc(true);
    case ScriptVerb::kResetDc:
      // The choices are checked first, because the check can name the value at fault while a
      // failed reset could not. The DEVMODE is then built from the printer's own settings, so
      // choices of an earlier resetdc do not carry over.
      refusal_ = RefusedChoice(printer_, call.choices);
      return refusal_.empty() && session_.Reset(MakeDevmode(printer_, call.choices));
    default:
      return false;
  }
}

// Picks the most exact reason at hand: an unreadable line, a refused choice or font, a call out of
// order, the state of the output, and last the engine's error code.
std::string ScriptPlayer::Failure(const ScriptCall& call) const {
  const std::string where = call.line > 0 ? "line " + std::to_string(call.line) + ": " : std::string();
  if (!call.readable) return where + call.problem;
  // Only these two kinds set refusal_, so it is looked at for them alone; text left from an
  // earlier call is not blamed on another verb.
  if ((call.kind == ScriptVerb::kResetDc || call.kind == ScriptVerb::kText) && !refusal_.empty())
    return where + refusal_;
  if (const std::string order = OrderProblem(call, before_.first, before_.second); !order.empty()) return where + order;
  // Read before the spooler is asked below, so the code is still the one that the failed call
  // left.
  const uint32_t code = EngGetLastError();
  // The output's own error, when a write to it (or its opening) failed.
  int error = 0;
  const std::string output = SpoolerOutputProblem(session_.Printer(), &error);
  if (call.kind == ScriptVerb::kStartDoc && (code == kSpoolAccessDenied || code == kSpoolInvalidParameter))
    return where + "startdoc failed: cannot create " + (output.empty() ? output_ : output);
  if (error == ENOSPC) return where + call.verb + " failed: no space left on device (writing " + output_ + ")";
  if (call.kind == ScriptVerb::kText && code == 50)
    return where + "text failed: the driver does not print text of em " + std::to_string(call.em) +
           " pixels as glyph bitmaps (bold, italic or turned text: a smaller em prints; engine error 50)";
  if (!output.empty()) return where + call.verb + " failed: cannot write " + output;
  return where + call.verb + " failed: " + EngineErrorText(code);
}

// Says what is wrong with making this call in the given state, where a line of 0 means that no
// document or page is open. It works without a session, so ScriptOrderProblem can use it on a
// script before anything is printed, and Failure afterwards.
std::string OrderProblem(const ScriptCall& call, int documentLine, int pageLine) {
  if (call.Drawing()) return pageLine == 0 ? call.verb + " outside a page (startpage first)" : std::string();
  const std::string document = " the document of line " + std::to_string(documentLine);
  const std::string page = " the page of line " + std::to_string(pageLine);
  switch (call.kind) {
    case ScriptVerb::kStartDoc:
      return documentLine != 0 ? "startdoc inside" + document + " (enddoc or abortdoc first)" : std::string();
    case ScriptVerb::kStartPage:
      if (documentLine == 0) return "startpage outside a document (startdoc first)";
      return pageLine != 0 ? "startpage inside" + page + " (sendpage first)" : std::string();
    case ScriptVerb::kSendPage:
      return pageLine == 0 ? "sendpage without a page (startpage first)" : std::string();
    case ScriptVerb::kEndDoc:
      if (documentLine == 0) return "enddoc outside a document (startdoc first)";
      return pageLine != 0 ? "enddoc with" + page + " still open (sendpage first)" : std::string();
    case ScriptVerb::kAbortDoc:
      return documentLine == 0 ? "abortdoc outside a document (startdoc first)" : std::string();
    case ScriptVerb::kResetDc:
      // A new DEVMODE is refused only inside a page; between the pages of an open document it is
      // allowed.
      return pageLine != 0 ? "resetdc inside" + page + " (between pages or documents)" : std::string();
    default:
      return {};
  }
}

// Runs through the script keeping just the open document's and page's lines, as ScriptPlayer
// would, and reports the first call out of order. A document still open at the end is a problem
// too, reported at its startdoc.
std::string ScriptOrderProblem(const std::vector<ScriptCall>& calls) {
  int documentLine = 0;
  int pageLine = 0;
  for (const ScriptCall& call : calls) {
    if (const std::string problem = OrderProblem(call, documentLine, pageLine); !problem.empty())
      return "line " + std::to_string(call.line) + ": " + problem;
    switch (call.kind) {
      case ScriptVerb::kStartDoc: documentLine = call.line; break;
      case ScriptVerb::kStartPage: pageLine = call.line; break;
      case ScriptVerb::kSendPage: pageLine = 0; break;
      case ScriptVerb::kEndDoc:
      case ScriptVerb::kAbortDoc: documentLine = pageLine = 0; break;
      default: break;
    }
  }
  if (documentLine != 0)
    return "line " + std::to_string(documentLine) + ": the document is never ended (no enddoc after it)";
  return {};
}

std::string ScriptChoiceProblem(const std::string& printerName, const std::vector<ScriptCall>& calls) {
  // Scripts repeat their choices: each set is asked once.
  std::vector<DevmodeChoices> taken;
  for (const ScriptCall& call : calls) {
    // Unreadable calls are passed over because their choices are incomplete; parsing has already
    // reported them.
    if (call.kind != ScriptVerb::kResetDc || !call.readable ||
        std::find(taken.begin(), taken.end(), call.choices) != taken.end())
      continue;
    if (const std::string refused = RefusedChoice(printerName, call.choices); !refused.empty())
      return "line " + std::to_string(call.line) + ": " + refused;
    // Only accepted sets get here, so finding one in the list is enough to skip asking the printer
    // again.
    taken.push_back(call.choices);
  }
  return {};
}

bool ScriptPlayer::SendPage() {
  // On a banding surface nothing has reached the driver yet: the whole page is drawn in
  // BandedPage.
  if (session_.Banding()) return BandedPage();
  if (pageGraphics) {
    CommandPlayer player(session_);
    // page_ is still the count of pages finished in this document, so the first page is asked for
    // as 0. It goes up below, before the picture is written, whose file name therefore starts at
    // page1.
    for (GCommand* command : pageGraphics(page_))
      if (!player.Play(command)) return false;
    skipped_ += player.Skipped();
  }
  ++page_;
  ++pages_;
  ++documentPages_;
  const bool sent = session_.SendPage();
  WritePicture();
  return sent;
}

// Draws the held-back calls and the page's graphics again for each band until the driver answers
// -1,-1, which means that no band is left. NextBand both finishes a band and brings the origin of
// the next.
bool ScriptPlayer::BandedPage() {
  POINTL origin{};
  bool ok = session_.StartBanding(&origin);
  for (bool first = true; ok && !(origin.x == -1 && origin.y == -1); first = false) {
    for (const ScriptCall& call : pending_) ok = ok && Draw(call);
    if (ok && pageGraphics) {
      CommandPlayer player(session_);
      for (GCommand* command : pageGraphics(page_)) ok = player.Play(command) && ok;
      // Skipped commands are counted in the first band only; otherwise a page of eight bands would
      // count each of them eight times.
      if (first) skipped_ += player.Skipped();
    }
    ok = ok && session_.NextBand(&origin);
  }
  // Emptied after a failure too, so the calls of this page cannot appear on the next one.
  pending_.clear();
  ++page_;
  ++pages_;
  ++documentPages_;
  WritePicture();
  return ok;
}

void ScriptPlayer::WritePicture() {
  if (!picturePrefix.empty())
    WritePicturePng(session_.Picture(), pictureReduce, picturePrefix + "-page" + std::to_string(page_) + ".png");
}

// One clip object is refilled for each call. The pointer stays the player's and describes these
// rectangles only until the next use.
CLIPOBJ* ScriptPlayer::ClipOf(const std::vector<RECTL>& rectangles) {
  if (clip_ == nullptr) clip_ = EngCreateClip(rectangles);
  else EngResetClip(clip_, rectangles);
  return clip_;
}

// Builds the call's points into the player's one path object, which the next call of this method
// overwrites. The call needs at least one point, as the count of the rest would otherwise wrap
// around; ReadShape lets none through with fewer than two.
PATHOBJ* ScriptPlayer::PathOfCall(const ScriptCall& call, bool beziers, bool closed) {
  if (path_ == nullptr) path_ = EngCreatePath();
  else EngResetPath(path_);
  const auto rest = static_cast<uint32_t>(call.points.size() - 1);
  PATHOBJ_bMoveTo(path_, call.points[0]);
  if (beziers) PATHOBJ_bPolyBezierTo(path_, call.points.data() + 1, rest);
  else PATHOBJ_bPolyLineTo(path_, call.points.data() + 1, rest);
  if (closed) PATHOBJ_bCloseFigure(path_);
  return path_;
}

LINEATTRS ScriptPlayer::LineOf(const ScriptCall& call) {
  LINEATTRS attrs;
  attrs.fl = 1;
  attrs.iJoin = 2;
  attrs.iEndCap = 2;
  FLOATOBJ_SetLong(&attrs.elWidth, call.width);
  FLOATOBJ_SetLong(&attrs.eMiterLimit, 10);
  attrs.cstyle = static_cast<uint32_t>(call.dashes.size());
  // Points into the call's own dash list without copying, so the result must not outlive the call.
  // Without dashes the pointer is null and the count 0.
  attrs.pstyle = call.dashes.empty() ? nullptr : const_cast<FLOATOBJ*>(call.dashes.data());
  return attrs;
}

bool ScriptPlayer::Text(const ScriptCall& call) {
  // The script gives whole degrees and the engine wants tenths, so 90 becomes 900.
  FONTOBJ* font = session_.Font(call.font, static_cast<uint32_t>(call.em), call.degrees * 10, call.simulations);
  if (font == nullptr) {
    refusal_ = "cannot use the font " + scriptwords::Quoted(call.font) + " (a DejaVu font file name)";
    return false;
  }
  return session_.TextOut(font, call.text, call.origin, ClipOf(call.clip), call.colour, call.bars,
                          call.opaque ? &*call.opaque : nullptr) > 0;
}

bool ScriptPlayer::Draw(const ScriptCall& call) {
  // Cleared for each drawing call, so that Failure does not report a font refused earlier.
  refusal_.clear();
  if (!call.readable) return false;
  if (call.kind == ScriptVerb::kText) return Text(call);
  const bool beziers = call.kind == ScriptVerb::kBezier;
  CLIPOBJ* clip = ClipOf(call.clip);
  if (call.hasFill && call.hasPen && !beziers) {
    // A shape with both a brush and a pen reaches a device that hooks
    // stroke-and-fill as one call, as the engine hands it.
    LINEATTRS line = LineOf(call);
    // The outline is closed and built once for both parts. Curves do not come this way, because
    // they are stroked but not filled.
    return session_.StrokeAndFillPath(PathOfCall(call, false, true), clip, call.pen, &line, call.fill, kMixCopyPen,
                                      kFillWinding) > 0;
  }
  bool ok = true;
  if (call.hasFill && !beziers)
    ok = session_.FillPath(PathOfCall(call, false, true), clip, call.fill, kMixCopyPen, kFillWinding) > 0;
  // The outline follows only when the fill succeeded, and the path is built again for it. A call
  // with neither fill nor pen draws nothing and counts as done.
  if (ok && call.hasPen) {
    LINEATTRS line = LineOf(call);
    ok = session_.StrokePath(PathOfCall(call, beziers, !beziers), clip, call.pen, &line, kMixCopyPen) > 0;
  }
  return ok;
}

// Reads a whole file. It is opened at its end, so the position there is its size; then it goes
// back to the start. An empty file is a success with no bytes.
bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  // In one piece: job files run to megabytes.
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  bytes->resize(static_cast<size_t>(size));
  in.seekg(0);
  return size == 0 || static_cast<bool>(in.read(reinterpret_cast<char*>(bytes->data()), size));
}

std::string ProgramDirectory() {
  char path[4096];
  // Linux keeps a link to the running program here. readlink adds no terminating zero, so the text
  // is built from the length it returns. A link that cannot be read gives an empty answer.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string text(path, static_cast<size_t>(n));
  const size_t slash = text.rfind('/');
  // "/opt/bin/tool" gives "/opt/bin", without a slash at the end.
  return slash == std::string::npos ? std::string() : text.substr(0, slash);
}

}  // namespace driverhost

/*
 * Builds, streams, compares and dispatches the commands that bracket a document and its pages. The
 * document and page base constructors, and their restores, end up with a settings group on the
 * command, so later stages can look up attributes on it. Streaming nests: a level writes its
 * base's part first, then its own version and fields, and restoring reads in the same order.
 * Execute hands the command to the peripheral method for its kind. The job map below is shared by
 * all document starts and must be installed before a start that names a job is streamed.
 */
#include "pipeline/documentcommands.h"

#include "pipeline/peripheral.h"
#include "settings/state.h"

PRN_REGISTER_CLASS(GDocumentStart);
PRN_REGISTER_CLASS(GDocumentEnd);
PRN_REGISTER_CLASS(GPageStart);
PRN_REGISTER_CLASS(GPageEnd);

namespace {

GDocumentStart::HandleOfJob gHandleOfJob = nullptr;
GDocumentStart::JobOfHandle gJobOfHandle = nullptr;

// Gives a bracket command the group of its kind: the one offered (renumbered)
// or a new empty one.
void EnsureGroup(GCommand& command, int32_t id) {
  // A group already on the command is kept, so this can be called again after a restore; the id
  // applies only to the new, empty group.
  if (command.GetAttributes() == nullptr) command.SetAttributes(new GState(id));
}

}  // namespace

// ---- GDocumentCommand ----------------------------------------------------------

GDocumentCommand::GDocumentCommand(const int32_t& id) : GCommand(id) { EnsureGroup(*this, kDocumentGroupId); }

GDocumentCommand::GDocumentCommand(const std::u16string& documentName, const std::u16string& portName,
                                   GState* group, const int32_t& id)
    : GCommand(id), documentName_(documentName), portName_(portName) {
  // The offered group goes first; the next call adds an empty one if none was offered or the
  // command still has none.
  if (group != nullptr) SetAttributes(group);
  EnsureGroup(*this, kDocumentGroupId);
}

// The class id must match exactly, so an object of a class with another id is refused even if it
// derives from GState.
bool GDocumentCommand::AcceptsGroup(const MPersistentComponent* group) const {
  return group != nullptr && group->isA() == GState::kClassId;
}

void GDocumentCommand::AdoptGroup(GState& group) { group.SetId(kDocumentGroupId); }

// A second call answers null, so only one caller gets the port through here.
GOutputPort* GDocumentCommand::TakePort() {
  GOutputPort* port = port_;
  port_ = nullptr;
  return port;
}

uint32_t GDocumentCommand::binaryStoreSize() const {
  // Two bytes for each UTF-16 unit plus 12 fixed bytes: names of 5 and 4 units add 2 * 9 + 12 =
  // 30. Change it together with saveGuts.
  return GCommand::binaryStoreSize() + 2 * static_cast<uint32_t>(documentName_.size() + portName_.size()) + 12;
}

void GDocumentCommand::saveGuts(RWvostream& stream) const {
  GCommand::saveGuts(stream);
  stream << kVersion << documentName_ << portName_;
}

void GDocumentCommand::restoreGuts(RWvistream& stream) {
  GCommand::restoreGuts(stream);
  // Done before the failure test, so the command has a group even when the restore stops early.
  EnsureGroup(*this, kDocumentGroupId);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  // Both names are read into locals first; a stream that fails between them leaves the old pair
  // untouched.
  std::u16string documentName;
  std::u16string portName;
  stream >> documentName >> portName;
  if (stream.fail()) return;
  documentName_ = std::move(documentName);
  portName_ = std::move(portName);
}

// The port is left out: two commands with equal names are equal whichever port they hold.
bool GDocumentCommand::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || !GCommand::IsDeepEqual(other)) return false;
  auto* that = dynamic_cast<const GDocumentCommand*>(other);
  return that != nullptr && that->portName_ == portName_ && that->documentName_ == documentName_;
}

// ---- GDocumentStart ------------------------------------------------------------

void GDocumentStart::SetJobHandleMap(HandleOfJob handleOf, JobOfHandle jobOf) {
  gHandleOfJob = handleOf;
  gJobOfHandle = jobOf;
}

GDocumentStart::GDocumentStart() = default;

GDocumentStart::GDocumentStart(const std::u16string& documentName, const std::u16string& portName, GDevice* job,
                               const int32_t& id)
    : GDocumentCommand(documentName, portName, nullptr, id), job_(job) {}

GDocumentStart::GDocumentStart(const std::u16string& documentName, const std::string& jobText,
                               const std::u16string& portName, GDevice* job, GState* group, const int32_t& id)
    : GDocumentCommand(documentName, portName, group, id), job_(job), jobText_(jobText) {}

uint32_t GDocumentStart::binaryStoreSize() const {
  // Version and presence flag take 8 bytes; the handle adds 4 when there is a job.
  return GDocumentCommand::binaryStoreSize() + (job_ != nullptr ? 12 : 8);
}

void GDocumentStart::saveGuts(RWvostream& stream) const {
  GDocumentCommand::saveGuts(stream);
  stream << kVersion << int32_t{job_ != nullptr ? 1 : 0};
  // With flag 1 a handle must follow, so 0 is written when no map is installed; restoreGuts reads
  // 0 as no job.
  if (job_ != nullptr) stream << (gHandleOfJob != nullptr ? gHandleOfJob(job_) : uint32_t{0});
}

void GDocumentStart::restoreGuts(RWvistream& stream) {
  GDocumentCommand::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  int32_t present = 0;
  stream >> present;
  if (stream.fail()) return;
  // The old job is dropped only once the flag has been read; with a flag other than 1 no handle
  // follows and none may be read.
  job_ = nullptr;
  if (present != 1) return;
  uint32_t handle = 0;
  stream >> handle;
  // A handle the driver server no longer knows gives no job.
  if (stream.good() && handle != 0 && gJobOfHandle != nullptr) job_ = gJobOfHandle(handle);
}

bool GDocumentStart::IsDeepEqual(const MPersistentComponent* other) const {
  // The base comparison has by now ruled out null and other class ids, which the cast relies on.
  // Jobs are compared by address.
  return GDocumentCommand::IsDeepEqual(other) && static_cast<const GDocumentStart*>(other)->job_ == job_;
}

uint16_t GDocumentStart::Execute(GPeripheral& peripheral) { return peripheral.DocumentStart(*this); }

// ---- GDocumentEnd --------------------------------------------------------------

void GDocumentEnd::saveGuts(RWvostream& stream) const {
  GDocumentCommand::saveGuts(stream);
  stream << kVersion;
}

void GDocumentEnd::restoreGuts(RWvistream& stream) {
  GDocumentCommand::restoreGuts(stream);
  // Nothing follows the version, but it must be read to move the stream past the 4 bytes this
  // class adds.
  if (stream.good()) ReadVersion(stream, kVersion);
}

uint16_t GDocumentEnd::Execute(GPeripheral& peripheral) { return peripheral.DocumentEnd(*this); }

// ---- GPageCommand --------------------------------------------------------------

GPageCommand::GPageCommand(const int32_t& id) : GCommand(id) { EnsureGroup(*this, kPageGroupId); }

GPageCommand::GPageCommand(GState* group, const int32_t& id) : GCommand(id) {
  if (group != nullptr) SetAttributes(group);
  EnsureGroup(*this, kPageGroupId);
}

bool GPageCommand::AcceptsGroup(const MPersistentComponent* group) const {
  return group != nullptr && group->isA() == GState::kClassId;
}

void GPageCommand::AdoptGroup(GState& group) { group.SetId(kPageGroupId); }

void GPageCommand::saveGuts(RWvostream& stream) const {
  GCommand::saveGuts(stream);
  stream << kVersion;
}

void GPageCommand::restoreGuts(RWvistream& stream) {
  GCommand::restoreGuts(stream);
  // As with documents, a failed restore still leaves the command with a group.
  EnsureGroup(*this, kPageGroupId);
  if (stream.good()) ReadVersion(stream, kVersion);
}

// Page commands add no fields, so once the class ids match the base comparison decides.
bool GPageCommand::IsDeepEqual(const MPersistentComponent* other) const {
  return other != nullptr && other->isA() == isA() && GCommand::IsDeepEqual(other);
}

// ---- GPageStart, GPageEnd ------------------------------------------------------

void GPageStart::saveGuts(RWvostream& stream) const {
  // A page start thus stores two versions after the GCommand part, the page command's and its own,
  // 8 bytes in all.
  GPageCommand::saveGuts(stream);
  stream << kVersion;
}

void GPageStart::restoreGuts(RWvistream& stream) {
  GPageCommand::restoreGuts(stream);
  if (stream.good()) ReadVersion(stream, kVersion);
}

uint16_t GPageStart::Execute(GPeripheral& peripheral) { return peripheral.PageStart(*this); }

void GPageEnd::saveGuts(RWvostream& stream) const {
  GPageCommand::saveGuts(stream);
  stream << kVersion;
}

void GPageEnd::restoreGuts(RWvistream& stream) {
  GPageCommand::restoreGuts(stream);
  if (stream.good()) ReadVersion(stream, kVersion);
}

uint16_t GPageEnd::Execute(GPeripheral& peripheral) { return peripheral.PageEnd(*this); }

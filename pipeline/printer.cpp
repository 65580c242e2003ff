/*
 * Steers a job through one printer: commands come in at Transform, which sends document start,
 * document end, job abort and page end to TransformJobCommand and lets the generator visit the
 * rest directly. TransformJobCommand runs the wrapper, the generator and the printer's own port
 * step in the order the command needs, passing on one held command that an error command may
 * replace. wrapper_ and generator_ are plain pointers into the child list, looked up again on each
 * UpdateSettings. The port pointer is shared with the children, so ReleasePort clears theirs
 * before the port is dropped.
 */
#include "pipeline/printer.h"

#include "core/configuration.h"
#include "core/provider.h"
#include "pipeline/documentcommands.h"
#include "pipeline/jobcommands.h"
#include "pipeline/outputport.h"
#include "pipeline/pdl.h"
#include "settings/state.h"
#include "settings/stringattribute.h"

PRN_REGISTER_CLASS(GPrinter);

namespace {

// Runs a child on the held command: its group is applied first when the
// command has one, then the child processes the command.
void RunChild(GPeripheral* child, const GState* group, GCountedRef& held) {
  if (child == nullptr) return;
  // A child may change the printer's lists while it works.
  GCountedPtr hold(child);
  if (group != nullptr) child->ApplyAttributeGroup(group->GetId());
  child->ProcessHeld(held);
}

void AddProxiesOf(GPeripheral* child) {
  if (auto* composite = dynamic_cast<GPeripheralComposite*>(child)) composite->AddProxies();
}

void RemoveProxiesOf(GPeripheral* child) {
  if (auto* composite = dynamic_cast<GPeripheralComposite*>(child)) composite->RemoveProxies();
}

}  // namespace

// ---- construction ----------------------------------------------------------------------

GPrinter::GPrinter() { UpdateSettings(this); }

GPrinter::GPrinter(const int32_t& id) : GPeripheralComposite(id) { UpdateSettings(this); }

GPrinter::GPrinter(const std::string& name, GState* settings, GConfiguration* configuration, const int32_t& id)
    : GPeripheralComposite(name, settings, configuration, id, 0, kDefaultAddOnKind, kNoAddOns) {
  UpdateSettings(this);
}

GPrinter::GPrinter(const GPrinter& other)
    : GPeripheralComposite(other),
      printerKind_(other.printerKind_),
      wrapper_(other.wrapper_),
      generator_(other.generator_) {}

GPrinter::~GPrinter() { ReleasePort(); }

void GPrinter::FindChildren() {
  wrapper_ = dynamic_cast<GPeripheral*>(FindById(kWrapperId));
  generator_ = dynamic_cast<GPeripheral*>(FindById(kGeneratorId));
}

// ---- children --------------------------------------------------------------------------

void GPrinter::Insert(MPersistentComponent* child) {
  // The class check covers what the static_cast relies on. The name goes into the generator's own
  // working settings before the base class takes the child in, and ForgetGeneratorName later looks
  // for it there.
  if (child != nullptr && child->IsKindOf(kGeneratorClassId)) {
    auto* generator = static_cast<GPeripheral*>(child);
    if (GState* working = generator->GetWorkingSettings()) {
      working->Add(new GStringAttribute(generator->GetName(), kGeneratorNameId));
    }
  }
  GPeripheralComposite::Insert(child);
}

void GPrinter::ForgetGeneratorName(MPersistentComponent* removed) {
  if (removed == nullptr || !removed->IsKindOf(kGeneratorClassId)) return;
  // The name lives in the generator's working settings, where Insert put it,
  // and the merged settings that the printer still shares with the other
  // children hold the same object.
  GState* theirs = static_cast<GPeripheral*>(removed)->GetWorkingSettings();
  MPersistentComponent* name = theirs != nullptr ? theirs->FindById(kGeneratorNameId) : nullptr;
  if (name == nullptr) return;
  GState* shared = GetWorkingSettings();
  // The printer's entry goes only when it is the very object found in the generator's settings;
  // another attribute 373 with the same text stays. When both share one settings object, the
  // single removal below is enough.
  if (shared != nullptr && shared != theirs && shared->FindById(kGeneratorNameId) == name) {
    DeleteIfUnreferenced(shared->RemoveById(kGeneratorNameId));
  }
  DeleteIfUnreferenced(theirs->RemoveById(kGeneratorNameId));
}

MPersistentComponent* GPrinter::Remove(const MPersistentComponent* child) {
  MPersistentComponent* removed = GPeripheralComposite::Remove(child);
  ForgetGeneratorName(removed);
  return removed;
}

MPersistentComponent* GPrinter::RemoveById(const int32_t& id) {
  MPersistentComponent* removed = GPeripheralComposite::RemoveById(id);
  ForgetGeneratorName(removed);
  return removed;
}

MPersistentComponent* GPrinter::RemoveByClassId(RWClassID id) {
  MPersistentComponent* removed = GPeripheralComposite::RemoveByClassId(id);
  ForgetGeneratorName(removed);
  return removed;
}

uint16_t GPrinter::InstallGenerator(const GPeripheral& generator) { return InstallChild(generator, kGeneratorId); }

uint16_t GPrinter::InstallWrapper(const GPeripheral& wrapper) { return InstallChild(wrapper, kWrapperId); }

uint16_t GPrinter::InstallKestrin(GPDL& generator) { return InstallGenerator(generator); }

uint16_t GPrinter::InstallPcl5e(GPDL& generator) { return InstallGenerator(generator); }

uint16_t GPrinter::InstallPostScript(GPDL& generator) { return InstallGenerator(generator); }

uint16_t GPrinter::InstallPJL(GPeripheral& wrapper) { return InstallWrapper(wrapper); }

// The old child is taken out first, so the id is free when the copy is inserted. The caller keeps
// its own peripheral, as the printer takes a copy.
uint16_t GPrinter::InstallChild(const GPeripheral& peripheral, int32_t id) {
  if (GState* working = GetWorkingSettings()) {
    if (MPersistentComponent* stale = working->RemoveById(id)) DeleteIfUnreferenced(stale);
  }
  if (MPersistentComponent* old = RemoveById(id)) DeleteIfUnreferenced(old);
  ClearCachedGroups();
  auto* copy = dynamic_cast<GPeripheral*>(peripheral.copy());
  if (copy == nullptr) return 0;
  copy->SetId(id);
  Insert(copy);
  UpdateSettings(this);
  return 0;
}

// ---- settings --------------------------------------------------------------------------

uint16_t GPrinter::ApplyAttributeGroup(int32_t) { return 0; }

// FindChildren comes first because children may have come or gone since the last call. The base
// class runs last, when the merged settings are already shared.
void GPrinter::UpdateSettings(GPeripheral* changed) {
  FindChildren();
  CollectConfigurations();
  // Printer and children work on one settings and one working-settings object.
  ShareMergedSettings();
  GPeripheral::UpdateSettings(changed);
}

// ---- processing ------------------------------------------------------------------------

GCommand* GPrinter::Process(GCommand* command) { return GPeripheral::Process(command); }

GCommand* GPrinter::Transform(GCommand* command) {
  switch (command->isA()) {
    case GDocumentStart::kClassId:
    case GDocumentEnd::kClassId:
    case GJobAbort::kClassId:
    case GPageEnd::kClassId:
      return TransformJobCommand(command);
    default:
      break;
  }
  // Every other command goes straight to the generator. Process holds the
  // command, and the command its group, for the whole visit.
  if (generator_ == nullptr) return command;
  GCountedPtr hold(generator_);
  const GState* group = command->GetAttributes();
  // A group that fails does not stop the visit, but its code wins: with code 5 from the group and
  // 7 from the visit the answer carries 5.
  const uint16_t code = group != nullptr ? generator_->ApplyAttributeGroup(group->GetId()) : 0;
  const uint16_t visit = command->Execute(*generator_);
  if (code != 0) return WrapError(code, command);
  return visit != 0 ? WrapError(visit, command) : command;
}

bool GPrinter::LeavesCommandsAsRead() const {
  return const_cast<GPrinter*>(this)->FindByClassId(kProxyClassId) == nullptr;
}

// Each step works on what held contains at that moment. Once a step has failed that is an error
// command, so later children process the error in the command's place, while the switch and the
// casts still use the original command. The group is held separately because the second child
// needs it after the first has run.
GCommand* GPrinter::TransformJobCommand(GCommand* command) {
  GState* group = command->GetAttributes();
  GCountedRef held(command);
  GCountedRef groupHold(group);
  auto wrap = [&held](uint16_t code) {
    if (code != 0) held = WrapError(code, static_cast<GCommand*>(held.Get()));
  };
  switch (command->isA()) {
    case GDocumentStart::kClassId: {
      auto* start = static_cast<GDocumentStart*>(command);
      // Proxies join before the children run, so that they are there for the document start; they
      // leave after the children have seen the end or the abort.
      AddProxiesOf(wrapper_);
      AddProxiesOf(generator_);
      wrap(DocumentStart(*start));
      RunChild(wrapper_, group, held);
      RunChild(generator_, group, held);
      // The children hold the port now; the command must not outlive it
      // with a pointer to it.
      if (OwnsPort() && start->GetPort() == GetPort()) start->SetPort(nullptr);
      break;
    }
    case GDocumentEnd::kClassId:
      RunChild(generator_, group, held);
      RunChild(wrapper_, group, held);
      wrap(DocumentEnd(*static_cast<GDocumentEnd*>(command)));
      RemoveProxiesOf(generator_);
      RemoveProxiesOf(wrapper_);
      break;
    case GJobAbort::kClassId:
      RunChild(generator_, nullptr, held);
      RunChild(wrapper_, nullptr, held);
      wrap(JobAbort(*static_cast<GJobAbort*>(command)));
      RemoveProxiesOf(generator_);
      RemoveProxiesOf(wrapper_);
      break;
    case GPageEnd::kClassId:
      RunChild(generator_, group, held);
      RunChild(wrapper_, group, held);
      wrap(PageEnd(*static_cast<GPageEnd*>(command)));
      break;
    default:
      break;
  }
  groupHold.Release();
  auto* result = static_cast<GCommand*>(held.Get());
  held.Reset();
  return result;
}

// ---- ports -----------------------------------------------------------------------------

void GPrinter::ReleasePort() {
  GOutputPort* port = GetPort();
  if (port == nullptr) return;
  for (const GCountedPtr& handle : Children().Items()) {
    auto* child = static_cast<GPeripheral*>(handle.Get());
    // Only borrowed pointers are cleared; a child with a port of its own keeps it.
    if (child->GetPort() == port && !child->OwnsPort()) child->SetPort(nullptr, false);
  }
  DropPort();
}

// The code is taken before ReleasePort, after which the port may be gone. A port that came with
// the document start is not owned, so it is neither closed nor aborted here and the answer is 0,
// as it is without a port.
uint16_t GPrinter::EndPort(bool abort) {
  GOutputPort* port = GetPort();
  uint16_t code = 0;
  if (port != nullptr && OwnsPort()) code = abort ? port->Abort() : port->Close();
  ReleasePort();
  return code;
}

// A port left from an earlier document goes first. A port carried by the command is used as it is,
// not owned and not opened; otherwise the registry makes one, which the printer owns and opens.
uint16_t GPrinter::DocumentStart(GDocumentStart& command) {
  ReleasePort();
  if (GOutputPort* carried = command.GetPort()) {
    SetPort(carried, false);
  } else {
    GOutputPort* port = GetProviderRegistry().CreatePort(command.GetJob(), command.GetPortName(), 0);
    // A refused port stays the printer's until the next document start, end
    // or abort deletes it.
    SetPort(port, true);
    // Returning here leaves the command without a port, so the children are not handed one that
    // cannot be used.
    if (port == nullptr || !port->IsValid()) return kNoUsablePort;
    command.SetPort(port);
  }
  if (OwnsPort()) {
    if (uint16_t code = GetPort()->Open(command.GetDocumentName()); code != 0) return code;
  }
  // Reached only with a port that was opened above or was brought along, so a failed start does
  // not enter the document.
  EnterDocument();
  return 0;
}

uint16_t GPrinter::DocumentEnd(GDocumentEnd&) {
  uint16_t code = EndPort(false);
  LeaveDocument();
  return code;
}

uint16_t GPrinter::ManualDuplexFirstHalf(GManualDuplexFirstHalf&) { return 0; }

uint16_t GPrinter::PageEnd(GPageEnd&) {
  GOutputPort* port = GetPort();
  return port != nullptr ? port->IsDown() : kNoUsablePort;
}

uint16_t GPrinter::JobAbort(GJobAbort&) {
  LeaveDocument();
  return EndPort(true);
}

bool GPrinter::IsKindOne() const { return printerKind_ == 1; }

// ---- persistence -----------------------------------------------------------------------

uint32_t GPrinter::binaryStoreSize() const { return GPeripheralComposite::binaryStoreSize() + 8; }

void GPrinter::saveGuts(RWvostream& stream) const {
  GPeripheralComposite::saveGuts(stream);
  stream << kVersion << printerKind_;
}

// The base class restores its part first, and the child pointers are then looked up again, even if
// the read failed. The kind goes through a local variable, so a failed read or a version that is
// not accepted leaves printerKind_ unchanged.
void GPrinter::restoreGuts(RWvistream& stream) {
  GPeripheralComposite::restoreGuts(stream);
  FindChildren();
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  int32_t kind = kDefaultKind;
  stream >> kind;
  if (stream.good()) printerKind_ = kind;
}

bool GPrinter::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || !GPeripheral::IsDeepEqual(other)) return false;
  return static_cast<const GPrinter*>(other)->printerKind_ == printerKind_;
}

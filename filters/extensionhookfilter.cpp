#include "filters/extensionhookfilter.h"

#include "core/component.h"
#include "pipeline/command.h"
#include "pipeline/commandcomposite.h"
#include "pipeline/commandcompositeondisk.h"
#include "pipeline/device.h"
#include "pipeline/documentcommands.h"
#include "pipeline/driverextensionmanager.h"

PRN_REGISTER_CLASS(GAAFilter1);
PRN_REGISTER_CLASS(GAAFilter2);

GCommand* GExtensionHookFilter::Transform(GCommand* command) {
  switch (command->isA()) {
    case GDocumentStart::kClassId: {
      auto& start = static_cast<GDocumentStart&>(*command);
      device_ = start.GetJob();
      manager_ = device_ != nullptr ? device_->ExtensionManager() : nullptr;
      if (manager_ != nullptr) OnDocumentStart(start);
      return command;
    }
    case GDocumentEnd::kClassId:
      if (manager_ != nullptr) OnDocumentEnd(static_cast<GDocumentEnd&>(*command));
      return command;
    case GPageStart::kClassId: {
      if (manager_ == nullptr) return command;
      GCommand* replacement = manager_->AddPageStartData(static_cast<GPageStart&>(*command), HookFlag());
      return replacement != nullptr ? replacement : command;
    }
    case GPageEnd::kClassId: {
      if (manager_ == nullptr) return command;
      GCommand* replacement = manager_->AddPageEndData(static_cast<GPageEnd&>(*command), HookFlag());
      return replacement != nullptr ? replacement : command;
    }
    default:
      return command;
  }
}

void GAAFilter1::OnDocumentStart(GDocumentStart& command) { GetExtensionManager()->BeginDocument(command); }

void GAAFilter2::OnDocumentEnd(GDocumentEnd& command) { GetExtensionManager()->EndDocument(command); }

GCommand* GAAFilter2::Process(GCommand* command) {
  if (command == nullptr || !IsActive()) return command;
  // Our own reference while we work, dropped however the work ends; the
  // answer carries none from here.
  struct WorkHold {
    GCommand* held;
    ~WorkHold() { RemoveReference(held); }
  } hold{command};
  AddReference(command);
  command->ClearChanged();
  GCommand* result = command;
  switch (command->isA()) {
    case GCommandComposite::kClassId:
      result = ProcessComposite(command);
      break;
    case GCommandCompositeOnDisk::kClassId:
      TransformSpooled(static_cast<GCommandCompositeOnDisk&>(*command));
      break;
    case GDocumentStart::kClassId:
    case GDocumentEnd::kClassId:
    case GPageStart::kClassId:
    case GPageEnd::kClassId:
      result = Transform(command);
      break;
    default:
      break;
  }
  return result;
}

void GAAFilter2::TransformSpooled(GCommandCompositeOnDisk& composite) {
  for (RWClassID id : {GPageStart::kClassId, GPageEnd::kClassId, GDocumentEnd::kClassId}) {
    if (!MayChange(composite, id)) continue;
    GCountedPtr found;
    composite.FindHandleByClassId(found, id);
    auto* child = dynamic_cast<GCommand*>(found.Get());
    if (child == nullptr) continue;
    GCountedRef transformed(Transform(child));
    // A page command comes back as it was unless an extension added data;
    // writing it back anyway would rewrite the page file's index at every
    // close. The document end takes the extensions' data in place, so it
    // always goes back (once a job).
    if (transformed.Get() == child && id != GDocumentEnd::kClassId) continue;
    composite.ReplaceStoredByClassId(id, static_cast<GCommand*>(transformed.Get()));
    composite.SetChanged();
  }
  if (composite.GetError() == 0) composite.Close();
}

// A look that could only find a command the transform passes unchanged is
// skipped: the page file, closed when it was spooled, is then opened once, by
// the replay, instead of twice.
bool GAAFilter2::MayChange(GCommandCompositeOnDisk& composite, RWClassID id) const {
  GDriverExtensionManager* manager = GetExtensionManager();
  if (manager == nullptr) return false;
  if (id != GDocumentEnd::kClassId && !manager->WantsPageData(HookFlag())) return false;
  return !composite.GetStore().SurelyLacks(id);
}

/*
 * Collects the strings of one composite on a command's settings and passes them on only if the
 * job's extension manager confirms them; a missing group, composite, job or manager gives an empty
 * list.
 */
#include "pipeline/driverextensionmanager.h"

#include <memory>

#include "core/component.h"
#include "pipeline/command.h"
#include "pipeline/device.h"
#include "settings/state.h"
#include "settings/stringattribute.h"

std::vector<std::string> ExtensionDocumentData(GDevice* job, GCommand& command, int32_t id) {
  std::vector<std::string> texts;
  GState* group = command.GetAttributes();
  MPersistentComponent* data = group != nullptr ? group->FindById(id) : nullptr;
  if (data == nullptr || job == nullptr) return texts;
  GDriverExtensionManager* manager = job->ExtensionManager();
  if (manager == nullptr) return texts;
  const std::unique_ptr<MComponentIterator> items(data->CreateIterator());
  while (items != nullptr && items->Advance())
    if (auto* text = dynamic_cast<GStringAttribute*>(items->Current())) texts.push_back(text->String());
  // The list is confirmed or dropped as a whole, without the items that are no string attributes.
  if (texts.empty() || !manager->IsExtensionData(id, texts)) texts.clear();
  return texts;
}

// Printer model files are outside data (a damaged or planted file in the
// driver's directory): restored as the driver server restores them, with the
// model's allow-list, any bytes give a model root or nothing, and create no
// class a model does not hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/component.h"
#include "core/streamholder.h"
#include "platform/classlib/rwobjectio.h"
#include "settings/settingsclasses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GInputStreamHolder holder(data, size, kBinaryStream);
  RWvistream* stream = holder.GetStream();
  if (stream == nullptr) return 0;
  stream->SetClassFilter(ModelClassFilter());
  RWCollectable* object = RWReadObject(*stream);
  auto* root = dynamic_cast<MPersistentComponent*>(object);
  if (root == nullptr) {
    RWDisposeUnheld(object);
    return 0;
  }
  GCountedPtr held(root);
  // What the driver server takes from a model: its parts by id.
  for (int32_t id : {353, 191, 84, 194}) {
    if (root->GetId() == id) continue;
    if (MPersistentComponent* part = root->RemoveById(id)) DeleteIfUnreferenced(part);
  }
  root->CountNodes();
  RWRecursiveStoreSize(root);
  return 0;
}

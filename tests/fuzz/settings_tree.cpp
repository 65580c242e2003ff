// Settings trees restored from outside data (a DEVMODE blob, a printer-data
// pool): the reader may create settings classes only. Whatever the bytes, the
// restore answers a tree or null; a tree that comes back must survive what
// its readers do with it (search, copy, compare, merge, store again).
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/component.h"
#include "settings/state.h"
#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwobjectio.h"
#include "platform/classlib/rwpstream.h"
#include "settings/attributecomposite.h"
#include "settings/settingsclasses.h"

namespace {

void Exercise(MPersistentComponent* tree) {
  GCountedPtr hold(tree);
  tree->FindById(291);
  tree->FindByKind(763);
  tree->CountNodes();
  GCountedPtr copy(tree->DeepCopy());
  copy->isEqual(tree);
  if (auto* group = dynamic_cast<GAttribute*>(copy.Get())) {
    GState target(243);
    target.Merge(group);
    GAttributeComposite settings(360);
    settings.AssignFrom(group);
  }
  RWVectorSink sink;
  RWbostream out(sink);
  RWWriteObject(out, tree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Byte 0 picks the stream kind: binary or portable text.
  std::span<const uint8_t> bytes(data + 1, size - 1);
  RWMemorySource source(bytes);
  MPersistentComponent* tree = nullptr;
  if ((data[0] & 1) == 0) {
    RWbistream stream(source);
    stream.SetClassFilter(SettingsClassFilter());
    tree = RWReadObjectAs<MPersistentComponent>(stream);
  } else {
    RWpistream stream(source);
    stream.SetClassFilter(SettingsClassFilter());
    tree = RWReadObjectAs<MPersistentComponent>(stream);
  }
  if (tree != nullptr) Exercise(tree);
  return 0;
}

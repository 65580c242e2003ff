// DEVMODEs come from any application: checking, reading the blob in both
// serialisation kinds and merging must take arbitrary and short buffers.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "settings/attributecomposite.h"
#include "settings/devmode.h"
#include "settings/valueattribute.h"

namespace {

class FuzzContext : public GDevmodeContext {
 public:
  int16_t kind = 1;
  const void* SchemaKey() const override { return this; }
  MPersistentComponent* NewDefaultSettings() const override {
    auto* g = new GAttributeComposite(360);
    g->Insert(new GValueAttribute(1, 253));
    return g;
  }
  MPersistentComponent* FindConfigurationNode(int32_t) const override { return nullptr; }
  std::u16string PrinterName() const override { return u"Fuzz"; }
  std::u16string DriverName() const override { return u"Fuzz Driver"; }
  uint32_t ApplicationFlags() const override { return 0; }
  int16_t SerialisationKind() const override { return kind; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzContext compact;
  static FuzzContext stream = [] {
    FuzzContext c;
    c.kind = 0;
    return c;
  }();
  std::span<const uint8_t> d(data, size);
  for (FuzzContext* context : {&compact, &stream}) {
    GDevmode devmode(context);
    devmode.SetContext();
    devmode.IsCompatible(d);
    devmode.IsValidPrivate(d);
    if (MPersistentComponent* tree = devmode.ReadBlob(d, 0)) DeleteIfUnreferenced(tree);
    devmode.MergeFrom(d);
    std::vector<uint8_t> out(1172);
    devmode.CopyOut(out);
  }
  return 0;
}

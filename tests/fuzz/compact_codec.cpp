// Compact settings trees come from application DEVMODEs and printer data:
// restoring arbitrary bytes in either mode, list roots included, must answer a
// tree or null.
#include <cstddef>
#include <cstdint>
#include <span>

#include "settings/compactcodec.h"
#include "settings/state.h"
#include "settings/attributecomposite.h"
#include "settings/enumattribute.h"
#include "settings/rangeattribute.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

namespace {

class FuzzModel : public GCompactSchemaSource {
 public:
  const void* SchemaKey() const override { return this; }
  MPersistentComponent* NewDefaultSettings() const override {
    auto* g = new GAttributeComposite(360);
    g->Insert(new GValueAttribute(1, 253));
    g->Insert(new GRangeAttribute(1, 999, 1, 1, 300));
    g->Insert(new GStringAttribute("x", 301));
    auto* e = new GEnumAttribute(259);
    e->Insert(new GValueAttribute(3, 1));
    g->Insert(e);
    auto* marks = new GAttributeComposite(378);
    g->Insert(marks);
    g->Insert(new GAttributeComposite(276));
    auto* state = new GState(243);
    state->Insert(new GValueAttribute(0, 254));
    g->Insert(state);
    return g;
  }
  MPersistentComponent* FindConfigurationNode(int32_t) const override { return nullptr; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzModel model;
  static GCompactCodec codec;
  if (size == 0) return 0;
  const int32_t mode = data[0] & 1;
  // The signature is given, so the fuzzer spends its time on the records.
  std::vector<uint8_t> bytes(GCompactCodec::kSignatureLength, GCompactCodec::kSignatureByte);
  bytes.insert(bytes.end(), data + 1, data + size);
  for (auto input : {std::span<const uint8_t>(bytes), std::span<const uint8_t>(data, size)}) {
    MPersistentComponent* tree = codec.Restore(input, &model, mode);
    if (tree != nullptr) {
      std::vector<uint8_t> out;
      codec.Save(tree, &out, mode);
      DeleteIfUnreferenced(tree);
    }
  }
  return 0;
}

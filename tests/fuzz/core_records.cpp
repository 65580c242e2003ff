// Reads one object of the core record classes from fuzzed bytes in every
// stream kind, then saves, copies and compares what was read.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/association.h"
#include "core/binarydata.h"
#include "core/capabilities.h"
#include "core/colour.h"
#include "core/configuration.h"
#include "core/devicefont.h"
#include "core/dynlib.h"
#include "core/localeinfo.h"
#include "core/palette.h"
#include "core/persistablenumber.h"
#include "core/resourcemap.h"
#include "core/selectionstring.h"
#include "core/streamholder.h"
#include "core/versioninfo.h"
#include "core/xnldescriptor.h"

namespace {

// Serves as the class filter of every stream read below. A new record class needs its own case
// here, or the filter answers false for its id.
bool CoreRecordClass(RWClassID id) {
  switch (id) {
    case GBinaryData::kClassId:
    case GSelectionString::kClassId:
    case GPMDVersionInfo::kClassId:
    case MPersistentAssociation::kClassId:
    case MAssociationList::kClassId:
    case GResourceMapping::kClassId:
    case GResourceMappingList::kClassId:
    case GCapabilities::kClassId:
    case GConfiguration::kClassId:
    case GXNLDescriptor::kClassId:
    case GDeviceFontDescription::kClassId:
    case GPersistableLong::kClassId:
    case GPersistableULong::kClassId:
    case GRGBColor::kClassId:
    case GPaletteTable::kClassId:
    case GLocaleInfo::kClassId:
    case GDynamicLibrary::kClassId:  // restoring never loads
      return true;
    default:
      return false;
  }
}

void Exercise(MPersistentComponent* object) {
  // Keeps the object alive through the steps below and gives it up on return, so the caller must
  // not use the object afterwards.
  GCountedPtr holder(object);
  (void)RWRecursiveStoreSize(object);
  // The buffer is a fixed 65536 bytes and does not follow the computed store size, so a larger
  // object meets its end while being written.
  std::vector<uint8_t> buffer(1 << 16);
  GOutputStreamHolder out(buffer.data(), buffer.size(), kBinaryStream);
  RWWriteObject(*out.GetStream(), object);
  // The copy and the comparison are run only for their side effects; a difference between them is
  // not reported.
  GCountedPtr copy(object->DeepCopy());
  (void)object->IsDeepEqual(copy.Get());
  // The count is checked first because At(0) needs an element.
  if (auto* list = dynamic_cast<MAssociationList*>(object); list != nullptr && list->Count() != 0) {
    (void)list->FindValue(static_cast<MPersistentAssociation*>(list->At(0))->GetKey());
  }
  // Count() is one past the last index, so this asks for an entry beyond the end.
  if (auto* palette = dynamic_cast<GPaletteTable*>(object)) (void)palette->At(palette->Count());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int32_t kind : {kBinaryStream, kPortableStream, kEndianStream}) {
    // A new holder for each kind starts again at the first byte, so all three formats see the same
    // input.
    GInputStreamHolder in(data, size, kind);
    RWvistream* stream = in.GetStream();
    if (stream == nullptr) continue;
    stream->SetClassFilter(CoreRecordClass);
    auto* object = RWReadObjectAs<MPersistentComponent>(*stream);
    // Null is an ordinary outcome for bytes that form no acceptable object.
    if (object != nullptr) Exercise(object);
  }
  return 0;
}

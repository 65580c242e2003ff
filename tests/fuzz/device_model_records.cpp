// Reads one object of the device-model and colour settings classes from fuzzed
// bytes through the settings class filter, then exercises what was read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/streamholder.h"
#include "settings/bin.h"
#include "settings/colorcontrol.h"
#include "settings/customsize.h"
#include "settings/devicefonts.h"
#include "settings/formtray.h"
#include "settings/marginpool.h"
#include "settings/medialist.h"
#include "settings/mediapool.h"
#include "settings/paperhandling.h"
#include "settings/settingsclasses.h"
#include "settings/tray.h"
#include "settings/vermaro.h"

namespace {

void Exercise(MPersistentComponent* object) {
  // Declared first and so destroyed last, after the copy and the other locals. The object may be
  // gone when this function returns.
  GCountedPtr holder(object);
  (void)object->binaryStoreSize();
  std::vector<uint8_t> buffer(1 << 16);
  // Output is limited to the 65536 bytes above, whatever size the object reports.
  GOutputStreamHolder out(buffer.data(), buffer.size(), kBinaryStream);
  RWWriteObject(*out.GetStream(), object);
  GCountedPtr copy(object->DeepCopy());
  (void)object->IsDeepEqual(copy.Get());
  if (auto* pool = dynamic_cast<GMediaPool*>(object)) (void)pool->FindMedia(9, 0, 600, 600);
  if (auto* device = dynamic_cast<GPaperHandlingDevice*>(object)) {
    // The caller owns the iterator, and the loop condition also accepts a null one.
    std::unique_ptr<MComponentIterator> it(device->CreateIterator());
    while (it != nullptr && it->Advance()) (void)it->Current();
    (void)device->SmallestGroupSize();
    // Removal comes after the walk, so the iterator never advances over a changed device. The
    // holder takes the removed child and releases it.
    GCountedPtr removed(device->RemoveChild(device->GetDefaultKey()));
  }
  if (auto* database = dynamic_cast<GFormToTrayDatabase*>(object)) {
    (void)database->HasNonDefaultAssignment();
    // Changes the database, so it follows the query on the assignments as they were read.
    database->SetAssignment(1, 2, 3);
  }
  if (auto* grid = dynamic_cast<GVermaroAttribute*>(object)) {
    uint8_t value = 0;
    // Six rows by seven columns make 42 calls, and index -1 in either direction lies before the
    // first cell.
    for (int16_t row = -1; row <= 4; ++row)
      for (int16_t column = -1; column <= 5; ++column) (void)grid->GetSetting(row, column, &value);
  }
  if (auto* size = dynamic_cast<GCustomMediaSize*>(object)) {
    // The built media belongs to this function and is freed at the end of the block, whether or
    // not anything was built.
    std::unique_ptr<GMedia> media(BuildCustomMedia(*size, nullptr, 600, 600, 90));
  }
  if (auto* list = dynamic_cast<GDeviceFontList*>(object)) (void)list->MapShortKey(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int32_t kind : {kPortableStream, kBinaryStream, kEndianStream}) {
    // Each kind reads the input from its start, so an object changed by Exercise in one pass has
    // no effect on the next.
    GInputStreamHolder in(data, size, kind);
    RWvistream* stream = in.GetStream();
    if (stream == nullptr) continue;
    stream->SetClassFilter(SettingsClassFilter());
    if (auto* object = RWReadObjectAs<MPersistentComponent>(*stream)) Exercise(object);
  }
  return 0;
}

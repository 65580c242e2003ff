/*
 * Stores font metrics as the component's fields plus a 4-byte version, and reads them back from a
 * stream or file. Equality compares ids alone, not classes.
 */
#include "pipeline/fontmetrics.h"

#include "platform/classlib/rwfile.h"
#include "platform/classlib/rwobjectio.h"

void GFontMetrics::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << int32_t{kVersion};
}

void GFontMetrics::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail()) return;
  // No fields of its own: any version reads the same.
  int32_t version = 0;
  // Read although unused, so that the stream stands behind it for whatever follows.
  stream >> version;
}

uint32_t GFontMetrics::binaryStoreSize() const { return MPersistentComponent::binaryStoreSize() + 4; }

bool GFontMetrics::IsDeepEqual(const MPersistentComponent* other) const {
  return other != nullptr && other->GetId() == GetId();
}

RWvistream& operator>>(RWvistream& stream, GFontMetrics*& metrics) {
  metrics = RWReadObjectAs<GFontMetrics>(stream);
  return stream;
}

RWFile& operator>>(RWFile& file, GFontMetrics*& metrics) {
  RWCollectable* object = RWReadObject(file);
  metrics = dynamic_cast<GFontMetrics*>(object);
  // The caller gets null for an object of another class and could not free it, so it is deleted
  // here.
  if (object != nullptr && metrics == nullptr) delete object;
  return file;
}

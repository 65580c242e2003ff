// Object references read back by the restores of the drawing classes.
//
// RWReadObjectAs<T> proves an object's kind through its type information, a
// table lookup for every object. A spooled page reads some fifteen objects
// for every drawing call, nearly all of a few classes: for those the class id
// tells the kind with one virtual call: only class X answers X::kClassId,
// so an object answering a listed class's id is of that class. Any other
// object takes the lookup, as RWReadObjectAs would.
#pragma once

#include <cassert>
#include <type_traits>

#include "platform/classlib/rwobjectio.h"

// Reads an object reference that must be of class T (or null), as
// RWReadObjectAs<T> does. `known(id)` may answer true only for ids of classes
// derived from T; their objects skip the type lookup.
template <typename T, typename KnownId>
T* ReadObjectOfKind(RWvistream& stream, KnownId known) {
  RWCollectable* object = RWReadObject(stream);
  if (object != nullptr && known(object->isA())) {
    assert(RWKnownKinds<T>::Cast(object) != nullptr);
    return static_cast<T*>(object);
  }
  return RWTypedRead<T>(stream, object);
}

// The same for a short list of known classes.
template <typename T, typename... Known>
T* ReadKnownObject(RWvistream& stream) {
  static_assert((std::is_base_of_v<T, Known> && ...), "a known class must be of the asked kind");
  return ReadObjectOfKind<T>(stream, [](RWClassID id) { return ((id == Known::kClassId) || ...); });
}

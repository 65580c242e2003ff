// A dynamic_cast by class id, for the paths every drawing command takes.
//
// A cast across the loaded libraries compares type names along the class
// hierarchy; asking the component whether it is of T's kind walks a chain of
// integer compares instead. T must declare its own class id
// (PRN_DECLARE_COMPONENT or PRN_DECLARE_ABSTRACT_COMPONENT), one that no
// unrelated class shares.
#pragma once

#include "core/component.h"

template <typename T>
T* KindCast(MPersistentComponent* component) {
  return component != nullptr && component->IsKindOf(T::kClassId) ? static_cast<T*>(component) : nullptr;
}

template <typename T>
const T* KindCast(const MPersistentComponent* component) {
  return component != nullptr && component->IsKindOf(T::kClassId) ? static_cast<const T*>(component) : nullptr;
}

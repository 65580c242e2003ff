// The class library's collectable root and class factory.
//
// Every persistent class derives from RWCollectable and is created by its 16-bit
// class id when an object stream is read. Classes register themselves during
// static initialisation (PRN_REGISTER_CLASS) and unregister at exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

using RWClassID = uint16_t;

class RWvistream;
class RWvostream;
class RWFile;

inline constexpr RWClassID kRWCollectableId = 0x8007;

class RWCollectable {
 public:
  RWCollectable() = default;
  RWCollectable(const RWCollectable&) = default;
  RWCollectable& operator=(const RWCollectable&) = default;

  // The twelve collectable operations, in the library's order.
  virtual RWCollectable* newSpecies() const;
  virtual RWCollectable* copy() const;
  virtual RWClassID isA() const;
  virtual ~RWCollectable() = default;
  virtual uint32_t binaryStoreSize() const;
  virtual int compareTo(const RWCollectable* other) const;
  virtual unsigned hash() const;
  virtual bool isEqual(const RWCollectable* other) const;
  // The root has no fields; inline, so that every class's restore, which
  // starts with its base's, does not pay a call for it.
  virtual void restoreGuts(RWvistream&) {}
  virtual void restoreGuts(RWFile& file);
  virtual void saveGuts(RWvostream& stream) const;
  virtual void saveGuts(RWFile& file) const;

  // Used by object readers, which hold every object they create until the
  // top-level read ends. ReaderHold takes one hold and answers whether the
  // class counts its holders; ReaderDrop drops it and answers whether no holder
  // remains. Counted classes override both; the root counts nothing.
  virtual bool ReaderHold() const { return false; }
  virtual bool ReaderDrop() const { return true; }

  // The one process-wide empty object; ordinal 0 of every object table.
  static const RWCollectable* Nil();
};

using RWCreator = RWCollectable* (*)();

// Process-wide table from class id to creator and class name.
class RWFactory {
 public:
  static RWFactory& Instance();
  void addFunction(RWCreator creator, RWClassID id, const char* name);
  void removeFunction(RWClassID id);
  bool isRegistered(RWClassID id) const;
  // A new default object of the class, or null when it is unknown or its
  // creator makes none.
  RWCollectable* create(RWClassID id) const;
  // The class name, or null.
  const char* className(RWClassID id) const;
  // Class id for a registered name; 0xFFFF when there is none.
  RWClassID classIdOf(const std::string& name) const;
  size_t size() const;
  // Moves on whenever a class leaves the factory: the image that defined it
  // may be going, so what was learnt about its type must be forgotten.
  uint32_t removals() const;

 private:
  RWFactory() = default;
  struct Impl;
  Impl& impl() const;
};

// Registers a class for the lifetime of the process image.
class RWClassRegistration {
 public:
  RWClassRegistration(RWCreator creator, RWClassID id, const char* name);
  ~RWClassRegistration();
  RWClassRegistration(const RWClassRegistration&) = delete;
  RWClassRegistration& operator=(const RWClassRegistration&) = delete;

 private:
  RWClassID id_;
};

#define PRN_REGISTER_CLASS_IMPL2(Class, Id) \
  static const RWClassRegistration prnClassRegistration##Id(  \
      []() -> RWCollectable* { return new Class; }, Class::kClassId, #Class)
#define PRN_REGISTER_CLASS_IMPL(Class, Id) PRN_REGISTER_CLASS_IMPL2(Class, Id)
// Registers Class (which has a default constructor and kClassId) with the factory.
// The registration object is named by a counter, not the line: two sources
// compiled as one may register classes on the same line.
#define PRN_REGISTER_CLASS(Class) PRN_REGISTER_CLASS_IMPL(Class, __COUNTER__)

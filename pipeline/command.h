// The command base of the output chain.
//
// A print job travels through the chain of peripherals as counted command
// objects. Each carries an optional attribute group (a GState holding the job,
// page or graphic-state settings that apply to it) and a changed flag, and is
// executed on a peripheral by double dispatch: Execute calls the one visitor
// operation of GPeripheral that belongs to the command's class.
//
// Commands that bundle other commands hand their children to peripherals
// through a cursor, so that a bundle kept elsewhere (a spool file) can fetch
// and replace children its own way.
#pragma once

#include <cstdint>

#include "core/component.h"
#include "pipeline/visitorkinds.h"

class GPeripheral;
class GState;

inline constexpr RWClassID kCommandClassId = 601;

// Walks the children of a bundling command; a child may be replaced in place.
class GCommandCursor {
 public:
  virtual ~GCommandCursor();
  // Moves to the next child; false at the end.
  virtual bool Advance() = 0;
  // The current child, held by the bundle (or by the cursor) while current.
  virtual GCommand* Current() = 0;
  // Puts `command` (shared, not copied) in the current child's place.
  virtual void ReplaceCurrent(GCommand* command) = 0;
  // Ends the walk: 0, or the code of a failure the walk met on the way (a
  // spooled bundle that could not be read or written back).
  virtual uint16_t Finish() { return 0; }
};

class GCommand : public MPersistentComponent {
  PRN_DECLARE_ABSTRACT_COMPONENT(MPersistentComponent, kCommandClassId)

 public:
  static constexpr int32_t kVersion = 1;

  explicit GCommand(const int32_t& id = 0);
  // Holds the group (one reference).
  GCommand(GState* group, const int32_t& id);
  // Shares the group.
  GCommand(const GCommand& other);
  GCommand& operator=(const GCommand& other);
  ~GCommand() override;

  RWClassID isA() const override { return kClassId; }
  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  // Command operations, in their fixed order.
  virtual int IsCommand() const { return 1; }
  // Holds `group` (a GState) and releases the previous group; any other object
  // is disposed of and the group stays as it was.
  virtual void SetAttributes(MPersistentComponent* group);
  // The same from a handle, which keeps its own reference.
  virtual void SetAttributes(const GCountedRef& group);
  // Drops the command's reference and answers the group; the caller owns it
  // when that was the last reference.
  virtual GState* TakeAttributes();
  // A handle to the group (one more reference).
  virtual GCountedRef GetAttributesRef() const;
  // Makes the command independent of memory of the call that produced it.
  virtual void Detach();
  // Runs the command's visitor operation; answers its 16-bit code.
  virtual uint16_t Execute(GPeripheral& peripheral) = 0;
  // A cursor over the children of a bundling command; null for others. The
  // caller deletes it.
  virtual GCommandCursor* CreateCommandCursor();

  GState* GetAttributes() const;
  int32_t IsChanged() const { return changed_; }
  void SetChanged() { changed_ = 1; }
  void ClearChanged() { changed_ = 0; }

 protected:
  // Whether `group` may be the attribute group of this command class.
  virtual bool AcceptsGroup(const MPersistentComponent* group) const;
  // Called with a group just accepted, before it is held.
  virtual void AdoptGroup(GState& group);

 private:
  GCountedRef group_;
  int32_t changed_ = 0;
};

// GDeviceState: the producer's holder of the kernel device's pass-through
// state. A state object decides whether commands may be sent while raw data
// is being passed to the printer; a pending command (one the producer marked)
// passes the check once and clears it. The state objects belong to the host
// (the kernel device); the holder owns the current one.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/classlib/rwcollectable.h"

class GCommand;
class GDeviceState;

class GDeviceStateObject {
 public:
  virtual ~GDeviceStateObject();
  // Called when the holder takes the object.
  virtual void Enter(GDeviceState& holder, int32_t argument) = 0;
  // Whether the object serves the argument (a class id or a sink kind).
  virtual int32_t Accepts(int32_t argument) = 0;
  // 0 while commands may be sent, else the code that vetoes them.
  virtual uint16_t Status() = 0;
  // The pass-through sink state for a target class (2: none).
  virtual int32_t SinkState(RWClassID target) = 0;
  // Writes raw data through the sink; an error code.
  virtual uint16_t Write(const void* data, uint32_t length, int32_t eps, RWClassID target) = 0;
};

class GDeviceState {
 public:
  GDeviceState() = default;
  ~GDeviceState();
  GDeviceState(const GDeviceState&) = delete;
  GDeviceState& operator=(const GDeviceState&) = delete;

  bool HasPending() const { return pending_ != nullptr; }
  // Forwarded to the current object: 2 and 0 without one.
  int32_t SinkState(RWClassID target);
  uint16_t Write(const void* data, uint32_t length, int32_t eps, RWClassID target);
  // Takes the object (null: none) and lets it enter.
  void SetState(GDeviceStateObject* state, int32_t argument);
  // 0 when the command may go to the chain.
  uint16_t Check(const GCommand* command);
  uint16_t Status();
  // Not counted: the command is only compared.
  void SetPending(const GCommand* command) { pending_ = command; }
  // 2 without an object; 0 when the object accepts the argument; otherwise
  // the object is asked for its status, dropped, and 2 answered.
  int32_t Advance(int32_t argument);
  GDeviceStateObject* Find(int32_t argument);
  // Drops the object and the pending mark.
  void Reset();

 private:
  const GCommand* pending_ = nullptr;
  std::unique_ptr<GDeviceStateObject> state_;
};

/*
 * Forwards sink queries, writes and status to one owned state object, and answers itself when
 * there is none: 2 from SinkState and Advance, 0 from Write and Status. SetState destroys the old
 * object before the new one enters. Advance drops an object that refuses its argument.
 */
#include "pipeline/devicestate.h"

GDeviceStateObject::~GDeviceStateObject() = default;

GDeviceState::~GDeviceState() = default;

int32_t GDeviceState::SinkState(RWClassID target) { return state_ != nullptr ? state_->SinkState(target) : 2; }

uint16_t GDeviceState::Write(const void* data, uint32_t length, int32_t eps, RWClassID target) {
  return state_ != nullptr ? state_->Write(data, length, eps, target) : 0;
}

void GDeviceState::SetState(GDeviceStateObject* state, int32_t argument) {
  state_.reset(state);
  if (state_ != nullptr) state_->Enter(*this, argument);
}

// A pending command hides the status: every check answers 0, including the one that matches and
// clears it.
uint16_t GDeviceState::Check(const GCommand* command) {
  if (pending_ == nullptr) return Status();
  if (command == pending_) pending_ = nullptr;
  return 0;
}

uint16_t GDeviceState::Status() { return state_ != nullptr ? state_->Status() : 0; }

int32_t GDeviceState::Advance(int32_t argument) {
  if (state_ == nullptr) return 2;
  if (state_->Accepts(argument) != 0) return 0;
  (void)state_->Status();
  state_.reset();
  return 2;
}

GDeviceStateObject* GDeviceState::Find(int32_t argument) {
  return state_ != nullptr && state_->Accepts(argument) != 0 ? state_.get() : nullptr;
}

void GDeviceState::Reset() {
  pending_ = nullptr;
  state_.reset();
}

/*
 * Implements the chain's three control commands. Abort and no-op store only a version after the
 * base command's data, while the error command adds a code and an optional nested failed command,
 * held by counted reference. Execute passes the first two kinds on to the peripheral's JobAbort
 * and Error; the no-op answers 0 without touching the peripheral.
 */
#include "pipeline/jobcommands.h"

#include "pipeline/peripheral.h"

PRN_REGISTER_CLASS(GJobAbort);
PRN_REGISTER_CLASS(GErrorCommand);
PRN_REGISTER_CLASS(GNoCommand);

// ---- GJobAbort -----------------------------------------------------------------

void GJobAbort::saveGuts(RWvostream& stream) const {
  GCommand::saveGuts(stream);
  stream << kVersion;
}

void GJobAbort::restoreGuts(RWvistream& stream) {
  GCommand::restoreGuts(stream);
  // The version ends the record, so its result decides nothing further here.
  if (stream.good()) ReadVersion(stream, kVersion);
}

bool GJobAbort::IsDeepEqual(const MPersistentComponent* other) const {
  return other != nullptr && other->isA() == isA() && GCommand::IsDeepEqual(other);
}

uint16_t GJobAbort::Execute(GPeripheral& peripheral) { return peripheral.JobAbort(*this); }

// ---- GErrorCommand -------------------------------------------------------------

GErrorCommand::GErrorCommand(int16_t code, GCommand* failed, const int32_t& id)
    : GCommand(id), code_(code), failed_(failed) {}

int16_t GErrorCommand::ExchangeCode(int16_t code) {
  int16_t previous = code_;
  code_ = code;
  return previous;
}

GCommand* GErrorCommand::GetFailedCommand() const { return static_cast<GCommand*>(failed_.Get()); }

void GErrorCommand::SetFailedCommand(GCommand* failed) { failed_ = failed; }

GCommand* GErrorCommand::TakeFailedCommand() {
  // Fetched before Reset, which empties the reference.
  auto* failed = static_cast<GCommand*>(failed_.Get());
  failed_.Reset();
  return failed;
}

uint32_t GErrorCommand::binaryStoreSize() const {
  uint32_t failed = failed_.Get() != nullptr ? RWRecursiveStoreSize(failed_.Get()) : 0;
  // The 10 is version 4, code 2 and presence flag 4; a nested command adds its own recursive size.
  return GCommand::binaryStoreSize() + failed + 10;
}

void GErrorCommand::saveGuts(RWvostream& stream) const {
  GCommand::saveGuts(stream);
  // The flag tells the reader whether an object follows.
  stream << kVersion << code_ << int32_t{failed_.Get() != nullptr ? 1 : 0};
  if (failed_.Get() != nullptr) RWWriteObject(stream, failed_.Get());
}

void GErrorCommand::restoreGuts(RWvistream& stream) {
  GCommand::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  // Read into locals, so a failure here leaves both the old code and the old failed command.
  int16_t code = 0;
  int32_t present = 0;
  stream >> code >> present;
  if (stream.fail()) return;
  code_ = code;
  // Let go before the flag is judged: a record without a nested command, or one whose nested read
  // fails, must not keep the earlier one.
  failed_.Release();
  if (present != 1) return;
  auto* failed = RWReadObjectAs<GCommand>(stream);
  if (stream.good()) failed_ = failed;
}

bool GErrorCommand::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || !GCommand::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GErrorCommand*>(other);
  // Failed commands compare by address, so two separate ones with equal contents make the errors
  // differ.
  return that->code_ == code_ && that->failed_.Get() == failed_.Get();
}

uint16_t GErrorCommand::Execute(GPeripheral& peripheral) { return peripheral.Error(*this); }

// ---- GNoCommand ----------------------------------------------------------------

void GNoCommand::saveGuts(RWvostream& stream) const {
  GCommand::saveGuts(stream);
  stream << kVersion;
}

void GNoCommand::restoreGuts(RWvistream& stream) {
  GCommand::restoreGuts(stream);
  if (stream.good()) ReadVersion(stream, kVersion);
}

bool GNoCommand::IsDeepEqual(const MPersistentComponent* other) const {
  return other != nullptr && other->isA() == isA() && GCommand::IsDeepEqual(other);
}

uint16_t GNoCommand::Execute(GPeripheral&) { return 0; }

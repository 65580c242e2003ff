#include "pipeline/nullcommand.h"

PRN_REGISTER_CLASS(GNullCommand);

void GNullCommand::saveGuts(RWvostream& stream) const {
  GCommand::saveGuts(stream);
  stream << kVersion;
}

void GNullCommand::restoreGuts(RWvistream& stream) {
  GCommand::restoreGuts(stream);
  if (stream.fail()) return;
  uint32_t version = 0;
  stream >> version;
  if (stream.good() && version != kVersion) stream.setFail();
}

bool GNullCommand::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  return other != nullptr && other->isA() == isA() && GCommand::IsDeepEqual(other);
}

uint16_t GNullCommand::Execute(GPeripheral&) { return 0; }

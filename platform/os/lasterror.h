// The calling thread's last system error, as the spooler and printer calls of
// the interface library leave it for their callers.
#pragma once

#include <cstdint>

void SetLastSystemError(uint32_t code);
uint32_t LastSystemError();

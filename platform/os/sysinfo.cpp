#include "platform/os/sysinfo.h"

bool SystemGetVersion(SystemVersionAnswer* answer) {
  *answer = SystemVersionAnswer{2, 5, 0, 2195};
  return true;
}

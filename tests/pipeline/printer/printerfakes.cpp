#include "tests/pipeline/printer/printerfakes.h"

// Registered so that printers holding them can be stored and restored.
PRN_REGISTER_CLASS(printerfakes::FakeGenerator);
PRN_REGISTER_CLASS(printerfakes::FakeWrapper);

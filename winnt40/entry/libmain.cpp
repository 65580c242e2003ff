// The library's load and unload: what the system's entry point does at
// process attach and detach.
#include "winnt40/nt40qddi.h"

namespace {

__attribute__((constructor)) void LibraryLoaded() { PrnUiAttach(reinterpret_cast<const void*>(&LibraryLoaded)); }
__attribute__((destructor)) void LibraryUnloaded() { PrnUiDetach(); }

}  // namespace

// The library's load and unload: what the system's entry point does at
// process attach and detach.
#include "settings/drvrsrvr.h"
#include "winnt40/jobnotice.h"
#include "winnt40/keepalive.h"
#include "winnt40/nt40qddi.h"

namespace {

__attribute__((constructor)) void LibraryLoaded() { PrnUiAttach(reinterpret_cast<const void*>(&LibraryLoaded)); }
// The process-wide objects go with the module: its globals are the only
// references to them.
__attribute__((destructor)) void LibraryUnloaded() {
  PrnUiDetach();
  DeleteDriverServer();
  JoinLeftBehindNotices();
  ReleaseLibraryKeepAlive();
}

}  // namespace

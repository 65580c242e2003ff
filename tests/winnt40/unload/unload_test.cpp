// The interface library lets itself be unloaded once it is idle: loaded by
// this thread, its callers' reference gone, the keep-alive thread hands its
// own reference to the host's unloader after an idle interval, and the host's
// release of it unloads the library while the loading thread still runs.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/fixtures/statestore.h"
#include "tests/fixtures/sanitizer.h"

#if PRN_UNDER_ASAN
#include <sanitizer/lsan_interface.h>
// The shared code's registries are made once per load and kept for the
// module's life; once the module is gone the leak checker would count them.
#define LOAD_WITHOUT_LEAK_CHECK(expression) \
  (__lsan_disable(), [&] { auto value = (expression); __lsan_enable(); return value; }())
#else
#define LOAD_WITHOUT_LEAK_CHECK(expression) (expression)
#endif

namespace {

const std::string kLibrary = std::string(PRN_BINARY_DIR) + "/libprnui.so";

std::atomic<void*> gHandedBack{nullptr};
void Unloader(void* module) { gHandedBack.store(module); }

TEST(Unload, AnIdleLibraryUnloadsWhileTheThreadThatLoadedItRuns) {
  const std::filesystem::path directory = teststate::UseFreshStore("unload");
  setenv("PRN_STATE_DIR", directory.c_str(), 1);
  void* library = LOAD_WITHOUT_LEAK_CHECK(dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL));
  ASSERT_NE(library, nullptr) << dlerror();
  using SetUnloader = void (*)(void (*)(void*));
  auto set = reinterpret_cast<SetUnloader>(dlsym(library, "PrnUiSetUnloader"));
  ASSERT_NE(set, nullptr);
  set(&Unloader);
  dlclose(library);  // the caller is done with it

  // The keep-alive thread gives its reference back one or two intervals later.
  for (int i = 0; i < 100 && gHandedBack.load() == nullptr; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  void* handedBack = gHandedBack.load();
  ASSERT_NE(handedBack, nullptr);
  // The host releases it from its own thread once the keep-alive thread is gone.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  dlclose(handedBack);
  EXPECT_EQ(dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  teststate::CloseStore(directory);
}

}  // namespace

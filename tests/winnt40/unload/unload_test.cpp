// The interface library lets itself be unloaded once it is idle, as a
// spooler or an application uses it: loaded, called on threads that live on,
// its callers' references handed back. The keep-alive thread then hands its
// own reference to the host's unloader, and the host's release of it takes
// the library out of the process while every calling thread still runs.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/appdc.h"
#include "platform/os/module.h"
#include "platform/os/spooler.h"
#include "tests/fixtures/sanitizer.h"
#include "tests/fixtures/statestore.h"
#include "winnt40/uidocstate.h"
#include "winnt40/uitypes.h"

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
const std::string kModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser.model";
constexpr char kPrinter[] = "Colour 1";
constexpr char16_t kPrinterW[] = u"Colour 1";

std::u16string Utf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

bool Mapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("/libprnui.so") != std::string::npos) return true;
  return false;
}

// The host's side of the hand-over: the keep-alive thread gives the module
// to the unloader, and the host releases it at once from a thread of its own.
class Unloader {
 public:
  Unloader() : thread_([this] { Loop(); }) { current_ = this; }
  ~Unloader() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      ending_ = true;
      arrived_.notify_all();
    }
    thread_.join();
    current_ = nullptr;
  }
  static void Receive(void* module) {
    Unloader* self = current_;
    std::lock_guard<std::mutex> hold(self->lock_);
    self->handed_.push_back(module);
    self->arrived_.notify_all();
  }
  int Released() {
    std::lock_guard<std::mutex> hold(lock_);
    return released_;
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      arrived_.wait(hold, [this] { return ending_ || !handed_.empty(); });
      if (handed_.empty()) return;
      void* module = handed_.front();
      handed_.pop_front();
      hold.unlock();
      dlclose(module);
      hold.lock();
      ++released_;
    }
  }

  static inline Unloader* current_ = nullptr;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<void*> handed_;
  int released_ = 0;
  bool ending_ = false;
  std::thread thread_;
};

// Whether the library left the process within `seconds`.
bool GoneWithin(int seconds) {
  for (int i = 0; i < seconds * 100 && Mapped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !Mapped();
}

void* Load() {
  void* library = LOAD_WITHOUT_LEAK_CHECK(dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (library == nullptr) return nullptr;
  using SetUnloader = void (*)(void (*)(void*));
  if (auto set = reinterpret_cast<SetUnloader>(dlsym(library, "PrnUiSetUnloader"))) set(&Unloader::Receive);
  return library;
}

// A thread of the host that runs what it is given and lives on.
class HostThread {
 public:
  HostThread() : thread_([this] { Loop(); }) {}
  ~HostThread() {
    Run(nullptr);
    thread_.join();
  }
  // Runs `work` on the thread and waits for it; null ends the thread.
  void Run(std::function<void()> work) {
    std::unique_lock<std::mutex> hold(lock_);
    const bool end = !work;
    work_ = end ? std::function<void()>([this] { ending_ = true; }) : std::move(work);
    changed_.notify_all();
    if (!end) changed_.wait(hold, [this] { return !work_; });
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!ending_) {
      changed_.wait(hold, [this] { return static_cast<bool>(work_); });
      work_();
      work_ = nullptr;
      changed_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::function<void()> work_;
  bool ending_ = false;
  std::thread thread_;
};

class Unload : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = teststate::UseFreshStore("unload");
    setenv("PRN_STATE_DIR", directory_.c_str(), 1);
    ASSERT_TRUE(SetModuleDirectory(GModuleArea::kDriver, PRN_BINARY_DIR));
    SpoolerPrinterRecord record{kPrinter, "Quvantis ColourLaser 5500 Series PCL XL", "LPT1:", kModel, {}, "RAW"};
    record.access = kPrinterAccessUse | kPrinterAccessAdminister;
    ASSERT_TRUE(SpoolerAddPrinter(record));
    ASSERT_FALSE(Mapped());
  }
  void TearDown() override {
    SetModuleDirectory(GModuleArea::kDriver, "");
    teststate::CloseStore(directory_);
  }
  template <class F>
  static F Export(void* library, const char* name) {
    auto entry = reinterpret_cast<F>(dlsym(library, name));
    EXPECT_NE(entry, nullptr) << name;
    return entry;
  }

  std::filesystem::path directory_;
  Unloader unloader_;
};

// Every kind of export leaves nothing behind that pins the module to the
// thread that called it.
TEST_F(Unload, AfterEveryKindOfExportTheLibraryLeavesWhileTheCallingThreadLives) {
  void* library = Load();
  ASSERT_NE(library, nullptr) << dlerror();
  HostThread caller;
  caller.Run([&] {
    using Caps = int32_t (*)(PrinterHandle, const char16_t*, uint16_t, void*, const uint8_t*);
    using Convert = int32_t (*)(const char16_t*, const uint8_t*, uint8_t*, int32_t*, uint32_t);
    using Query = int32_t (*)(DevQueryPrintInfo*);
    using Properties = int32_t (*)(void*, PrinterHandle, const char16_t*, uint8_t*, const uint8_t*, uint32_t);
    using PrinterSheet = int32_t (*)(void*, PrinterHandle);
    using PrinterEventFn = int32_t (*)(const char16_t*, int32_t, uint32_t, intptr_t);
    using DocumentEventFn = int32_t (*)(PrinterHandle, uint64_t, uint32_t, uint32_t, void*, uint32_t, void*);
    const PrinterHandle printer = SpoolerOpenPrinter(kPrinter);

    auto caps = Export<Caps>(library, "DrvDeviceCapabilities");
    ASSERT_TRUE(caps);
    EXPECT_EQ(caps(printer, kPrinterW, DeviceCap::kSize, nullptr, nullptr), 220);
    std::vector<char16_t> names(64 * static_cast<size_t>(caps(printer, kPrinterW, DeviceCap::kPaperNames, nullptr, nullptr)));
    EXPECT_GT(caps(printer, kPrinterW, DeviceCap::kPaperNames, names.data(), nullptr), 0);

    auto convert = Export<Convert>(library, "DrvConvertDevMode");
    ASSERT_TRUE(convert);
    std::vector<uint8_t> devmode(1172);
    int32_t needed = static_cast<int32_t>(devmode.size());
    ASSERT_EQ(convert(kPrinterW, nullptr, devmode.data(), &needed, kDriverDefaultDevmode), 1);

    auto query = Export<Query>(library, "DevQueryPrintEx");
    DevQueryPrintInfo info{sizeof(DevQueryPrintInfo), 1, printer, devmode.data(), nullptr, 0, 0};
    EXPECT_EQ(query(&info), 1);

    // The document and device sheets, shown and cancelled by nobody.
    auto properties = Export<Properties>(library, "DrvDocumentProperties");
    std::vector<uint8_t> out(devmode.size());
    properties(nullptr, printer, kPrinterW, out.data(), devmode.data(), 4 | 2 | 8);
    Export<PrinterSheet>(library, "PrinterProperties")(nullptr, printer);

    using Advanced = int32_t (*)(void*, PrinterHandle, const char16_t*, uint8_t*, const uint8_t*);
    Export<Advanced>(library, "DrvAdvancedDocumentProperties")(nullptr, printer, kPrinterW, out.data(), nullptr);

    using Upgrade = int32_t (*)(uint32_t, const DriverUpgradeInfo1*);
    const std::u16string oldDirectory = Utf16(directory_.string());
    const DriverUpgradeInfo1 upgrade{kPrinterW, oldDirectory.c_str()};
    Export<Upgrade>(library, "DrvUpgradePrinter")(1, &upgrade);
    using Register = uint16_t (*)(const char*, uint32_t, const char*, int32_t);
    Export<Register>(library, "QVDrv_RegisterExtension")(kPrinter, 0, "prn_fixture_extension", 0);

    auto printerEvent = Export<PrinterEventFn>(library, "DrvPrinterEvent");
    EXPECT_EQ(printerEvent(kPrinterW, PrinterEvent::kInitialize, 0, 0), 1);

    // A document on an application's device context.
    auto event = Export<DocumentEventFn>(library, "DrvDocumentEvent");
    GRecordingDc dc(4960, 7016, 600);
    auto on = [&](uint16_t id, std::vector<void*> in = {}) {
      return event(printer, dc.Handle(), id, static_cast<uint32_t>(in.size() * sizeof(void*)),
                   in.empty() ? nullptr : in.data(), 0, nullptr);
    };
    void* copy = nullptr;
    std::vector<void*> create{nullptr, nullptr, devmode.data(), nullptr};
    ASSERT_EQ(event(printer, dc.Handle(), DocumentEvent::kCreateDcPre, 4 * sizeof(void*), create.data(),
                    sizeof copy, &copy),
              1);
    on(DocumentEvent::kCreateDcPost, {copy});
    DocInfoW document{sizeof(DocInfoW), u"Report", nullptr, nullptr, 0};
    on(DocumentEvent::kStartDoc, {&document});
    on(DocumentEvent::kStartPage);
    on(DocumentEvent::kEndPage);
    on(DocumentEvent::kEndDocPost);
    on(DocumentEvent::kDeleteDc);
    SpoolerClosePrinter(printer);
  });
  dlclose(library);  // the caller is done with it

  // An idle interval or two later the keep-alive thread gives its reference
  // back, and the host's release of it is the last.
  EXPECT_TRUE(GoneWithin(10));
  EXPECT_GE(unloader_.Released(), 1);
}

// The loading thread ends at once, so the keep-alive thread hands its
// reference back at once and the host unloads the library while that thread
// is still on its way out: it must be out of the library's code before the
// code goes.
TEST_F(Unload, ALibraryHandedBackAtOnceUnloadsCleanlyAgainAndAgain) {
  for (int round = 0; round < 12; ++round) {
    std::thread([&] {
      void* library = Load();
      ASSERT_NE(library, nullptr) << dlerror();
      using Caps = int32_t (*)(PrinterHandle, const char16_t*, uint16_t, void*, const uint8_t*);
      if (auto caps = Export<Caps>(library, "DrvDeviceCapabilities"))
        EXPECT_EQ(caps(kNoPrinter, kPrinterW, DeviceCap::kSize, nullptr, nullptr), 220);
      dlclose(library);
    }).join();
    ASSERT_TRUE(GoneWithin(10)) << round;
  }
}

// The exports by kind, each called once on a printer of the sample model.
using ExportCall = void (*)(void* library, PrinterHandle printer);

template <class F>
F Entry(void* library, const char* name) {
  return reinterpret_cast<F>(dlsym(library, name));
}

void CallCapabilities(void* library, PrinterHandle printer) {
  using Caps = int32_t (*)(PrinterHandle, const char16_t*, uint16_t, void*, const uint8_t*);
  EXPECT_EQ(Entry<Caps>(library, "DrvDeviceCapabilities")(printer, kPrinterW, DeviceCap::kSize, nullptr, nullptr), 220);
}

std::vector<uint8_t> DefaultDevmode(void* library) {
  using Convert = int32_t (*)(const char16_t*, const uint8_t*, uint8_t*, int32_t*, uint32_t);
  std::vector<uint8_t> devmode(1172);
  int32_t needed = static_cast<int32_t>(devmode.size());
  EXPECT_EQ(Entry<Convert>(library, "DrvConvertDevMode")(kPrinterW, nullptr, devmode.data(), &needed,
                                                          kDriverDefaultDevmode),
            1);
  return devmode;
}

void CallConvert(void* library, PrinterHandle) { DefaultDevmode(library); }

void CallQuery(void* library, PrinterHandle printer) {
  using Query = int32_t (*)(DevQueryPrintInfo*);
  const std::vector<uint8_t> devmode = DefaultDevmode(library);
  DevQueryPrintInfo info{sizeof(DevQueryPrintInfo), 1, printer, devmode.data(), nullptr, 0, 0};
  EXPECT_EQ(Entry<Query>(library, "DevQueryPrintEx")(&info), 1);
}

void CallSheet(void* library, PrinterHandle printer) {
  using Properties = int32_t (*)(void*, PrinterHandle, const char16_t*, uint8_t*, const uint8_t*, uint32_t);
  std::vector<uint8_t> out(1172);
  Entry<Properties>(library, "DrvDocumentProperties")(nullptr, printer, kPrinterW, out.data(), nullptr, 2);
}

// A device context made and deleted: the hold is set and cleared.
void CallDocumentEvents(void* library, PrinterHandle printer) {
  using DocumentEventFn = int32_t (*)(PrinterHandle, uint64_t, uint32_t, uint32_t, void*, uint32_t, void*);
  auto event = Entry<DocumentEventFn>(library, "DrvDocumentEvent");
  std::vector<uint8_t> devmode = DefaultDevmode(library);
  GRecordingDc dc(4960, 7016, 600);
  void* copy = nullptr;
  std::vector<void*> create{nullptr, nullptr, devmode.data(), nullptr};
  ASSERT_EQ(event(printer, dc.Handle(), DocumentEvent::kCreateDcPre, 4 * sizeof(void*), create.data(), sizeof copy,
                  &copy),
            1);
  EXPECT_EQ(event(printer, dc.Handle(), DocumentEvent::kDeleteDc, 0, nullptr, 0, nullptr), 0);
}

constexpr std::pair<const char*, ExportCall> kExportKinds[] = {
    {"capabilities", &CallCapabilities}, {"conversion", &CallConvert},  {"print query", &CallQuery},
    {"document sheet", &CallSheet},      {"document events", &CallDocumentEvents},
};

// Keeps the process's threads on one processor while it lives, so that a
// thread ending is readily preempted by the threads its end wakes: the
// keep-alive thread and the host's unloader.
class OneProcessor {
 public:
  OneProcessor() {
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    const int cpu = sched_getcpu();
    CPU_SET(cpu >= 0 && CPU_ISSET(cpu, &saved_) ? cpu : 0, &one);
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~OneProcessor() {
    if (pinned_) sched_setaffinity(0, sizeof saved_, &saved_);
  }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

 private:
  cpu_set_t saved_{};
  bool pinned_ = false;
};

// The pinning comes first, so that the fixture's unloader thread shares it.
class UnloadOnOneProcessor : private OneProcessor, public Unload {};

// The thread that loaded the library calls one export and ends at once, so
// the library's last reference is handed back while that thread is still
// on its way out, on the processor the unloading threads want. Nothing of the
// library may run on it then: its end must not run library code at all.
TEST_F(UnloadOnOneProcessor, AThreadEndingAtOnceAfterAnyExportNeverRunsUnloadedCode) {
  for (int round = 0; round < 4; ++round) {
    for (const auto& [kind, call] : kExportKinds) {
      std::thread([&, call = call] {
        void* library = Load();
        ASSERT_NE(library, nullptr) << dlerror();
        const PrinterHandle printer = SpoolerOpenPrinter(kPrinter);
        call(library, printer);
        SpoolerClosePrinter(printer);
        dlclose(library);
      }).join();
      ASSERT_TRUE(GoneWithin(10)) << kind << ", round " << round;
    }
  }
}

}  // namespace

// Spooled pages read back for replay: a page file may have been damaged on
// disk between the page end that closed it and the document end that replays
// it. The input is the whole content of a page file that a page bundle
// created; the replay the page filters do (walk every command through a
// peripheral, find the page start and page end, write a changed page start
// back) must either work or fail the bundle, never crash, loop or leak.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/osfwin32.h"
#include "filters/spoolingfilter.h"
#include "pipeline/commandcompositeondisk.h"
#include "pipeline/documentcommands.h"
#include "pipeline/nullcommand.h"
#include "platform/classlib/rwfile.h"
#include "settings/state.h"
#include "settings/valueattribute.h"

namespace {

std::string gDirectory;
std::string gPage;

class Counter : public GPeripheral {
 public:
  RWCollectable* newSpecies() const override { return new Counter; }
  RWCollectable* copy() const override { return new Counter(*this); }
  uint16_t GetChangeFlags() override { return 0; }
  uint16_t PageStart(GPageStart&) override { return ++visits, 0; }
  uint16_t PageEnd(GPageEnd&) override { return ++visits, 0; }
  int visits = 0;
};

// A memory file system when there is one: writing the page file and the
// index the replay writes back then costs no disk writes.
std::string BaseDirectory() {
  if (::access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  const char* temp = std::getenv("TMPDIR");
  return temp != nullptr ? temp : "/tmp";
}

std::u16string Setup() {
  gDirectory = BaseDirectory() + "/prn-fuzz-spool-" + std::to_string(getpid());
  std::filesystem::create_directories(gDirectory);
  std::filesystem::permissions(gDirectory, std::filesystem::perms::owner_all);
  gDirectory = std::filesystem::canonical(gDirectory).string();
  ::setenv("TMP", gDirectory.c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(gDirectory, ignored);
  });
  new GOSFactoryWin32;
  // A job's private spool directory, as the filters make one.
  std::string directory = gDirectory + "/prnspool-fuzz";
  std::filesystem::create_directories(directory);
  std::filesystem::permissions(directory, std::filesystem::perms::owner_all);
  gPage = directory + "/1.rpg";
  return std::u16string(gPage.begin(), gPage.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static GCountedRef page = [] {
    auto* made = new GCommandCompositeOnDisk(Setup(), 1, 0);
    GCountedRef hold(made);
    auto* group = new GState(256);
    group->Add(new GValueAttribute(2, 257));
    made->Store(new GPageStart(group, 0));
    made->Store(new GNullCommand(0));
    made->Store(new GPageEnd(0));
    made->Close();
    return hold;
  }();
  auto* bundle = page.As<GCommandCompositeOnDisk>();
  {
    RWFile file(gPage, RWFile::Mode::kTruncate);
    file.Write(data, size);
  }
  Counter counter;
  GCommandCursor* cursor = bundle->CreateCommandCursor();
  for (int i = 0; cursor != nullptr && i < 256 && cursor->Advance(); ++i)
    if (GCommand* command = cursor->Current()) (void)command->Execute(counter);
  delete cursor;
  GCountedRef start = pagespool::Peek(bundle, GPageStart::kClassId);
  GCountedRef end = pagespool::Peek(bundle, GPageEnd::kClassId);
  if (auto* command = start.As<GCommand>()) bundle->ReplaceStoredByClassId(GPageStart::kClassId, command);
  (void)end;
  (void)bundle->GetError();
  bundle->Close();
  return 0;
}

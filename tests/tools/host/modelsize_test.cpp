// A printer model file is read whole into memory, so its size is bounded:
// a file past the bound is refused when the printer is installed, with an
// error that says why, and when a printer's model grew past it afterwards
// the graphics library refuses to enable a device for it. Bytes after the
// model's end below the bound change nothing. Only a regular file is read as
// a model: a FIFO named as one is refused without waiting for a writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "settings/drvrsrvr.h"
#include "tests/fixtures/statestore.h"
#include "tools/driverhost.h"

namespace modelsize_test {

namespace {

namespace dh = driverhost;
namespace fs = std::filesystem;

const std::string kModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser.model";
constexpr char kPrinter[] = "Model Size";
constexpr char kDriver[] = "Quvantis ColourLaser 5500 Series PCL XL";

class ModelSizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kModel)) << kModel;
    directory_ = teststate::UseFreshStore("modelsize");
    setenv("PRN_STATE_DIR", directory_.c_str(), 1);
    new dh::HostFactory;
    CreateDriverServer();
    model_ = (directory_ / "grown.model").string();
    fs::copy_file(kModel, model_, fs::copy_options::overwrite_existing);
  }
  void TearDown() override {
    library_.Unload();
    DeleteDriverServer();
    DeleteOSFactory();
    teststate::CloseStore(directory_);
  }

  // The copy of the sample model grown to `size` bytes (the tail reads as
  // zeros and takes no disk).
  void GrowTo(uintmax_t size) { fs::resize_file(model_, size); }
  bool Install(std::string* error) { return dh::InstallPrinter({kPrinter, kDriver, "USB001", model_, {}, "RAW"}, error); }

  fs::path directory_;
  std::string model_;
  dh::DriverLibrary library_;
};

TEST_F(ModelSizeTest, AModelPastTheBoundIsRefusedAtInstallWithAClearError) {
  const uintmax_t stock = fs::file_size(kModel);
  ASSERT_LT(stock * 100, GDriverServer::kMaxModelFileBytes);  // the bound leaves room
  struct Case {
    uintmax_t size;
    bool accepted;
  };
  for (const Case& c : {Case{stock + 4096, true}, Case{GDriverServer::kMaxModelFileBytes, true},
                        Case{GDriverServer::kMaxModelFileBytes + 1, false}, Case{uintmax_t{300} << 20, false}}) {
    GrowTo(c.size);
    std::string error;
    EXPECT_EQ(Install(&error), c.accepted) << c.size;
    if (!c.accepted) {
      EXPECT_EQ(error, "the printer model " + model_ + " is larger than 4 MB, the most a model file may hold")
          << c.size;
    }
  }
}

TEST_F(ModelSizeTest, AModelThatGrewPastTheBoundIsRefusedAtLoad) {
  std::string error;
  ASSERT_TRUE(Install(&error)) << error;
  ASSERT_TRUE(library_.Load(PRN_BINARY_DIR, "prngfx", &error)) << error;
  const std::vector<uint8_t> devmode = dh::MakeDevmode(kPrinter, {});
  ASSERT_FALSE(devmode.empty());
  {
    dh::PrinterSession session(library_);
    EXPECT_TRUE(session.Open(kPrinter, devmode));
  }
  library_.Unload();
  GrowTo(GDriverServer::kMaxModelFileBytes + 1);
  ASSERT_TRUE(library_.Load(PRN_BINARY_DIR, "prngfx", &error)) << error;
  dh::PrinterSession session(library_);
  EXPECT_FALSE(session.Open(kPrinter, devmode));
}

// A FIFO with no writer in the model's place, at install and when a
// printer's model was replaced by one afterwards. A watchdog stands in as the
// writer should a read be waiting on the FIFO (that releases it, and is the
// failure seen). It waits a while first: a check that opens the FIFO without
// waiting holds it for an instant, which a busy machine can stretch, and is
// no wait.
class FifoWatchdog {
 public:
  explicit FifoWatchdog(std::string path) : path_(std::move(path)), thread_([this] { Watch(); }) {}
  ~FifoWatchdog() {
    done_ = true;
    thread_.join();
  }
  bool SawAReader() const { return sawReader_; }

 private:
  void Watch() {
    constexpr int kGraceTicks = 80;  // 2 s of 25 ms
    for (int i = 0; i < kGraceTicks + 200 && !done_; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      if (i < kGraceTicks) continue;
      // Opening for writing without waiting succeeds only while a reader has it open.
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        sawReader_ = true;
        ::close(fd);
        return;
      }
    }
  }
  std::string path_;
  std::atomic<bool> done_{false};
  std::atomic<bool> sawReader_{false};
  std::thread thread_;
};

TEST_F(ModelSizeTest, AFifoIsNeverReadAsAModel) {
  const std::string fifo = (directory_ / "fifo.model").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  {
    FifoWatchdog watchdog(fifo);
    std::string error;
    EXPECT_FALSE(dh::InstallPrinter({kPrinter, kDriver, "USB001", fifo, {}, "RAW"}, &error));
    EXPECT_EQ(error, "cannot load the printer model " + fifo);
    EXPECT_FALSE(watchdog.SawAReader()) << "the install waited on the FIFO";
  }
  // A printer installed with a regular model, then the model made a FIFO.
  std::string error;
  ASSERT_TRUE(Install(&error)) << error;
  ASSERT_TRUE(library_.Load(PRN_BINARY_DIR, "prngfx", &error)) << error;
  const std::vector<uint8_t> devmode = dh::MakeDevmode(kPrinter, {});
  ASSERT_FALSE(devmode.empty());
  library_.Unload();
  ASSERT_EQ(::unlink(model_.c_str()), 0);
  ASSERT_EQ(::mkfifo(model_.c_str(), 0600), 0);
  ASSERT_TRUE(library_.Load(PRN_BINARY_DIR, "prngfx", &error)) << error;
  FifoWatchdog watchdog(model_);
  {
    dh::PrinterSession session(library_);
    EXPECT_FALSE(session.Open(kPrinter, devmode));
  }
  EXPECT_FALSE(watchdog.SawAReader()) << "the device's enable waited on the FIFO";
}

}  // namespace

}  // namespace modelsize_test

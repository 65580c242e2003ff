/*
 * Checks the output port's state machine and the two ports built on it, one writing to a file and
 * one to memory. Open, StartJob, Write, EndJob, Close and Abort move a port between its states,
 * and a call in a wrong state answers 1, while a port that cannot take the bytes answers
 * kNoUsablePort. The state tests run tables of steps against a port that only records; the file
 * and memory tests get most of their ports from providers.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/fileport.h"
#include "pipeline/memoryport.h"
#include "pipeline/outputport.h"

namespace {

// The base state machine with a raw write that only records.
class PlainPort : public GOutputPort {
 public:
  PlainPort() : GOutputPort("plain") {}
  // An override has to report its bytes through CountBytes itself, since BytesWritten depends on
  // it. The explicit length keeps zero bytes in the recorded text.
  uint16_t RawWrite(const void* bytes, uint32_t length, uint32_t extra) override {
    written.append(static_cast<const char*>(bytes), length);
    extras.push_back(extra);
    CountBytes(length);
    return 0;
  }
  bool IsValid() override { return true; }
  std::string written;
  std::vector<uint32_t> extras;
};

enum class Op { kOpen, kStartJob, kEndJob, kClose, kAbort, kWrite };

// One call with the code it must answer and the state the port must be in afterwards.
struct Step {
  Op op;
  uint16_t code;
  int32_t state;
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

uint16_t Apply(GOutputPort& port, Op op) {
  switch (op) {
    case Op::kOpen:
      return port.Open(u"doc");
    case Op::kStartJob:
      return port.StartJob();
    case Op::kEndJob:
      return port.EndJob();
    case Op::kClose:
      return port.Close();
    case Op::kAbort:
      return port.Abort();
    case Op::kWrite:
      return port.Write("xy", 9);
  }
  // No step expects 0xFFFF, so an operation missing from the switch would fail its check.
  return 0xFFFF;
}

TEST(OutputPort, MovesThroughItsStatesAndRefusesWrongOnesWith1) {
  using S = GOutputPort::State;
  // Asking for what is already so is treated unevenly: a second StartJob, or an EndJob without a
  // job, answers 0 and leaves the state alone, but a second Open answers 1. Write moves an open
  // port into a job by itself, so an explicit StartJob is optional. After Abort the port can
  // neither be closed nor opened again.
  const std::vector<Sequence> sequences = {
      {"open twice", {{Op::kOpen, 0, S::kOpen}, {Op::kOpen, 1, S::kOpen}}},
      {"job on a closed port", {{Op::kStartJob, 1, S::kClosed}, {Op::kEndJob, 1, S::kClosed}}},
      {"job twice", {{Op::kOpen, 0, S::kOpen}, {Op::kStartJob, 0, S::kInJob}, {Op::kStartJob, 0, S::kInJob}}},
      {"end job on an open port", {{Op::kOpen, 0, S::kOpen}, {Op::kEndJob, 0, S::kOpen}}},
      {"close ends the job", {{Op::kOpen, 0, S::kOpen}, {Op::kStartJob, 0, S::kInJob}, {Op::kClose, 0, S::kClosed}}},
      {"close a closed port", {{Op::kClose, 1, S::kClosed}}},
      {"reopen after close", {{Op::kOpen, 0, S::kOpen}, {Op::kClose, 0, S::kClosed}, {Op::kOpen, 0, S::kOpen}}},
      {"write on a closed port", {{Op::kWrite, 1, S::kClosed}}},
      {"write starts the job", {{Op::kOpen, 0, S::kOpen}, {Op::kWrite, 0, S::kInJob}, {Op::kEndJob, 0, S::kOpen}}},
      {"abort in job", {{Op::kOpen, 0, S::kOpen}, {Op::kWrite, 0, S::kInJob}, {Op::kAbort, 0, S::kAborted}}},
      {"abort is for good",
       {{Op::kAbort, 0, S::kAborted}, {Op::kOpen, 1, S::kAborted}, {Op::kWrite, 1, S::kAborted},
        {Op::kClose, 1, S::kAborted}}},
  };
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE(sequence.name);
    // Every sequence starts from a new, closed port, as an aborted one could not be used again.
    PlainPort port;
    for (size_t i = 0; i < sequence.steps.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(Apply(port, sequence.steps[i].op), sequence.steps[i].code);
      EXPECT_EQ(port.GetState(), sequence.steps[i].state);
      // Down in every state but open and in job.
      EXPECT_EQ(port.IsDown(), port.IsOpen() ? 0 : 1);
    }
  }
}

TEST(OutputPort, WritePassesTheBytesAndTheExtraWord) {
  PlainPort port;
  port.Open(u"doc");
  EXPECT_EQ(port.Write("hello", 42), 0);
  EXPECT_EQ(port.written, "hello");
  EXPECT_EQ(port.extras, std::vector<uint32_t>{42});
  EXPECT_EQ(port.BytesWritten(), 5u);
  EXPECT_EQ(port.GetName(), "plain");
}

TEST(OutputPort, CloseAnswersTheCodeOfAFailedEndJob) {
  // Stands in for a job that cannot be ended: the override answers 9 and leaves the state
  // untouched.
  struct StuckPort : PlainPort {
    uint16_t EndJob() override { return 9; }
  } port;
  port.Open(u"doc");
  port.StartJob();
  // Close calls the virtual EndJob first and gives up on a nonzero code, so the port is still in
  // its job and not closed.
  EXPECT_EQ(port.Close(), 9);
  EXPECT_EQ(port.GetState(), GOutputPort::kInJob);
}

class FilePortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("PRN_TEST_TMP");
    dir_ = std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / "printer_fileport";
    // Creates missing parent folders too and accepts a folder that already exists, so repeated
    // runs work.
    std::filesystem::create_directories(dir_);
  }
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path dir_;
};

TEST_F(FilePortTest, AProviderInTheRegistryMakesPortsThatWriteTheFile) {
  std::filesystem::path path = dir_ / "job.prn";
  GFilePortProvider provider(path.string());
  GProviderRegistration registration(provider, kFilePortProviderName);
  ASSERT_TRUE(registration.IsRegistered());
  std::unique_ptr<GOutputPort> port(GetProviderRegistry().CreatePort(nullptr, u"FILE:", 0));
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(port->IsValid());
  EXPECT_EQ(port->GetName(), "FILE:");
  // The port is valid but not yet open, so this is refused with the state code 1, and "early" must
  // not turn up in the file.
  EXPECT_EQ(port->Write("early", 0), 1);
  EXPECT_EQ(port->Open(u"doc"), 0);
  // The zero byte in the middle makes the array unfit for use as a C string; its size has to be
  // passed along, and the expected text is built the same way.
  const char kBytes[] = {'\x1B', '%', '-', '\0', 'X'};
  EXPECT_EQ(port->RawWrite(kBytes, sizeof kBytes, 0), 0);
  EXPECT_EQ(port->Write("tail", 0), 0);
  EXPECT_EQ(port->Close(), 0);
  // Raw and ordinary writes are counted together: 5 + 4 = 9.
  EXPECT_EQ(port->BytesWritten(), 9u);
  // The file is read after Close, when the written bytes have left the port.
  EXPECT_EQ(Read(path), std::string(kBytes, sizeof kBytes) + "tail");
}

TEST_F(FilePortTest, AFileThatCannotBeMadeGivesAnInvalidPort) {
  // SetUp does not create the "missing" folder, so the file cannot be created inside it.
  GFilePortProvider provider((dir_ / "missing" / "job.prn").string());
  std::unique_ptr<GOutputPort> port(provider.CreatePort(nullptr, kFilePortProviderName, 0, u"FILE:"));
  ASSERT_NE(port, nullptr);
  EXPECT_FALSE(port->IsValid());
  port->Open(u"doc");
  // Open has put the port into the right state, so the answer is the code for an unusable port
  // rather than the 1 for a wrong state.
  EXPECT_EQ(port->Write("x", 0), kNoUsablePort);
  // A provider without a path still returns a port object; callers have to ask IsValid and not
  // just test for null.
  GFilePortProvider unnamed;
  std::unique_ptr<GOutputPort> none(unnamed.CreatePort(nullptr, kFilePortProviderName, 0, u"FILE:"));
  EXPECT_FALSE(none->IsValid());
}

TEST(MemoryPort, KeepsBytesBeyondThePortAndRefusesWritesPastItsCapacity) {
  GMemoryPortProvider provider;
  provider.Record().capacity = 6;
  {
    std::unique_ptr<GOutputPort> port(provider.CreatePort(nullptr, kMemoryPortProviderName, 0, u"LPT1:"));
    EXPECT_TRUE(port->IsValid());
    EXPECT_EQ(port->GetName(), "LPT1:");
    port->Open(u"doc");
    EXPECT_EQ(port->Write("abcd", 0), 0);
    // Nothing of a refused write is kept.
    EXPECT_EQ(port->Write("efg", 0), kNoUsablePort);
    // "abcd" fills 4 of the 6 bytes, "efg" would make 7 and is refused whole, and "ef" then fits
    // exactly. A refusal does not block later writes.
    EXPECT_EQ(port->Write("ef", 0), 0);
    EXPECT_EQ(provider.Record().portsLive, 1u);
  }
  EXPECT_EQ(provider.Record().Text(), "abcdef");
  // The refused write is logged with its 3 bytes all the same. Destroying a port that is still in
  // its job adds "Delete" but neither "EndJob" nor "Close".
  EXPECT_EQ(provider.Record().events, (std::vector<std::string>{"Open doc", "StartJob", "Write 4", "Write 3",
                                                                 "Write 2", "Delete"}));
  EXPECT_EQ(provider.Record().portsLive, 0u);
  EXPECT_EQ(provider.Record().portsMade, 1u);
}

TEST(MemoryPort, APortWithoutARecordIsNotValid) {
  // With no record there is nowhere to put bytes, so the port counts as invalid, and a write fails
  // with the unusable-port code even after Open.
  GMemoryOutputPort port(nullptr, "none");
  EXPECT_FALSE(port.IsValid());
  port.Open(u"doc");
  EXPECT_EQ(port.Write("x", 0), kNoUsablePort);
}

}  // namespace

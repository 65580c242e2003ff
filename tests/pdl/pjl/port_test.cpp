// Which port the writer writes to, which it closes, and what a hostile job
// name does to the PJL.
#include <algorithm>

#include "tests/pdl/pjl/pjlfixture.h"

namespace pjltest {
namespace port_test {
namespace {

// Ports that count how many of them are alive; IsValid as configured.
class CountedPort : public GMemoryOutputPort {
 public:
  // The port adds itself to the shared count and takes itself off in the destructor, so a live of
  // 0 after a job means that each port the provider made has been deleted.
  CountedPort(std::shared_ptr<GMemoryPortRecord> record, bool valid)
      : GMemoryOutputPort(std::move(record), "counted"), valid_(valid) {
    ++live;
  }
  ~CountedPort() override { --live; }
  bool IsValid() override { return valid_; }
  // Shared by all tests here and reset by none: a port leaked in one test makes the checks for 0
  // in later tests of the same run fail too.
  static inline int live = 0;

 private:
  bool valid_;
};

class CountedProvider : public GProvider {
 public:
  RWCollectable* newSpecies() const override { return nullptr; }
  RWCollectable* copy() const override { return nullptr; }
  uint32_t GetCapabilities() const override { return kSpoolProviderCapabilities; }
  // Each call makes a new port and hands the raw pointer to the caller, which has to delete it.
  // The ports share one record, so events and bytes of successive jobs add up there. A false
  // makesPort stands for a provider that has no port to give.
  GOutputPort* CreatePort(GDevice*, const std::string&, uint32_t, const std::u16string&) override {
    if (!makesPort) return nullptr;
    return new CountedPort(record, valid);
  }
  std::shared_ptr<GMemoryPortRecord> record = std::make_shared<GMemoryPortRecord>();
  bool makesPort = true;
  // Read when a port is made, so a change reaches only the ports made afterwards.
  bool valid = true;
};

// The settings group is empty, so the header shows the writer's defaults. The caller takes over
// the raw pointer and should put it into a counted holder at once, as Send does.
GDocumentStart* PlainStart(const std::u16string& name = u"Report") {
  return new GDocumentStart(name, "", u"LPT1:", nullptr, new GState(246), 0);
}

int Count(const std::vector<std::string>& events, const std::string& event) {
  return static_cast<int>(std::count(events.begin(), events.end(), event));
}

// A result that is not an error command, null included, gives 0, so 0 reads as "no error
// reported".
int16_t ErrorOf(GCommand* result) {
  auto* error = dynamic_cast<GErrorCommand*>(result);
  return error != nullptr ? error->GetCode() : 0;
}

class Ports : public ::testing::Test {
 protected:
  void SetUp() override {
    Factory();
    Factory().clock = true;
    Factory().timeBias = 0;
    // The writer runs without a printer around it, so it has to find, open and close a port by
    // itself.
    writer_.Assign(new GPJL("pjl", nullptr, nullptr, GPrinter::kWrapperId));
  }
  GPJL& Writer() { return *writer_.As<GPJL>(); }
  // out_ keeps the command alive during ProcessHeld and holds the result afterwards. The returned
  // pointer is borrowed from out_ and is sure to be valid only until the next Send.
  GCommand* Send(GCommand* command) {
    out_ = command;
    Writer().ProcessHeld(out_);
    return static_cast<GCommand*>(out_.Get());
  }

  GCountedPtr writer_;
  GCountedRef out_;
};

TEST_F(Ports, APortTheWriterMadeIsItsOwnForThatJobOnly) {
  CountedProvider provider;
  GProviderRegistration registration(provider, "Counted");
  // Held by the test as well, because its port is looked at after Send and out_ lets go of it at
  // the next one.
  GCountedRef start(PlainStart());
  EXPECT_EQ(ErrorOf(Send(start.As<GCommand>())), 0);
  EXPECT_TRUE(Writer().OwnsPort());
  // The writer enters the port it made into the start command, so whoever handles the command next
  // sees the same port.
  EXPECT_EQ(start.As<GDocumentStart>()->GetPort(), Writer().GetPort());
  EXPECT_EQ(provider.record->events.front(), "Open Report");
  EXPECT_EQ(ErrorOf(Send(new GDocumentEnd())), 0);
  EXPECT_EQ(provider.record->Text(), Opening() + "@PJL SET RESOLUTION=600\r\n@PJL ENTER LANGUAGE=PCLXL\r\n" +
                                         Closing());
  EXPECT_EQ(Count(provider.record->events, "Close"), 1);
  // Delete as the last event shows that the port was closed first and destroyed afterwards.
  EXPECT_EQ(provider.record->events.back(), "Delete");
  EXPECT_EQ(CountedPort::live, 0);
  EXPECT_FALSE(Writer().OwnsPort());
  EXPECT_EQ(Writer().GetPort(), nullptr);

  // The next job brings its own port: the writer writes to it and leaves
  // ending and closing it to whoever opened it, through the trailer and an
  // abort alike.
  auto theirs = std::make_shared<GMemoryPortRecord>();
  GMemoryOutputPort port(theirs, "theirs");
  ASSERT_EQ(port.Open(u"Next"), 0);
  GCountedRef next(PlainStart(u"Next"));
  // Must come before Send: a start that already has a port keeps the writer from making one,
  // although the provider is still registered.
  next.As<GDocumentStart>()->SetPort(&port);
  EXPECT_EQ(ErrorOf(Send(next.As<GCommand>())), 0);
  EXPECT_FALSE(Writer().OwnsPort());
  EXPECT_EQ(ErrorOf(Send(new GDocumentEnd())), 0);
  EXPECT_TRUE(port.IsOpen());
  GCountedRef third(PlainStart(u"Third"));
  third.As<GDocumentStart>()->SetPort(&port);
  EXPECT_EQ(ErrorOf(Send(third.As<GCommand>())), 0);
  EXPECT_EQ(ErrorOf(Send(new GJobAbort())), 0);
  EXPECT_TRUE(port.IsOpen());
  // Summed over both jobs, the one that ended and the one that was aborted, since both wrote into
  // this record.
  EXPECT_EQ(Count(theirs->events, "Close") + Count(theirs->events, "Abort"), 0);
  EXPECT_EQ(Writer().GetPort(), nullptr);
}

TEST_F(Ports, AnOwnedPortIsAbortedAtJobAbortAndDeleted) {
  CountedProvider provider;
  GProviderRegistration registration(provider, "Counted");
  EXPECT_EQ(ErrorOf(Send(PlainStart())), 0);
  // The header is at the port once the start has been sent. An unchanged size after the abort
  // shows that no trailer follows.
  size_t header = provider.record->bytes.size();
  EXPECT_EQ(ErrorOf(Send(new GJobAbort())), 0);
  EXPECT_EQ(provider.record->bytes.size(), header);
  EXPECT_EQ(Count(provider.record->events, "Abort"), 1);
  EXPECT_EQ(CountedPort::live, 0);
  EXPECT_FALSE(Writer().OwnsPort());
}

TEST_F(Ports, AnUnusablePortFailsWith601AndIsNotKept) {
  CountedProvider provider;
  // Here a port is made but reports itself unusable: it has to be deleted again before anything is
  // written.
  provider.valid = false;
  GProviderRegistration registration(provider, "Counted");
  EXPECT_EQ(ErrorOf(Send(PlainStart())), 601);
  EXPECT_EQ(CountedPort::live, 0);
  EXPECT_TRUE(provider.record->bytes.empty());
  // With no port at all the start fails with the same 601, so callers need not tell the two cases
  // apart.
  provider.makesPort = false;
  EXPECT_EQ(ErrorOf(Send(PlainStart())), 601);
  EXPECT_EQ(Writer().GetPort(), nullptr);
}

TEST_F(Ports, AFailedHeaderWriteIsTheDocumentStartsError) {
  CountedProvider provider;
  // The port is valid and opens, but the header is longer than 10 bytes, so this 601 comes from
  // the write and not from the port's creation.
  provider.record->capacity = 10;
  GProviderRegistration registration(provider, "Counted");
  EXPECT_EQ(ErrorOf(Send(PlainStart())), 601);
  EXPECT_FALSE(Writer().InDocument());
}

// A class of its own gives these tests their own suite name in GoogleTest, while everything they
// use comes from Chain.
class PrinterPorts : public Chain {};

TEST_F(PrinterPorts, UnderThePrinterThePortIsClosedOnceByThePrinter) {
  // The second turn uses the same printer and writer, so state left over from the first job would
  // show up in its bytes or events.
  for (int job = 0; job < 2; ++job) {
    std::string all = Job(PlainStart());
    EXPECT_EQ(all, Opening() + "@PJL SET RESOLUTION=600\r\n@PJL ENTER LANGUAGE=PCLXL\r\n<xl></xl>" + Closing());
    EXPECT_EQ(Count(Port().events, "Close"), 1);
    EXPECT_EQ(Port().events.back(), "Delete");
    EXPECT_FALSE(Writer().OwnsPort());
  }
  // An aborted job: the printer aborts its port, the writer writes nothing.
  Port().Clear();
  EXPECT_EQ(ErrorCode(Send(PlainStart())), 0);
  EXPECT_EQ(ErrorCode(Send(new GJobAbort())), 0);
  EXPECT_EQ(Count(Port().events, "Abort"), 1);
  EXPECT_EQ(Port().Text().find("EOJ"), std::string::npos);
}

TEST_F(PrinterPorts, AnInstalledCopyOfTheWriterFramesTheJob) {
  GCountedPtr model(new GPJL("pjl", nullptr, nullptr, 0));
  auto* own = new GConfiguration(198);
  own->Insert(Value(1, 1006));
  model.As<GPJL>()->SetConfiguration(own);
  EXPECT_EQ(Printer().InstallWrapper(*model.As<GPJL>()), 0);
  // The printer holds another object than the model. The model was made with id 0, while the
  // installed one carries the wrapper id.
  ASSERT_NE(Printer().GetWrapper(), model.Get());
  EXPECT_EQ(Printer().GetWrapper()->isA(), GPJL::kClassId);
  EXPECT_EQ(Printer().GetWrapper()->GetId(), GPrinter::kWrapperId);
  // The media the writer was shown are emptied by the next header.
  GCountedPtr media(Media(9));
  Writer().SetMedia(*media.As<GMedia>());
  // Shows that SetMedia filled the state, without which the check for null after the job would
  // prove nothing.
  EXPECT_NE(Writer().GetMediaState()->FindById(259), nullptr);
  std::string all = Job(PlainStart());
  EXPECT_EQ(all, Opening() + "@PJL SET RESOLUTION=600\r\n@PJL ENTER LANGUAGE=PCLXL\r\n<xl></xl>" + kExit +
                     "@PJL EOJ NAME=\"Report\"\r\n");
  EXPECT_EQ(Writer().GetMediaState()->FindById(259), nullptr);
  EXPECT_EQ(Writer().GetJobName(), "Report");
}

// Every line of a PJL header: starts with "@PJL", holds an even number of
// double quotes and no control byte; the universal exits stand only in
// front of the first line and at the very end.
void ExpectWellFormed(const std::string& pjl) {
  std::string text = pjl;
  size_t exits = 0;
  // Exits are counted and taken out first, because their escape byte lies below 0x20 and would
  // fail the line checks.
  for (size_t at = text.find(kExit); at != std::string::npos; at = text.find(kExit)) {
    text.erase(at, std::string(kExit).size());
    ++exits;
  }
  EXPECT_LE(exits, 3u);
  // For a shorter text size() - 2 would wrap round. ASSERT leaves only this function, and the
  // calling test goes on.
  ASSERT_GE(text.size(), 2u);
  ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find("\r\n", begin);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(begin, end - begin);
    SCOPED_TRACE(line);
    EXPECT_EQ(line.rfind("@PJL ", 0), 0u);
    EXPECT_EQ(std::count(line.begin(), line.end(), '"') % 2, 0);
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and would
    // fail.
    for (char c : line) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    // Such text may stay inside a quoted value. It does harm only at the start of a line, where a
    // printer would run it.
    for (const char* injected : {"@PJL SET JOBOFFSET", "@PJL SET X=", "@PJL SET Y=", "@PJL SET Z=", "@PJL SET W=",
                                 "@PJL ECHO"}) {
      EXPECT_NE(line.rfind(injected, 0), 0u) << "an injected command";
    }
    begin = end + 2;
  }
}

TEST_F(PrinterPorts, HostileNamesGiveWellFormedPjl) {
  std::u16string name = u"Q4 \"final\"\r\n@PJL SET JOBOFFSET=ON\u0001\U0001F600";
  name += std::u16string(300, u'x');
  auto* group = new GState(246);
  group->Add(Text("ann\"\r\n@PJL RDYMSG DISPLAY=\"owned", 975));
  group->Add(Text("pc\x07\"\r\n", 1000));
  group->Add(Text("CORP\r\n@PJL SET X=1", 999));
  group->Add(Text("9\"\n", 1131));
  group->Add(Text("OS \"x\"\r\n", 1007));
  group->Add(Text("App\r\n@PJL ECHO", 1008));
  group->Add(Text("Hi\r\n@PJL SET Y=2", 800));
  group->Add(Value(1, 287));
  group->Add(Value(0, 1034));
  group->Add(Value(1, 1027));
  group->Add(Text("Job\"\r\n@PJL SET Z=3", 282));
  group->Add(Value(0, 1035));
  auto* start = new GDocumentStart(name, "text\r\n\"@PJL SET W=4", u"LPT1:", nullptr, group, 0);
  std::string all = Job(start);
  size_t generator = all.find("<xl></xl>");
  ASSERT_NE(generator, std::string::npos);
  std::string header = all.substr(0, generator);
  std::string trailer = all.substr(generator + 9);
  ExpectWellFormed(header);
  ExpectWellFormed(trailer);
  // Cut to the 80 bytes printers take: 33 bytes, then 47 of the 300 x's.
  std::string jobName = "Q4 final@PJL SET JOBOFFSET=ON\xf0\x9f\x98\x80" + std::string(47, 'x');
  EXPECT_EQ(header.find(std::string(kExit) + "@PJL JOB NAME=\"" + jobName + "\"\r\n"), 0u);
  EXPECT_EQ(trailer, Closing(jobName));
  EXPECT_NE(header.find("@PJL COMMENT \"Username: ann@PJL RDYMSG DISPLAY=owned\"\r\n"), std::string::npos);
  EXPECT_NE(header.find("@PJL RDYMSG DISPLAY = \"Hi@PJL SET Y=2\"\r\n"), std::string::npos);
  // The user name is cut to 13 bytes here, while the comment line checked above carries it whole.
  EXPECT_NE(header.find("@PJL SET USERNAME=\"ann@PJL RDYMS\"\r\n"), std::string::npos);
  EXPECT_NE(header.find("@PJL SET JOBNAME=\"text@PJL SET W=4\"\r\n"), std::string::npos);
}

}  // namespace
}  // namespace port_test
}  // namespace pjltest

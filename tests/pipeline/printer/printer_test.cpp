/*
 * Runs whole documents through a GPrinter holding a fake wrapper and a fake generator, and checks
 * who is called when, what reaches the port and who owns it. A command goes in through Send and
 * comes back either as itself or replaced by an error command that names the command that failed.
 * The printer gets a port at document start, shares it with both children, and closes and deletes
 * it at document end or abort, unless the document brought its own. Later tests cover shared
 * settings, replacing the children, and storing.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/configuration.h"
#include "pdl/pclxl/kestrin.h"
#include "pdl/pclxl/pjl.h"
#include "pipeline/memoryport.h"
#include "pipeline/printer.h"
#include "settings/state.h"
#include "settings/stringattribute.h"
#include "tests/pipeline/printer/printerfakes.h"
#include "tests/pipeline/recorder.h"
#include "tests/settings/goldenbytes.h"

namespace {

using printerfakes::FakeGenerator;
using printerfakes::FakeWrapper;
using printerfakes::Log;
using printerfakes::RefusingProvider;

// The bytes are static, so a pointer to them stays good after this function returns.
GCommand* NewPassThrough() {
  static const char kData[] = "ab";
  return new GPassThroughCommand(kData, 2, FakeGenerator::kClassId, 0);
}

// A printer with the fake wrapper (106) and the fake generator (101); ports
// come from whatever provider a test registers.
class PrinterChain : public ::testing::Test {
 protected:
  // The wrapper and generator pointers are plain observers. The printer holds the objects, so a
  // test that replaces a child must keep its own reference if it wants to go on using the old one.
  void SetUp() override {
    printer_.Assign(new GPrinter(76));
    wrapper_ = new FakeWrapper(&log_);
    generator_ = new FakeGenerator(&log_);
    Printer().Insert(wrapper_);
    Printer().Insert(generator_);
  }

  GPrinter& Printer() { return *printer_.As<GPrinter>(); }
  GMemoryPortRecord& Port() { return memory_.Record(); }

  // Runs a command through the printer as the chain does; answers the result.
  GCommand* Send(GCommand* command) {
    // The held reference keeps the command alive during the run, and the chain may put an error
    // command in its place. The returned pointer is good until the next Send overwrites out_.
    out_ = command;
    Printer().ProcessHeld(out_);
    return static_cast<GCommand*>(out_.Get());
  }
  // Anything that is not an error command counts as success and gives 0.
  int16_t ErrorCode(GCommand* result) {
    auto* error = dynamic_cast<GErrorCommand*>(result);
    return error != nullptr ? error->GetCode() : 0;
  }
  GDocumentStart* NewStart() { return new GDocumentStart(u"Report", u"LPT1:", nullptr, 0); }
  // Sends one complete page that must succeed; it yields the 15 bytes "<page>ab</page>".
  void Page() {
    EXPECT_EQ(ErrorCode(Send(new GPageStart())), 0);
    EXPECT_EQ(ErrorCode(Send(NewPassThrough())), 0);
    EXPECT_EQ(ErrorCode(Send(new GPageEnd())), 0);
  }

  // Members are destroyed in reverse order, so the last command and the printer with its children
  // go before the record and the log they write to.
  Log log_;
  GMemoryPortProvider memory_;
  GCountedPtr printer_;
  FakeWrapper* wrapper_ = nullptr;
  FakeGenerator* generator_ = nullptr;
  GCountedRef out_;
};

TEST_F(PrinterChain, RunsPortWrapperAndGeneratorInTheirOrder) {
  GProviderRegistration registration(memory_, kMemoryPortProviderName);
  // The test holds its own reference in order to look at the command after the run. Getting the
  // same object back means that no error took its place.
  GCountedRef start(NewStart());
  EXPECT_EQ(Send(start.As<GCommand>()), start.Get());
  // Opened by the printer before the wrapper wrote its header.
  EXPECT_EQ(Port().events, (std::vector<std::string>{"Open Report", "StartJob", "Write 4"}));
  EXPECT_NE(Printer().GetPort(), nullptr);
  EXPECT_EQ(generator_->GetPort(), Printer().GetPort());
  EXPECT_EQ(wrapper_->GetPort(), Printer().GetPort());
  // The port that the printer opened was only lent to the command and has been taken out again.
  EXPECT_EQ(start.As<GDocumentStart>()->GetPort(), nullptr);
  Page();
  Page();
  EXPECT_EQ(ErrorCode(Send(new GDocumentEnd())), 0);

  // The wrapper goes first at the start and last at the end, so its header and trailer enclose
  // what the generator writes. At document end the generator must therefore have emptied its
  // buffer before the wrapper writes.
  EXPECT_EQ(log_, (Log{"pjl.DocumentStart", "gen.Process 705", "gen.DocumentStart",
                       // Page starts and graphics reach the generator's visits directly.
                       "gen.PageStart", "gen.PassThrough", "gen.Process 710", "gen.PageEnd", "pjl.Passed 710",
                       "gen.PageStart", "gen.PassThrough", "gen.Process 710", "gen.PageEnd", "pjl.Passed 710",
                       "gen.Process 706", "gen.DocumentEnd", "pjl.DocumentEnd"}));
  EXPECT_EQ(Port().Text(), "HEAD<doc><page>ab</page><page>ab</page></doc>TRAIL");
  // The sizes show where the generator's buffer is emptied: 4 for "HEAD", 20 for "<doc>" with the
  // first page (5 + 15), 15 for the second page, 6 for "</doc>" and 5 for "TRAIL".
  EXPECT_EQ(Port().events, (std::vector<std::string>{"Open Report", "StartJob", "Write 4", "Write 20", "Write 15",
                                                      "Write 6", "Write 5", "EndJob", "Close", "Delete"}));
  // Nothing refers to the deleted port.
  EXPECT_EQ(Port().portsLive, 0u);
  EXPECT_EQ(Printer().GetPort(), nullptr);
  EXPECT_EQ(generator_->GetPort(), nullptr);
  EXPECT_EQ(wrapper_->GetPort(), nullptr);
  EXPECT_FALSE(Printer().OwnsPort());

  // The next document gets a port of its own.
  Port().Clear();
  Send(NewStart());
  Page();
  Send(new GDocumentEnd());
  EXPECT_EQ(Port().Text(), "HEAD<doc><page>ab</page></doc>TRAIL");
  // Clear emptied the text and the events but not the count of ports made, so the second document
  // brings it to 2.
  EXPECT_EQ(Port().portsMade, 2u);
  EXPECT_EQ(Port().portsLive, 0u);
}

TEST_F(PrinterChain, ADocumentEndWithoutGroupStillReachesBothChildren) {
  GProviderRegistration registration(memory_, kMemoryPortProviderName);
  Send(NewStart());
  Page();
  auto* end = new GDocumentEnd();
  // Taking the group out of the command leaves it with no owner, so it has to be disposed of here.
  DeleteIfUnreferenced(end->TakeAttributes());
  ASSERT_EQ(end->GetAttributes(), nullptr);
  EXPECT_EQ(ErrorCode(Send(end)), 0);
  // The generator's buffered bytes and the trailer are written before the
  // port is closed.
  EXPECT_EQ(Port().Text(), "HEAD<doc><page>ab</page></doc>TRAIL");
  EXPECT_EQ(Port().events.back(), "Delete");
  EXPECT_EQ(generator_->GetPort(), nullptr);
}

TEST_F(PrinterChain, AnUnusablePortFailsTheDocumentStartWith601) {
  struct Case {
    const char* name;
    bool registerProvider;
    bool makesPort;
  };
  // Three ways to end up without a port: nobody to ask, a provider that answers with none, and one
  // whose port is not valid. All must look alike to the sender.
  for (const Case& c : {Case{"no provider", false, false}, Case{"no port", true, false},
                        Case{"invalid port", true, true}}) {
    SCOPED_TRACE(c.name);
    log_.clear();
    // Declared before the registration, so the provider is still there when the registration is
    // undone.
    RefusingProvider refusing(c.makesPort);
    std::unique_ptr<GProviderRegistration> registration;
    if (c.registerProvider) registration = std::make_unique<GProviderRegistration>(refusing, "Refusing");
    GCountedRef start(NewStart());
    GCommand* result = Send(start.As<GCommand>());
    EXPECT_EQ(ErrorCode(result), 601);
    // The error carries the original start command, so the sender can tell what failed.
    EXPECT_EQ(static_cast<GErrorCommand*>(result)->GetFailedCommand(), start.Get());
    // Both children still ran and passed the error on without starting.
    EXPECT_EQ(log_, (Log{"gen.Process 714"}));
    EXPECT_EQ(start.As<GDocumentStart>()->GetPort(), nullptr);
    EXPECT_EQ(generator_->GetPort(), nullptr);
    // A refused port stays with the printer until the abort deletes it.
    EXPECT_EQ(Printer().GetPort() != nullptr, c.makesPort);
    EXPECT_EQ(ErrorCode(Send(new GJobAbort())), 0);
    EXPECT_EQ(Printer().GetPort(), nullptr);
    // The provider was asked for one port at most; neither the failure nor the abort leads to
    // another try.
    EXPECT_EQ(refusing.made, c.makesPort ? 1 : 0);
  }
}

TEST_F(PrinterChain, TheFirstWriteFailureIsLatchedAndNeverReportedAsSuccess) {
  GProviderRegistration registration(memory_, kMemoryPortProviderName);
  // Room for the header and the first page only.
  Port().capacity = 4 + 20;
  // The header and "<doc>" with the first page use up all 24 bytes. The second page start still
  // succeeds because its bytes only go into the buffer; the failure shows at the page end, when 13
  // bytes are sent to the port.
  Send(NewStart());
  Page();
  EXPECT_EQ(ErrorCode(Send(new GPageStart())), 0);
  GCommand* failed = Send(new GPageEnd());
  EXPECT_EQ(ErrorCode(failed), 601);
  EXPECT_EQ(static_cast<GErrorCommand*>(failed)->GetFailedCommand()->isA(), GPageEnd::kClassId);
  // Later handlers write nothing and keep answering the failure.
  EXPECT_EQ(ErrorCode(Send(new GPageStart())), 601);
  EXPECT_EQ(ErrorCode(Send(NewPassThrough())), 601);
  EXPECT_EQ(ErrorCode(Send(new GDocumentEnd())), 601);
  EXPECT_EQ(Port().Text(), "HEAD<doc><page>ab</page>");
  // The refused 13 bytes are the last write attempted, so the trailer is missing too. The port is
  // nevertheless taken through EndJob, Close and Delete, so a failed document does not keep it.
  EXPECT_EQ(Port().events, (std::vector<std::string>{"Open Report", "StartJob", "Write 4", "Write 20", "Write 13",
                                                      "EndJob", "Close", "Delete"}));
  EXPECT_EQ(generator_->GetPort(), nullptr);
}

TEST_F(PrinterChain, APortThatIsDownFailsThePageEndWithItsCode) {
  // A working memory port whose IsDown can be switched to answer 7 in the middle of a document.
  struct DownPort : GMemoryOutputPort {
    using GMemoryOutputPort::GMemoryOutputPort;
    uint16_t IsDown() override { return down ? 7 : GMemoryOutputPort::IsDown(); }
    bool down = false;
  };
  struct DownProvider : GMemoryPortProvider {
    GOutputPort* CreatePort(GDevice*, const std::string&, uint32_t, const std::u16string&) override {
      // The raw pointer lets the test switch the port later. The printer owns the port, so the
      // pointer must not be used once the document is over.
      made = new DownPort(record, "down");
      return made;
    }
    std::shared_ptr<GMemoryPortRecord> record = std::make_shared<GMemoryPortRecord>();
    DownPort* made = nullptr;
  } provider;
  GProviderRegistration registration(provider, "Down");
  Send(NewStart());
  Page();
  EXPECT_EQ(ErrorCode(Send(new GPageStart())), 0);
  // Switched after the page start, so that the page end is the first command to meet the fault.
  provider.made->down = true;
  GCommand* result = Send(new GPageEnd());
  EXPECT_EQ(ErrorCode(result), 7);
  EXPECT_EQ(static_cast<GErrorCommand*>(result)->GetFailedCommand()->isA(), GPageEnd::kClassId);
  // The children saw the page end before the printer asked the port.
  EXPECT_EQ(log_.back(), "pjl.Passed 710");
  // Ends the open document, which makes the printer give up its port.
  Send(new GJobAbort());
}

TEST_F(PrinterChain, APortThatTheDocumentBringsIsNeitherOpenedNorClosed) {
  auto record = std::make_shared<GMemoryPortRecord>();
  GMemoryOutputPort port(record, "mine");
  // Opening is the caller's job for a port of its own, so the events below begin with "Open mine"
  // from this line.
  ASSERT_EQ(port.Open(u"mine"), 0);
  GCountedRef start(NewStart());
  start.As<GDocumentStart>()->SetPort(&port);
  EXPECT_EQ(ErrorCode(Send(start.As<GCommand>())), 0);
  EXPECT_EQ(generator_->GetPort(), &port);
  EXPECT_FALSE(Printer().OwnsPort());
  Page();
  EXPECT_EQ(ErrorCode(Send(new GDocumentEnd())), 0);
  EXPECT_EQ(record->Text(), "HEAD<doc><page>ab</page></doc>TRAIL");
  // Neither EndJob, Close nor Delete appears. The printer writes to a borrowed port but leaves it
  // open and in its job for the caller to finish.
  EXPECT_EQ(record->events, (std::vector<std::string>{"Open mine", "StartJob", "Write 4", "Write 20", "Write 6",
                                                       "Write 5"}));
  EXPECT_TRUE(port.IsOpen());
  // The caller's port is forgotten, not deleted.
  EXPECT_EQ(Printer().GetPort(), nullptr);
  EXPECT_EQ(generator_->GetPort(), nullptr);
  // The command still has the port that its sender put there; a port opened by the printer would
  // have been removed from it.
  EXPECT_EQ(start.As<GDocumentStart>()->GetPort(), &port);
}

TEST_F(PrinterChain, AJobAbortEndsGeneratorThenWrapperThenAbortsThePort) {
  GProviderRegistration registration(memory_, kMemoryPortProviderName);
  Send(NewStart());
  Send(new GPageStart());
  // Clears the entries of the start and the page, so the check covers the abort alone.
  log_.clear();
  EXPECT_EQ(ErrorCode(Send(new GJobAbort())), 0);
  EXPECT_EQ(log_, (Log{"gen.Process 713", "gen.JobAbort", "pjl.JobAbort"}));
  // The abort still empties the generator's buffer: "<doc>" and "<page>" are the 11 bytes. The
  // port is then closed in the ordinary way before it is aborted and deleted, and no trailer is
  // written.
  EXPECT_EQ(Port().events, (std::vector<std::string>{"Open Report", "StartJob", "Write 4", "Write 11", "EndJob",
                                                      "Close", "Abort", "Delete"}));
  EXPECT_EQ(Printer().GetPort(), nullptr);
  EXPECT_EQ(generator_->GetPort(), nullptr);
  EXPECT_EQ(wrapper_->GetPort(), nullptr);
}

TEST_F(PrinterChain, CommandGroupsReachTheGeneratorThroughTheSharedSettings) {
  GProviderRegistration registration(memory_, kMemoryPortProviderName);
  // One merged object for printer and children.
  EXPECT_EQ(generator_->GetWorkingSettings(), Printer().GetWorkingSettings());
  EXPECT_EQ(wrapper_->GetWorkingSettings(), Printer().GetWorkingSettings());
  EXPECT_EQ(generator_->GetSettings(), Printer().GetSettings());
  // The generator's name is an attribute in the merged settings, found by its id, so the printer's
  // settings answer for its child.
  auto* name = dynamic_cast<GStringAttribute*>(Printer().GetWorkingSettings()->FindById(GPrinter::kGeneratorNameId));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->String(), "fake generator");

  Send(NewStart());
  log_.clear();
  auto* page = new GPageStart();
  // Attributes travel with a command. The log shows that the generator gets the value first and
  // the page start after it, so a page setting is in force when the page begins.
  page->GetAttributes()->Add(new GValueAttribute(5, 900));
  Send(page);
  EXPECT_EQ(log_, (Log{"gen.SetValueAttribute 900", "gen.PageStart"}));
  Send(new GJobAbort());
}

TEST_F(PrinterChain, InstallingAGeneratorReplacesChild101WithMergedSettings) {
  // Without this reference the replaced generator could be deleted, and the checks on it below
  // would touch freed memory.
  GCountedPtr keep(generator_);
  Log other;
  FakeGenerator offered(&other);
  offered.SetName("offered");
  EXPECT_EQ(Printer().InstallGenerator(offered), 0);
  GPeripheral* installed = Printer().GetGenerator();
  ASSERT_NE(installed, nullptr);
  EXPECT_NE(installed, generator_);
  // The printer installs an object of its own rather than the offered one, which is a local and
  // stays with the caller.
  EXPECT_NE(installed, &offered);
  // Still two children, so the old generator was replaced and not joined by a second one.
  EXPECT_EQ(Printer().Count(), 2u);
  EXPECT_EQ(installed->GetWorkingSettings(), Printer().GetWorkingSettings());
  // The removed generator no longer carries its name.
  EXPECT_EQ(generator_->GetWorkingSettings()->FindById(GPrinter::kGeneratorNameId), nullptr);
  auto* name = dynamic_cast<GStringAttribute*>(installed->GetWorkingSettings()->FindById(GPrinter::kGeneratorNameId));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->String(), "offered");
}

// The generator and wrapper of a model are installed by offering them to the
// printer: each answers with its own install visit.
TEST_F(PrinterChain, OfferedKestrinAndPjlBecomeGeneratorAndWrapper) {
  GCountedPtr keepGenerator(generator_);
  GKestrin generator;
  GPJL wrapper;
  // The generator is offered through Accept, which leaves the choice of install call to the
  // offered object; the wrapper's install call is made directly.
  EXPECT_EQ(generator.Accept(Printer()), 0);
  EXPECT_EQ(Printer().InstallPJL(wrapper), 0);
  EXPECT_NE(dynamic_cast<GKestrin*>(Printer().GetGenerator()), nullptr);
  EXPECT_NE(dynamic_cast<GPJL*>(Printer().GetWrapper()), nullptr);
  // As with the fake, the printer holds a separate object and the local stays with the test.
  EXPECT_NE(Printer().GetGenerator(), &generator);
  EXPECT_EQ(Printer().Count(), 2u);
}

TEST_F(PrinterChain, WorksAsTheLastChildOfTheChainRoot) {
  GProviderRegistration registration(memory_, kMemoryPortProviderName);
  Log filterLog;
  GCountedPtr root(new GPeripheralComposite(353));
  root->Insert(new recorder::Recorder("filter", &filterLog));
  // Both the root and the fixture hold the printer now, and it comes after the filter, so commands
  // pass the filter on their way.
  root->Insert(printer_.Get());
  // Each command is held for the length of one run. The result is dropped, so a failure shows only
  // in the text and the log.
  auto send = [&root](GCommand* command) {
    GCountedRef held(command);
    root.As<GPeripheralComposite>()->ProcessHeld(held);
  };
  send(NewStart());
  send(new GPageStart());
  send(new GPageEnd());
  send(new GDocumentEnd());
  // Same output as when the printer is used alone; the page is empty because no pass-through data
  // is sent.
  EXPECT_EQ(Port().Text(), "HEAD<doc><page></page></doc>TRAIL");
  EXPECT_EQ(filterLog, (recorder::Log{"filter.DocumentStart", "filter.PageStart", "filter.PageEnd",
                                      "filter.DocumentEnd"}));
  EXPECT_EQ(Port().portsLive, 0u);
}

TEST_F(PrinterChain, APageEndWithoutAPortAnswers601) {
  // No document start came before this, so there is no port to ask, and the printer answers with
  // the same code as for an unusable one.
  EXPECT_EQ(ErrorCode(Send(new GPageEnd())), 601);
}

TEST(PrinterStore, KeepsItsKindAndFindsItsChildrenAfterARestore) {
  GCountedPtr printer(new GPrinter(76));
  auto* p = printer.As<GPrinter>();
  p->Insert(new FakeWrapper());
  p->Insert(new FakeGenerator());
  // A new printer is not of kind 1, so finding that kind after the load proves that it came from
  // the stream.
  EXPECT_FALSE(p->IsKindOne());
  p->SetPrinterKind(1);
  std::vector<uint8_t> bytes = golden::Save(p);
  // Composite part, then version 1 and the kind, then the object's end.
  std::vector<uint8_t> tail = golden::Bytes().i32(1).i32(1).close();
  ASSERT_GE(bytes.size(), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), bytes.end() - static_cast<std::ptrdiff_t>(tail.size())));

  GCountedPtr restored(golden::Load<GPrinter>(bytes));
  auto* r = restored.As<GPrinter>();
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->IsKindOne());
  // The fixture-free restore has no child pointers to fall back on; the printer has to find both
  // children again in its restored composite part.
  ASSERT_NE(r->GetWrapper(), nullptr);
  ASSERT_NE(r->GetGenerator(), nullptr);
  EXPECT_EQ(r->GetWrapper()->isA(), FakeWrapper::kClassId);
  EXPECT_EQ(r->GetGenerator()->isA(), FakeGenerator::kClassId);
  EXPECT_TRUE(r->isEqual(p));
  // The children are unchanged, so the inequality shows that the kind takes part in the
  // comparison.
  p->SetPrinterKind(2);
  EXPECT_FALSE(r->isEqual(p));
}

TEST(PrinterStore, AnotherVersionFailsTheStream) {
  GCountedPtr printer(new GPrinter(76));
  std::vector<uint8_t> bytes = golden::Save(printer.Get());
  // The version sits before the kind and the closing brace.
  bytes[bytes.size() - 9] = 2;
  // Counting back from the end, 1 byte closes the object, 4 hold the kind and 4 the version, so
  // the version begins 9 bytes before the end. The load gives null rather than a half-filled
  // printer.
  EXPECT_EQ(golden::Load<GPrinter>(bytes), nullptr);
}

}  // namespace

// The device query through the stand-in agent, a process of its own: its
// answers come out in the device configuration as the exchange defines them,
// a query that fails changes nothing, a silent agent costs a bounded wait
// (602) however often it is asked, and an agent of another user is not
// believed, nor waited on.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "config/qrlprovider.h"
#include "config/qrlquerysession.h"
#include "core/configuration.h"
#include "core/provider.h"
#include "platform/os/agentlink.h"
#include "platform/os/printerdata.h"
#include "platform/os/registry.h"
#include "settings/attributecomposite.h"
#include "settings/bin.h"
#include "settings/paperhandling.h"
#include "settings/rangeattribute.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "tests/config/query/agent.h"
#include "tests/winnt40/uidriver/uifixture.h"

using namespace uitest;
using configtest::AgentProcess;

namespace {

constexpr char kAnswers[] =
    "S MODEL_NAME Quvantis ColourLaser 5500N\n"
    "D hrMemorySize 131072\n"
    "D HOST-APPLICATION-AVAILABLE-MEMORY 4341760\n"
    "D prtMediaPathType2 0\n"
    "D RPLX_MODE 6\n"
    "D HELD-JOB-ENABLE 2\n"
    "S NOT-READY-SOURCE-SCANNER ready\n"
    "D hrDiskStorageMedia1 3\n"
    "D prtInputMaxCapacity1 100\n"
    "S PHD1-MODEL OPTIONAL TRAY 3 (500-sheet feeder)\n"
    "S prtOutputName1 Face-down bin\n"
    "S prtOutputName2 Face-up bin\n"
    "D Media-Names-Available 5\n"
    "S MEDIA1-NAME Letterhead\n"
    "S MEDIA2-NAME Skipped\n"
    "S MEDIA3-NAME Recycled\n";

class QueryTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    printer_ = Open();
    driver_ = std::make_unique<Driver>(printer_);
    ASSERT_TRUE(*driver_);
    configuration_ = Context()->GetDeviceConfiguration();
    ASSERT_NE(configuration_, nullptr);
    options_ = configuration_->FindById(228);
    ASSERT_NE(options_, nullptr);
    // The user's own media names and the range they are asked in.
    auto* names = new GAttributeComposite(701);
    names->Insert(new GStringAttribute("Mine", 0));
    options_->Insert(names);
    configuration_->Insert(new GRangeAttribute(1, 3, 1, 1, 700));
  }
  void TearDown() override {
    DeviceQueryProvider().SetTimeout(GQRLProvider::kDefaultTimeoutMs);
    driver_.reset();
    UiTest::TearDown();
  }
  GDriverContext* Context() { return driver_->operator->(); }
  int16_t Option(int32_t id) {
    if (auto* range = dynamic_cast<GRangeAttribute*>(options_->FindById(id))) return range->GetValue();
    return FindValueOr(options_, id, -999);
  }
  std::vector<std::string> Names(MPersistentComponent* node) {
    std::vector<std::string> names;
    MComponentIterator* it = node->CreateIterator();
    while (it->Advance())
      if (auto* text = dynamic_cast<GStringAttribute*>(it->Current())) names.push_back(text->String());
      else if (auto* bin = dynamic_cast<GBin*>(it->Current())) names.push_back(bin->Name());
    delete it;
    return names;
  }
  GPaperHandlingDevice* Device(const std::string& name) {
    MComponentIterator* it = options_->FindById(90)->CreateIterator();
    GPaperHandlingDevice* found = nullptr;
    while (found == nullptr && it->Advance())
      if (auto* d = dynamic_cast<GPaperHandlingDevice*>(it->Current()); d != nullptr && d->Name() == name) found = d;
    delete it;
    return found;
  }
  std::optional<uint32_t> Dword(const char* name) {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (PrinterDataGet(printer_, name, &type, &data) != kSpoolOk || data.size() != 4) return {};
    return data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
  }
  // The configuration's values that a failed query must leave alone.
  void ExpectUnchanged() {
    EXPECT_EQ(Option(201), 64);
    EXPECT_EQ(Option(204), 1);
    EXPECT_EQ(Option(226), 0);
    EXPECT_EQ(Device("Optional Tray 3")->IsInstalled(), 0);
    EXPECT_EQ(Names(options_->FindById(701)), std::vector<std::string>{"Mine"});
    EXPECT_EQ(options_->FindById(229), nullptr);
  }

  PrinterHandle printer_{};
  std::unique_ptr<Driver> driver_;
  GConfiguration* configuration_ = nullptr;
  MPersistentComponent* options_ = nullptr;
};

TEST_F(QueryTest, TheAgentsAnswersComeOutInTheConfiguration) {
  AgentProcess agent(kPrinter, kAnswers);
  ASSERT_TRUE(agent.Ready());
  EXPECT_EQ(GetProviderRegistry().CountProviders(kDeviceQueryCapability), 1u);
  ASSERT_EQ(Context()->QueryDevice(0), 0);
  auto* model = dynamic_cast<GStringAttribute*>(options_->FindById(229));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->String(), "Quvantis ColourLaser 5500N");  // the list's entry in other letter case
  EXPECT_EQ(Option(313), 2);
  EXPECT_EQ(Option(201), 128);  // kilobytes to megabytes
  EXPECT_EQ(Option(202), 414);  // bytes to hundredths of a megabyte
  EXPECT_EQ(Option(204), 1);    // the second media path is reported (its type 0): duplex
  EXPECT_EQ(Option(231), 0);    // mode 6 cannot collate
  EXPECT_EQ(Option(441), 1);    // 2: held jobs on
  EXPECT_EQ(Option(1011), 1);
  EXPECT_EQ(Option(226), 1);
  EXPECT_EQ(Device("Optional Tray 3")->IsInstalled(), 1);  // named inside the reported model
  EXPECT_EQ(Names(Device("Output Bins")), (std::vector<std::string>{"Face-down bin", "Face-up bin"}));
  // Mask 5: names 1 and 3 only.
  EXPECT_EQ(Names(options_->FindById(701)), (std::vector<std::string>{"Letterhead", "Recycled"}));
  EXPECT_EQ(Dword("QvrdbUpdateRequest"), 1u);
}

// The duplex path and the first input count as installed exactly when the
// agent answers for them, whatever the answer.
TEST_F(QueryTest, UnansweredPathAndInputAreNotInstalled) {
  std::string answers = kAnswers;
  for (const char* line : {"D prtMediaPathType2 0\n", "D prtInputMaxCapacity1 100\n"})
    answers.erase(answers.find(line), std::string(line).size());
  AgentProcess agent(kPrinter, answers);
  ASSERT_TRUE(agent.Ready());
  ASSERT_EQ(Option(204), 1);
  ASSERT_EQ(Context()->QueryDevice(0), 0);
  EXPECT_EQ(Option(204), 0);
  EXPECT_EQ(Option(201), 128);
}

// After a query of its own that succeeded, the UI driver lets every UI
// extension take up the configuration: the library's own carries the
// answers into the job's installed options; an extension module the model
// names runs too, and one that reports an error makes the answer 1. A query
// for Update Now (flag 1) leaves that to the sheet.
TEST_F(QueryTest, EveryUIExtensionTakesUpTheConfiguration) {
  AgentProcess agent(kPrinter, kAnswers);
  ASSERT_TRUE(agent.Ready());
  GUIDriver* ui = driver_->operator->();
  auto installedMemory = [&] { return FindValueOr(ui->CurrentJobSettings()->FindById(365), 925, -1); };
  const int32_t before = installedMemory();
  ASSERT_NE(before, 128);
  ASSERT_EQ(Context()->QueryDevice(1), 0);
  EXPECT_EQ(installedMemory(), before);
  ASSERT_EQ(Context()->QueryDevice(0), 0);
  EXPECT_EQ(installedMemory(), 128);

  const std::string module = std::string(PRN_BINARY_DIR) + "/uiext_fixture.so";
  void* held = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);  // the driver loads the same instance
  ASSERT_NE(held, nullptr) << dlerror();
  auto calls = reinterpret_cast<int (*)()>(dlsym(held, "FixtureConfigCalls"));
  ASSERT_NE(calls, nullptr);
  // The model's own names are set aside for the test's.
  MPersistentComponent* stock = configuration_->RemoveById(63);
  auto* names = new GAttributeComposite(63);
  names->Insert(new GStringAttribute("uiext_fixture.so", 0));
  configuration_->Insert(names);
  EXPECT_EQ(Context()->QueryDevice(0), 0);
  EXPECT_EQ(calls(), 1);
  names->Insert(new GStringAttribute("uiext_failing.so", 0));
  EXPECT_EQ(Context()->QueryDevice(0), 1);
  EXPECT_EQ(calls(), 2);
  EXPECT_EQ(Context()->QueryDevice(1), 0);
  EXPECT_EQ(calls(), 2);
  if (MPersistentComponent* removed = configuration_->RemoveById(63)) DeleteIfUnreferenced(removed);
  if (stock != nullptr) configuration_->Insert(stock);
  dlclose(held);
}

TEST_F(QueryTest, AModelNotInTheListChangesNothing) {
  AgentProcess agent(kPrinter, std::string(kAnswers) + "S MODEL_NAME Other Printer 9000\n");
  ASSERT_TRUE(agent.Ready());
  EXPECT_EQ(Context()->QueryDevice(0), 8);
  ExpectUnchanged();
  EXPECT_EQ(Option(313), 1);
}

TEST_F(QueryTest, AnUnreadableAnswerLeavesEverythingAsItWas) {
  // The memory size comes back as text: the whole query fails.
  AgentProcess agent(kPrinter, std::string(kAnswers) + "S hrMemorySize lots\n");
  ASSERT_TRUE(agent.Ready());
  EXPECT_EQ(Context()->QueryDevice(0), 1);
  ExpectUnchanged();
  EXPECT_EQ(Option(313), 1);
}

TEST_F(QueryTest, MediaNamesThatCannotBeReadKeepTheUsersList) {
  AgentProcess agent(kPrinter, std::string(kAnswers) + "S Media-Names-Available none\n");
  ASSERT_TRUE(agent.Ready());
  EXPECT_EQ(Context()->QueryDevice(0), 0);
  EXPECT_EQ(Names(options_->FindById(701)), std::vector<std::string>{"Mine"});
  EXPECT_EQ(Option(201), 128);
}

TEST_F(QueryTest, WithoutAnAgentTheRequestIsWithdrawn) {
  EXPECT_EQ(DeviceQueryProvider().Supports(kDeviceQueryCapability), 0);
  EXPECT_EQ(Context()->QueryDevice(0), 602);
  ExpectUnchanged();
  EXPECT_EQ(Dword("QvrdbUpdateRequest"), 0u);
  EXPECT_EQ(Dword("prtInputMaxCapacity3"), 6400u);  // the placeholders of pass 0
}

TEST_F(QueryTest, ASilentAgentTimesOut) {
  AgentProcess agent(kPrinter, kAnswers, {"silent"});
  ASSERT_TRUE(agent.Ready());
  DeviceQueryProvider().SetTimeout(200);
  EXPECT_EQ(Context()->QueryDevice(0), 602);
  ExpectUnchanged();
  EXPECT_EQ(Dword("QvrdbUpdateRequest"), 0u);
}

// Milliseconds one call of f takes.
template <typename F>
int64_t Elapsed(F f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// A listener that never accepts fills its queue after a few clients; later
// ones cannot connect at all and once waited for ever. Every query, before
// and after the queue is full, ends within its time.
TEST_F(QueryTest, AnAgentThatNeverAcceptsCostsEachQueryItsTimeOnly) {
  AgentProcess agent(kPrinter, kAnswers, {"silent"});
  ASSERT_TRUE(agent.Ready());
  constexpr int32_t kTimeout = 150;
  constexpr int64_t kSlack = 2000;  // a loaded machine, never a hang
  std::vector<GAgentStatus> statuses;
  for (int i = 0; i < 8; ++i) {
    int32_t answer = -1;
    GAgentStatus status{};
    EXPECT_LT(Elapsed([&] { status = AgentSendMessage(GQRLProvider::kAgentClass, 1, 3, 6, kTimeout, &answer); }),
              kTimeout + kSlack)
        << "call " << i;
    statuses.push_back(status);
    EXPECT_TRUE(status == GAgentStatus::kTimedOut || status == GAgentStatus::kNotAccepting) << "call " << i;
    EXPECT_EQ(answer, -1);
  }
  // The queue is full by now: nobody took the connection.
  EXPECT_EQ(statuses.back(), GAgentStatus::kNotAccepting);
  DeviceQueryProvider().SetTimeout(kTimeout);
  int32_t result = 0;
  EXPECT_LT(Elapsed([&] { result = Context()->QueryDevice(0); }), 2 * kTimeout + kSlack);
  EXPECT_EQ(result, 602);
  ExpectUnchanged();
  EXPECT_EQ(Dword("QvrdbUpdateRequest"), 0u);
}

// Another user holds the agent's name and never accepts: every query is
// refused at once, before and after its queue is full, never waited on.
TEST_F(QueryTest, AnotherUsersListenerHoldingTheNameIsRefusedAtOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to start the agent as another user";
  AgentProcess agent(kPrinter, kAnswers, {"silent", "uid", "65534"});
  ASSERT_TRUE(agent.Ready());
  constexpr int32_t kTimeout = 5000;
  for (int i = 0; i < 8; ++i) {
    GAgentStatus status{};
    EXPECT_LT(Elapsed([&] { status = AgentSendMessage(GQRLProvider::kAgentClass, 1, 3, 6, kTimeout, nullptr); }),
              kTimeout / 2)
        << "call " << i;
    EXPECT_EQ(status, GAgentStatus::kUntrusted) << "call " << i;
  }
  DeviceQueryProvider().SetTimeout(kTimeout);
  int32_t result = 0;
  EXPECT_LT(Elapsed([&] { result = Context()->QueryDevice(0); }), kTimeout / 2);
  EXPECT_EQ(result, 602);
  ExpectUnchanged();
}

TEST_F(QueryTest, AnAgentOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to start the agent as another user";
  AgentProcess agent(kPrinter, kAnswers, {"uid", "65534"});
  ASSERT_TRUE(agent.Ready());
  int32_t answer = -1;
  EXPECT_EQ(AgentSendMessage(GQRLProvider::kAgentClass, 1, 3, 6, 1000, &answer), GAgentStatus::kUntrusted);
  EXPECT_EQ(Context()->QueryDevice(0), 602);
  ExpectUnchanged();
}

}  // namespace

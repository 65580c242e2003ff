// The time bias of a job's PJL lines is the job's own: two printers whose
// DEVMODEs carry different biases print at once, and the last DEVMODE loaded
// in the process (which sets the process's bias) shifts neither job's times.
#include "pdl/pclxl/pjl.h"
#include "settings/devmode.h"
#include "settings/stringattribute.h"
#include "tests/pipeline/producer/producer_fixture.h"

namespace producertest {
namespace {

// A document start of `job` whose settings ask for the time-zone line.
GCountedRef ZoneStart(TestProducer* job) {
  auto* group = new GState(kDocumentGroupId);
  group->Add(new GStringAttribute("@Z=#G", 596));
  return GCountedRef(new GDocumentStart(u"Doc", "", u"USB001", job, group, 0));
}

std::string ZoneLine(GPJL& writer, GCountedRef& start) {
  std::string out;
  auto* command = start.As<GDocumentStart>();
  writer.WriteDatedLines(out, command->GetAttributes(), command);
  return out;
}

TEST_F(ProducerTest, EachJobKeepsItsOwnTimeBias) {
  TestProducer* east = producer_;
  TestProducer* west = MakeProducer();
  ASSERT_NE(west, nullptr);
  ASSERT_NE(east->Devmode(), nullptr);
  ASSERT_NE(west->Devmode(), nullptr);
  east->Devmode()->SetTimeBias(-330);
  west->Devmode()->SetTimeBias(300);
  // What the last DEVMODE loaded would leave in the process.
  GetOSFactory()->SetTimeBias(60);

  GCountedPtr writer(new GPJL);
  GCountedRef eastStart = ZoneStart(east);
  GCountedRef westStart = ZoneStart(west);
  // The sign is the traditional one: '+' for a bias west of UTC.
  EXPECT_NE(ZoneLine(*writer.As<GPJL>(), eastStart).find("Z=-05:30"), std::string::npos);
  EXPECT_NE(ZoneLine(*writer.As<GPJL>(), westStart).find("Z=+05:00"), std::string::npos);
  EXPECT_NE(ZoneLine(*writer.As<GPJL>(), eastStart).find("Z=-05:30"), std::string::npos);

  // A document without a job keeps the process's bias.
  GCountedRef orphan = ZoneStart(nullptr);
  EXPECT_NE(ZoneLine(*writer.As<GPJL>(), orphan).find("Z=+01:00"), std::string::npos);
}

}  // namespace
}  // namespace producertest

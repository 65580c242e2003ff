// Whole jobs from the test producer through the sample model's chain.
#include "tests/pipeline/producer/producer_fixture.h"

namespace producertest {
namespace {

void Dump(MPersistentComponent* node, int depth) {
  std::printf("%*s%d class %d\n", depth * 2, "", node->GetId(), node->isA());
  if (node->IsComposite() == 0) return;
  std::unique_ptr<MComponentIterator> it(node->CreateIterator());
  while (it->Advance()) Dump(it->Current(), depth + 1);
}

TEST_F(ProducerTest, DumpSettings) {
  Dump(producer_->GetJobSettings(), 0);
  EXPECT_EQ(PrintPages(*producer_, 2), 0);
  Job job = Split(Output().bytes);
  std::printf("%s\n%s\n", job.header.c_str(), job.Codes().c_str());
}

}  // namespace
}  // namespace producertest

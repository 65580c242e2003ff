/*
 * Writes a composite that holds one child twice to a binary stream over a fixed buffer, reads it
 * back, and expects both places to hold one shared object again.
 */
#include <gtest/gtest.h>

#include "core/composite.h"
#include "core/streamholder.h"

namespace {

TEST(ComponentSmoke, BinaryRoundTripKeepsSharing) {
  auto* root = new MPersistentComposite(7);
  auto* shared = new MPersistentComposite(9);
  root->Insert(shared);
  root->Insert(shared);
  GCountedPtr holder(root);

  std::vector<uint8_t> buffer(4096);
  GOutputStreamHolder out(buffer.data(), buffer.size(), kBinaryStream);
  RWWriteObject(*out.GetStream(), root);
  ASSERT_TRUE(out.GetStream()->good());

  // The input ends at the position the writer reached, not at the buffer's 4096 bytes.
  GInputStreamHolder in(buffer.data(), out.GetPosition(), kBinaryStream);
  GCountedPtr back(RWReadObjectAs<MPersistentComposite>(*in.GetStream()));
  ASSERT_TRUE(back);
  auto* composite = back.As<MPersistentComposite>();
  ASSERT_EQ(composite->Count(), 2u);
  EXPECT_EQ(composite->At(0), composite->At(1));
  EXPECT_EQ(composite->GetId(), 7);
}

}  // namespace

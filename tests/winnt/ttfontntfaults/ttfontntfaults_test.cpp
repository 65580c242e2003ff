// The kernel's TrueType font pool when memory runs out while it makes a
// reader for a face: the call throws, as out of memory is no answer of "no
// such font" (which would print the text another way and call the job
// good), and the pool is as before.
//
// This suite's executable replaces the allocation functions so that the N-th
// allocation of a call can be refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "core/osfactry.h"
#include "platform/engine/engobj.h"
#include "winnt/osfactorynt.h"
#include "winnt/ttffilent.h"
#include "winnt/ttflpoolnt.h"
#include "tests/fixtures/nthallocation.h"

namespace {

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";

struct FontDeleter {
  void operator()(FONTOBJ* font) const {
    GFontRecordNT::Release(font);
    EngDeleteFont(font);
  }
};
using EngineFontPtr = std::unique_ptr<FONTOBJ, FontDeleter>;

EngineFontPtr MakeFont(const std::string& file) { return EngineFontPtr(EngCreateFont(kDejaVu + file, 50, 600)); }

// The kernel's pool, with its entries counted.
class CountedPool : public GTTFontPoolNT {
 public:
  size_t EntryCount() { return Entries().size(); }
};

class KernelPoolFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (GetOSFactory() == nullptr) CreateOSFactoryNT();
    pool_ = new CountedPool;  // the process's pool from here
  }
  void TearDown() override { GTTFontPool::DeleteInstance(); }
  CountedPool* pool_ = nullptr;
};

// Each allocation of a call for a new face refused in turn (the reader, its
// entry, the handle), up to the first N that refuses none.
TEST_F(KernelPoolFaults, AReaderThatCannotBeMadeThrowsAndLeavesThePoolAsItWas) {
  const EngineFontPtr known = MakeFont("DejaVuSans.ttf");
  const EngineFontPtr fresh = MakeFont("DejaVuSerif.ttf");
  const std::unique_ptr<GTTFontFile> held(pool_->FindOrCreate(known.get()));
  ASSERT_NE(held, nullptr);
  int thrown = 0;
  bool struck = true;
  for (int64_t n = 1; struck; ++n) {
    ASSERT_LE(n, 32);
    ASSERT_EQ(pool_->EntryCount(), 1u) << "allocation " << n << " refused";
    std::unique_ptr<GTTFontFile> handle;
    bool threw = false;
    {
      nthallocation::Refused refused(n);
      try {
        handle.reset(pool_->FindOrCreate(fresh.get()));
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      struck = nthallocation::Struck();
    }
    EXPECT_TRUE(threw || handle != nullptr) << "allocation " << n << " refused: no handle and no throw";
    if (threw) {
      ++thrown;
      EXPECT_EQ(pool_->EntryCount(), 1u) << "allocation " << n << " refused";
    }
    // The pool serves both faces afterwards, one reader each.
    const std::unique_ptr<GTTFontFile> again(pool_->FindOrCreate(fresh.get()));
    ASSERT_NE(again, nullptr) << "allocation " << n << " refused";
    if (handle != nullptr) EXPECT_EQ(again->Reader(), handle->Reader());
    EXPECT_EQ(pool_->EntryCount(), 2u) << "allocation " << n << " refused";
    const std::unique_ptr<GTTFontFile> same(pool_->FindOrCreate(known.get()));
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->Reader(), held->Reader());
    EXPECT_NE(again->Reader(), held->Reader());
    // The last handle of the new face takes its reader and entry with it.
  }
  EXPECT_GT(thrown, 0);
}

}  // namespace


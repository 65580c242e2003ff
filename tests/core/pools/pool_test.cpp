// Chunked printer-data blobs and named pools: stored layout, limits, atomic
// rewrites, direct registry names, and sharing between processes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../osfactory/factory_fixture.h"
#include "core/component.h"
#include "core/composite.h"
#include "core/dynlib.h"
#include "core/osfwin32.h"
#include "core/printerdatastore.h"
#include "platform/classlib/rwcollectable.h"
#include "platform/classlib/rwpstream.h"
#include "platform/os/printerdata.h"
#include "platform/os/registry.h"
#include "settings/settingsclasses.h"
#include "tests/fixtures/childtest.h"

// A settings-like node with a text payload, so that tests choose the pool size.
class GPoolTestNode : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GPoolTestNode, MPersistentComponent, 64001)

 public:
  GPoolTestNode() = default;
  GPoolTestNode(int32_t id, std::string payload) : MPersistentComponent(id), payload_(std::move(payload)) {}
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  // Writes the base part, then a version number of 1, then the text. restoreGuts must read in
  // exactly this order, so a new field belongs after payload_ and needs a new version.
  void saveGuts(RWvostream& s) const override {
    MPersistentComponent::saveGuts(s);
    s << int32_t{1} << payload_;
  }
  void restoreGuts(RWvistream& s) override {
    MPersistentComponent::restoreGuts(s);
    // Stops before touching payload_ when the base part failed or the version is refused, so a bad
    // stream leaves the node's text as it was.
    if (s.fail() || !ReadVersion(s, 1)) return;
    s >> payload_;
  }
  // Deliberately low, so that the first save buffer can be too small.
  uint32_t binaryStoreSize() const override { return underestimate_ ? 1 : 16 + payload_.size(); }
  const std::string& Payload() const { return payload_; }
  // Set by a test to make binaryStoreSize() answer 1, far below what saveGuts writes. SavePool
  // then has to find a sufficient buffer size by itself.
  bool underestimate_ = false;

 private:
  std::string payload_;
};
PRN_REGISTER_CLASS(GPoolTestNode);
// Joins the pools' allow-list the way settings classes outside the attribute
// folder do.
PRN_REGISTER_SETTINGS_CLASS(GPoolTestNode);

namespace {

// Byte i is (i * 7 + 3) modulo 256, which repeats only after 256 bytes. Chunks starting 248 bytes
// apart therefore differ: byte 0 is 3 and byte 248 is 203, so a swapped or repeated chunk shows up
// in a comparison.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

// Gives each test two views of one printer: factory_ goes through the blob and pool calls, while
// handle_ reads and writes the stored values directly. Tests use the second to check the layout or
// to plant damaged data.
class PoolTest : public StoreFixture {
 protected:
  // The printer has to be added before it can be opened by name, and the base fixture has to be
  // set up before either.
  void SetUp() override {
    StoreFixture::SetUp();
    factory_ = &MakeFactory();
    AddPrinter(*factory_, 1, "Office");
    handle_ = SpoolerOpenPrinter("Office");
    ASSERT_NE(handle_, kNoPrinter);
  }
  // The handle is closed while the base fixture's store is still up, so this order must stay the
  // reverse of SetUp.
  void TearDown() override {
    SpoolerClosePrinter(handle_);
    StoreFixture::TearDown();
  }
  // The raw stored value, or false.
  bool Raw(const std::string& name, uint32_t* type, std::vector<uint8_t>* data) {
    return PrinterDataGet(handle_, name, type, data) == kSpoolOk;
  }
  // Here size is the capacity offered, not the expected length; the result is cut to the length
  // the factory reports. A failed read records a test failure and returns an empty vector, which
  // looks the same as a blob of length 0.
  std::vector<uint8_t> ReadBlob(const std::string& name, uint32_t size) {
    std::vector<uint8_t> buffer(size);
    uint32_t length = 0;
    if (factory_->GetPrinterBlob(TestContext(1), name, buffer.data(), size, &length) != 1) {
      ADD_FAILURE() << "blob " << name << " unreadable";
      return {};
    }
    buffer.resize(length);
    return buffer;
  }

  TestFactory* factory_ = nullptr;
  PrinterHandle handle_ = kNoPrinter;
};

// One blob length with the layout it must produce: count is the number stored under the bare name,
// and chunks holds the sizes expected under "name:0", "name:1" and so on.
struct ChunkCase {
  uint32_t length;
  uint32_t count;
  std::vector<size_t> chunks;
};

// The count is length / 248 + 1, so the last chunk is shorter than 248 bytes and may be empty. 247
// gives one chunk, while 248 gives a full chunk and an empty one, and 496 gives 496 / 248 + 1 = 3.
TEST_F(PoolTest, BlobIsStoredAsCountAndChunksOf248Bytes) {
  const ChunkCase cases[] = {
      {0, 1, {0}},
      {247, 1, {247}},
      {248, 2, {248, 0}},
      {249, 2, {248, 1}},
      {496, 3, {248, 248, 0}},
  };
  for (const ChunkCase& c : cases) {
    SCOPED_TRACE(c.length);
    std::string name = "Blob" + std::to_string(c.length);
    std::vector<uint8_t> data = Pattern(c.length);
    ASSERT_EQ(factory_->SetPrinterBlob(TestContext(1), name, data.data(), c.length), 1);

    uint32_t type = 0;
    std::vector<uint8_t> raw;
    ASSERT_TRUE(Raw(name, &type, &raw));
    EXPECT_EQ(type, 4u);  // DWORD
    // The count is compared as four little-endian bytes. The counts used here are at most 3, so
    // the upper three bytes are zero.
    EXPECT_EQ(raw, (std::vector<uint8_t>{static_cast<uint8_t>(c.count), 0, 0, 0}));
    size_t offset = 0;
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      ASSERT_TRUE(Raw(name + ":" + std::to_string(i), &type, &raw)) << i;
      EXPECT_EQ(type, 3u);  // binary
      // Chunk i must equal the slice of the source that begins where the previous chunks ended,
      // which checks order as well as size.
      EXPECT_EQ(raw, std::vector<uint8_t>(data.begin() + offset, data.begin() + offset + c.chunks[i]));
      offset += c.chunks[i];
    }
    // The index just past the last chunk must not exist, so the stored chunks agree with the
    // count.
    EXPECT_FALSE(Raw(name + ":" + std::to_string(c.chunks.size()), &type, &raw));

    // The reader asks for count x 248 bytes and gives back the exact length.
    uint32_t needed = 0;
    // A null buffer of size 0 is a pure size query and succeeds, unlike a real buffer that is too
    // small, which is answered with 0.
    EXPECT_EQ(factory_->GetPrinterBlob(TestContext(1), name, nullptr, 0, &needed), 1);
    EXPECT_EQ(needed, c.count * 248);
    EXPECT_EQ(ReadBlob(name, c.count * 248), data);
  }
}

// 248 bytes are stored as two chunks, so the reader wants 2 x 248 = 496 bytes of room. A buffer of
// 495 is refused although the data itself would fit, and the needed size is still reported.
TEST_F(PoolTest, ReaderReportsNeededSizeForSmallBuffers) {
  std::vector<uint8_t> data = Pattern(248);
  ASSERT_EQ(factory_->SetPrinterBlob(TestContext(1), "B", data.data(), 248), 1);
  std::vector<uint8_t> buffer(495);
  uint32_t length = 0;
  EXPECT_EQ(factory_->GetPrinterBlob(TestContext(1), "B", buffer.data(), 495, &length), 0);
  EXPECT_EQ(length, 496u);
  EXPECT_EQ(ReadBlob("B", 496), data);
  EXPECT_EQ(factory_->GetPrinterBlob(TestContext(1), "Missing", buffer.data(), 495, &length), 0);
}

// 600 bytes take three chunks (248, 248, 104) and 100 bytes take one. The second write has to
// remove "P:1" and "P:2", or stale data would stay behind in the store.
TEST_F(PoolTest, RewritingShorterDeletesTheSurplusChunks) {
  std::vector<uint8_t> big = Pattern(600);
  std::vector<uint8_t> small = Pattern(100);
  ASSERT_EQ(factory_->SetPrinterBlob(TestContext(1), "P", big.data(), 600), 1);
  ASSERT_EQ(factory_->SetPrinterBlob(TestContext(1), "P", small.data(), 100), 1);
  uint32_t type = 0;
  std::vector<uint8_t> raw;
  ASSERT_TRUE(Raw("P", &type, &raw));
  EXPECT_EQ(raw[0], 1);
  EXPECT_FALSE(Raw("P:1", &type, &raw));
  EXPECT_FALSE(Raw("P:2", &type, &raw));
  EXPECT_EQ(ReadBlob("P", 1024), small);
}

TEST_F(PoolTest, FailedRewriteLeavesThePreviousBlob) {
  std::vector<uint8_t> old = Pattern(600);
  ASSERT_EQ(factory_->SetPrinterBlob(TestContext(1), "P", old.data(), 600), 1);
  // 300 bytes need two chunks and the count, so three writes in all; the loop below makes each of
  // them fail in turn.
  std::vector<uint8_t> replacement(300, 0xEE);
  for (int32_t failAfter : {0, 1, 2}) {  // fail at the first chunk, the second, and the count
    SCOPED_TRACE(failAfter);
    StoreFailWritesAfter(failAfter);
    EXPECT_EQ(factory_->SetPrinterBlob(TestContext(1), "P", replacement.data(), 300), 0);
    // Lifts the injected failure before reading back. The same old blob has to survive all three
    // rounds, including the last, where both new chunks were accepted and only the count failed.
    StoreFailWritesAfter(-1);
    EXPECT_EQ(ReadBlob("P", 1024), old);
  }
}

TEST_F(PoolTest, DamagedCountsAndChunksAreRejected) {
  // A huge count is refused before any buffer is sized from it.
  const uint8_t huge[4] = {0xFF, 0xFF, 0xFF, 0x7F};
  // The count is 0x7FFFFFFF, and multiplied by 248 it no longer fits in 32 bits. The size query
  // and the pool loader must both refuse it.
  ASSERT_EQ(PrinterDataSet(handle_, "H", kRegDword, huge, 4), kSpoolOk);
  uint32_t length = 1;
  EXPECT_EQ(factory_->GetPrinterBlob(TestContext(1), "H", nullptr, 0, &length), 0);
  EXPECT_EQ(factory_->LoadPool(TestContext(1), "H", 0), nullptr);

  // A chunk of another type or longer than 248 bytes.
  const uint8_t one[4] = {1, 0, 0, 0};
  ASSERT_EQ(PrinterDataSet(handle_, "T", kRegDword, one, 4), kSpoolOk);
  // The count promises one chunk and "T:0" exists, but it is a DWORD instead of binary data.
  ASSERT_EQ(PrinterDataSet(handle_, "T:0", kRegDword, one, 4), kSpoolOk);
  std::vector<uint8_t> buffer(1024);
  EXPECT_EQ(factory_->GetPrinterBlob(TestContext(1), "T", buffer.data(), 1024, &length), 0);
  // Now the type is right, but the chunk is one byte over the limit of 248. The 1024-byte buffer
  // has room for it, so the refusal comes from the chunk and not from a lack of space.
  std::vector<uint8_t> long_chunk(249, 1);
  ASSERT_EQ(PrinterDataSet(handle_, "T:0", kRegBinary, long_chunk.data(), 249), kSpoolOk);
  EXPECT_EQ(factory_->GetPrinterBlob(TestContext(1), "T", buffer.data(), 1024, &length), 0);
  // A missing chunk.
  const uint8_t two[4] = {2, 0, 0, 0};
  // The count says two chunks, but only "M:0" is written.
  ASSERT_EQ(PrinterDataSet(handle_, "M", kRegDword, two, 4), kSpoolOk);
  ASSERT_EQ(PrinterDataSet(handle_, "M:0", kRegBinary, one, 4), kSpoolOk);
  EXPECT_EQ(factory_->GetPrinterBlob(TestContext(1), "M", buffer.data(), 1024, &length), 0);
}

TEST_F(PoolTest, DirectNamesLiveUnderTheUsersDriverKey) {
  const std::string key = "Software\\Quvantis\\QVMonolithicPrinters\\A";
  const std::string name = "???\\2147483649\\" + key + "\\B";
  std::vector<uint8_t> data = Pattern(300);
  ASSERT_EQ(factory_->SetPrinterBlob(TestContext(1), name, data.data(), 300), 1);
  uint32_t count = 0;
  ASSERT_TRUE(RegistryGetDword(kRegRootCurrentUser, key, "B", &count));
  // 300 / 248 + 1 = 2 chunks, of 248 and 52 bytes.
  EXPECT_EQ(count, 2u);
  RegistryValue chunk;
  ASSERT_TRUE(RegistryGetValue(kRegRootCurrentUser, key, "B:0", &chunk));
  EXPECT_EQ(chunk.type, kRegBinary);
  EXPECT_EQ(chunk.data.size(), 248u);
  ASSERT_TRUE(RegistryGetValue(kRegRootCurrentUser, key, "B:1", &chunk));
  EXPECT_EQ(chunk.data.size(), 52u);
  EXPECT_EQ(ReadBlob(name, 496), data);
  // Nothing went to the printer's data.
  uint32_t type = 0;
  std::vector<uint8_t> raw;
  EXPECT_FALSE(Raw(name, &type, &raw));

  // Shorter again: surplus chunks go.
  ASSERT_EQ(factory_->SetPrinterBlob(TestContext(1), name, data.data(), 10), 1);
  EXPECT_FALSE(RegistryGetValue(kRegRootCurrentUser, key, "B:1", &chunk));
}

TEST_F(PoolTest, DirectNamesOutsideTheDriverKeyAreRefused) {
  // Each name breaks a rule for direct names: the root must be the current user's, and the path
  // must stay inside the driver key, compared by whole segments without ".." or empty ones. The
  // marker needs its own backslash, the root must be a number, and a value name must follow.
  const char* refused[] = {
      "???\\2147483650\\Software\\Quvantis\\QVMonolithicPrinters\\A\\B",  // machine root
      "???\\2147483649\\Software\\Other\\A\\B",                            // another key
      "???\\2147483649\\Software\\Quvantis\\QVMonolithicPrintersX\\B",      // prefix of a name only
      "???\\2147483649\\Software\\Quvantis\\QVMonolithicPrinters\\..\\..\\B",
      "???\\2147483649\\Software\\Quvantis\\QVMonolithicPrinters\\\\QuicksetPoolData\\B",  // empty segment
      "???\\2147483649\\Software\\Quvantis\\QVMonolithicPrinters\\A\\",    // no value name
      "???\\x\\Software\\Quvantis\\QVMonolithicPrinters\\A\\B",
      "???2147483649\\Software\\Quvantis\\QVMonolithicPrinters\\A\\B",
  };
  const uint8_t data[4] = {1, 2, 3, 4};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    // Writer and reader have to apply the same check, so both are tried with each name.
    EXPECT_EQ(factory_->SetPrinterBlob(TestContext(1), name, data, 4), 0);
    uint32_t length = 0;
    EXPECT_EQ(factory_->GetPrinterBlob(TestContext(1), name, nullptr, 0, &length), 0);
  }
  // A refused write must leave no trace, not even an empty key created on the way.
  EXPECT_FALSE(RegistryKeyExists(kRegRootLocalMachine, "Software\\Quvantis"));
  EXPECT_FALSE(RegistryKeyExists(kRegRootCurrentUser, "Software\\Other"));
}

TEST_F(PoolTest, PoolRoundTripAndBinaryFormUnlessCompact) {
  GPoolTestNode tree(365, "physical options");
  ASSERT_EQ(factory_->SavePool(TestContext(1), "365", &tree), 1);
  std::vector<uint8_t> blob = ReadBlob("365", 1024);
  ASSERT_FALSE(blob.empty());
  // A length that is no multiple of 248 shows that the blob came back with its exact length and
  // not rounded up to whole chunks.
  EXPECT_NE(blob.size() % 248, 0u);
  MPersistentComponent* loaded = factory_->LoadPool(TestContext(1), "365", 0);
  ASSERT_NE(loaded, nullptr);
  auto* node = dynamic_cast<GPoolTestNode*>(loaded);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetId(), 365);
  EXPECT_EQ(node->Payload(), "physical options");
  // LoadPool hands the tree over to the caller, who has to delete it.
  delete loaded;

  // The compact flag belongs to the context: a second printer of another model
  // stores compactly, the first one does not, and "VSKBinPool" never does.
  AddPrinter(*factory_, 2, "Studio");
  factory_->compactFlags[TestContext(2)] = 1;
  ASSERT_EQ(factory_->SavePool(TestContext(2), "365", &tree), 1);
  ASSERT_EQ(factory_->SavePool(TestContext(2), "VSKBinPool", &tree), 1);
  std::vector<uint8_t> buffer(1024);
  uint32_t length = 0;
  ASSERT_EQ(factory_->GetPrinterBlob(TestContext(2), "365", buffer.data(), 1024, &length), 1);
  ASSERT_GE(length, 4u);
  // Puts the first four bytes together in little-endian order; the length check above makes sure
  // they belong to the blob.
  EXPECT_EQ(buffer[0] | buffer[1] << 8 | buffer[2] << 16 | buffer[3] << 24, kCompactMarker);
  ASSERT_EQ(factory_->GetPrinterBlob(TestContext(2), "VSKBinPool", buffer.data(), 1024, &length), 1);
  // The same tree saved under "VSKBinPool" must match the first printer's blob byte for byte,
  // although this context has the compact flag set.
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), blob);
  // Both forms load through the same call with the same arguments, so the loader tells them apart
  // from the blob itself.
  for (const char* name : {"365", "VSKBinPool"}) {
    MPersistentComponent* back = factory_->LoadPool(TestContext(2), name, 0);
    ASSERT_NE(back, nullptr) << name;
    delete back;
  }
  EXPECT_EQ(ReadBlob("365", 1024), blob);  // the first printer is untouched
}

TEST_F(PoolTest, SaveRetriesWithLargerBuffersThenGivesUp) {
  GPoolTestNode fits(1, std::string(150, 'x'));  // 64 and 128 bytes too small, 256 enough
  fits.underestimate_ = true;
  ASSERT_EQ(factory_->SavePool(TestContext(1), "R", &fits), 1);
  MPersistentComponent* loaded = factory_->LoadPool(TestContext(1), "R", 0);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(dynamic_cast<GPoolTestNode*>(loaded)->Payload(), fits.Payload());
  delete loaded;

  // 600 characters exceed every buffer size SavePool is willing to try, so it gives up and returns
  // 0.
  GPoolTestNode too_big(1, std::string(600, 'y'));
  too_big.underestimate_ = true;
  EXPECT_EQ(factory_->SavePool(TestContext(1), "R", &too_big), 0);
  loaded = factory_->LoadPool(TestContext(1), "R", 0);  // the old pool stays
  ASSERT_NE(loaded, nullptr);
  delete loaded;
}

TEST_F(PoolTest, LargePoolIsReadInTheSecondStep) {
  // The text alone fills twelve chunks and part of a thirteenth, so the whole pool cannot come
  // from a small first read.
  GPoolTestNode tree(7, std::string(3000, 'z'));
  ASSERT_EQ(factory_->SavePool(TestContext(1), "Big", &tree), 1);
  MPersistentComponent* loaded = factory_->LoadPool(TestContext(1), "Big", 0);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(dynamic_cast<GPoolTestNode*>(loaded)->Payload().size(), 3000u);
  delete loaded;
}

TEST_F(PoolTest, FailedPoolRewriteKeepsTheOldPool) {
  GPoolTestNode first(1, std::string(400, 'a'));
  ASSERT_EQ(factory_->SavePool(TestContext(1), "365", &first), 1);
  GPoolTestNode second(2, std::string(700, 'b'));
  // The new pool needs at least three chunks for its 700 characters. Two writes succeed and the
  // third fails, in the middle of the chunks and before the count is written.
  StoreFailWritesAfter(2);
  EXPECT_EQ(factory_->SavePool(TestContext(1), "365", &second), 0);
  StoreFailWritesAfter(-1);
  MPersistentComponent* loaded = factory_->LoadPool(TestContext(1), "365", 0);
  ASSERT_NE(loaded, nullptr);
  // Id and text are both checked, so a mixture of old and new chunks would not pass as the old
  // pool.
  EXPECT_EQ(loaded->GetId(), 1);
  EXPECT_EQ(dynamic_cast<GPoolTestNode*>(loaded)->Payload(), first.Payload());
  delete loaded;
}

TEST_F(PoolTest, PoolsRestoreOnlyAllowedClasses) {
  // No filter of the test's own: what the production factory applies. A
  // settings tree comes back; a library object never does, whatever the pool,
  // its name or its form.
  GPoolTestNode tree(1, "x");
  // Shows that this name and form load when the class is allowed, so the nulls expected further
  // down come from the class check.
  ASSERT_EQ(factory_->SavePool(TestContext(1), "F", &tree), 1);
  MPersistentComponent* loaded = factory_->LoadPool(TestContext(1), "F", 0);
  EXPECT_NE(loaded, nullptr);
  delete loaded;

  GDynamicLibrary library(u"/tmp/evil.so");
  // One child is allowed and the other is not. A single forbidden object inside the tree must make
  // the whole load fail.
  MPersistentComposite holder(2);
  holder.Insert(new GPoolTestNode(3, "y"));
  holder.Insert(new GDynamicLibrary(u"/tmp/evil.so"));
  for (const char* name : {"F", "VSKBinPool", "VSKOSTrayMap", "AddedFonts", "PhySetting", "365"}) {
    SCOPED_TRACE(name);
    for (const MPersistentComponent* stored : {static_cast<const MPersistentComponent*>(&library),
                                               static_cast<const MPersistentComponent*>(&holder)}) {
      // Saving is not filtered and has to succeed; the refusal happens on loading, because stored
      // bytes may come from elsewhere.
      ASSERT_EQ(factory_->SavePool(TestContext(1), name, stored), 1);
      EXPECT_EQ(factory_->LoadPool(TestContext(1), name, 0), nullptr);
    }
  }
  // The printer upgrade's older text form is outside data too.
  RWVectorSink sink;
  RWpostream text(sink);
  RWWriteObject(text, &library);
  ASSERT_EQ(factory_->SetPrinterBlob(TestContext(1), "Old", sink.Bytes().data(),
                                     static_cast<uint32_t>(sink.Bytes().size())), 1);
  // The last argument, 1 here and 0 elsewhere, asks for the older text form. The class check must
  // hold on that path as well.
  EXPECT_EQ(factory_->LoadPool(TestContext(1), "Old", 1), nullptr);
  // Garbage bytes in the blob give null, not a crash.
  const uint8_t junk[] = {0x3A, 0xFF, 0xFF, 0x7B, 0x00};
  ASSERT_EQ(factory_->SetPrinterBlob(TestContext(1), "F", junk, sizeof junk), 1);
  EXPECT_EQ(factory_->LoadPool(TestContext(1), "F", 0), nullptr);
}

TEST_F(PoolTest, DataStoreNamesPoolsByNumber) {
  // The caller owns the store that CreateDataStore returns.
  std::unique_ptr<GDataStore> store(factory_->CreateDataStore(TestContext(1)));
  ASSERT_NE(store, nullptr);
  GPoolTestNode tree(366, "printing");
  ASSERT_EQ(store->SavePool(366, &tree), 1);
  // The number 366 becomes the pool name "366", so a pool saved through the data store can be
  // loaded by name through the factory, and by number below.
  MPersistentComponent* loaded = factory_->LoadPool(TestContext(1), "366", 0);
  ASSERT_NE(loaded, nullptr);
  delete loaded;
  loaded = store->LoadPool(366);
  ASSERT_NE(loaded, nullptr);
  delete loaded;
  EXPECT_EQ(store->SetDword("PassThrough", 3), 1);
  EXPECT_EQ(store->GetDword("PassThrough", 255), 3u);
  // The second argument is the answer for a value that does not exist; "Other" was never set, so
  // 255 comes back.
  EXPECT_EQ(store->GetDword("Other", 255), 255u);
  EXPECT_EQ(store->SetString("S", u"text"), 1);
  EXPECT_EQ(store->GetString("S", u"-"), u"text");
}

// ---- a second process sharing the store ------------------------------------

TEST_F(PoolTest, AnotherProcessReadsAndRewritesThePool) {
  GPoolTestNode tree(365, "from the parent");
  ASSERT_EQ(factory_->SavePool(TestContext(1), "365", &tree), 1);
  // The child is a separate process and learns the store directory only through this environment
  // variable. Its result must be 0 before the parent looks at what it wrote.
  ASSERT_EQ(childtest::Run("PoolChild.ReadsParentAndWritesItsOwn", {{"PRN_POOL_CHILD_DIR", directory_.string()}}), 0);
  MPersistentComponent* loaded = factory_->LoadPool(TestContext(1), "365", 0);
  ASSERT_NE(loaded, nullptr);
  // The child's 900 characters need more chunks than the parent's short text, so the parent has to
  // read the new count and must not rely on what it saved itself.
  EXPECT_EQ(dynamic_cast<GPoolTestNode*>(loaded)->Payload(), std::string(900, 'c'));
  delete loaded;
}

// The child of the test above.
PRN_CHILD_TEST(PoolChild, ReadsParentAndWritesItsOwn) {
  const char* directory = std::getenv("PRN_POOL_CHILD_DIR");
  ASSERT_NE(directory, nullptr);
  // The store must point at the parent's directory before the factory reads any pool.
  StoreSetDirectory(directory);
  auto* factory = new TestFactory;
  // Only the context's printer name is set here; the pool to read already lies in the shared
  // directory.
  factory->names[TestContext(1)] = u"Office";
  MPersistentComponent* loaded = factory->LoadPool(TestContext(1), "365", 0);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(dynamic_cast<GPoolTestNode*>(loaded)->Payload(), "from the parent");
  delete loaded;
  GPoolTestNode mine(365, std::string(900, 'c'));
  // EXPECT instead of ASSERT lets the test go on to the cleanup below even if the save fails.
  EXPECT_EQ(factory->SavePool(TestContext(1), "365", &mine), 1);
  DeleteOSFactory();
  StoreClose();
}

}  // namespace

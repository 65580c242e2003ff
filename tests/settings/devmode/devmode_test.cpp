// DEVMODE buffer: golden layout of a fresh buffer, blob round trips in both
// serialisation kinds, bounds on incoming DEVMODEs, failed stores that leave
// the stored blob alone, copy-out forms and the n-up migration.
#include <gtest/gtest.h>

#include <zlib.h>

#include <vector>

#include "core/binarydata.h"
#include "platform/classlib/rwobjectio.h"
#include "platform/classlib/rwpstream.h"
#include "settings/attributecomposite.h"
#include "settings/devmode.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace DevmodeLayout;

class FakeContext : public GDevmodeContext {
 public:
  int16_t kind = 1;
  uint32_t flags = 0;
  std::u16string driver = u"Colour Laser PCL XL";
  const void* SchemaKey() const override { return this; }
  MPersistentComponent* NewDefaultSettings() const override {
    auto* g = new GAttributeComposite(360);
    g->Insert(new GValueAttribute(1, 253));
    g->Insert(new GStringAttribute("", 301));
    auto* nup = new GAttributeComposite(329);
    for (int32_t id : {266, 267, 268}) nup->Insert(new GValueAttribute(0, id));
    g->Insert(nup);
    return g;
  }
  MPersistentComponent* FindConfigurationNode(int32_t) const override { return nullptr; }
  std::u16string PrinterName() const override { return u"Office"; }
  std::u16string DriverName() const override { return driver; }
  uint32_t ApplicationFlags() const override { return flags; }
  int16_t SerialisationKind() const override { return kind; }
};

struct Tree {
  explicit Tree(MPersistentComponent* n) : node(n) {}
  ~Tree() {
    if (node != nullptr) DeleteIfUnreferenced(node);
  }
  MPersistentComponent* node;
};

MPersistentComponent* JobTree(int16_t duplex) {
  auto* root = new GAttributeComposite(0);
  auto* g = new GAttributeComposite(360);
  g->Insert(new GValueAttribute(duplex, 253));
  g->Insert(new GStringAttribute("job", 301));
  root->Insert(g);
  return root;
}

uint16_t U16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

int16_t Duplex(MPersistentComponent* tree) {
  auto* v = dynamic_cast<GValueAttribute*>(tree->FindById(253));
  return v != nullptr ? v->GetValue() : -99;
}

TEST(DevmodeLayoutGolden, FreshBufferAndHeader) {
  FakeContext context;
  GDevmode d(&context);
  d.SetContext();
  Bytes expected(1172, 0);
  const char16_t* printer = u"Office";
  for (int i = 0; printer[i] != 0; ++i) expected[i * 2] = static_cast<uint8_t>(printer[i]);
  expected[64] = 0x01, expected[65] = 0x04;   // dmSpecVersion 0x401
  expected[66] = 24;                          // dmDriverVersion
  expected[68] = 220;                         // dmSize
  expected[70] = 0xB8, expected[71] = 0x03;   // dmDriverExtra 952
  expected[220] = 0x94, expected[221] = 0x04; // total size 1172
  expected[222] = 46;                         // header size
  const char* driver = "Colour Laser PCL XL";
  for (int i = 0; driver[i] != 0; ++i) expected[224 + i] = static_cast<uint8_t>(driver[i]);
  expected[262] = 4;                          // format mark
  expected[264] = 50;                         // settings revision
  expected[268] = 0x86, expected[269] = 0x03; // blob capacity 902
  EXPECT_EQ(Bytes(d.Buffer().begin(), d.Buffer().end()), expected);
  d.SetApplicationFlags(0x01020304);
  d.SetTimeBias(-60);
  EXPECT_EQ((Bytes(d.Buffer().begin() + 256, d.Buffer().begin() + 262)), (Bytes{4, 3, 2, 1, 0xC4, 0xFF}));
}

TEST(DevmodeLayout, DriverNameBoundedTo32Bytes) {
  FakeContext context;
  context.driver = std::u16string(40, u'x');
  GDevmode d(&context);
  d.SetContext();
  EXPECT_EQ(d.PrivateDriverName(), std::string(32, 'x'));
  EXPECT_EQ(d.Buffer()[256], 0);  // the flags after the name are untouched
}

class DevmodeBlob : public ::testing::TestWithParam<int16_t> {};

TEST_P(DevmodeBlob, StoreThenMergeIntoFreshObject) {
  FakeContext context;
  context.kind = GetParam();
  GDevmode a(&context);
  a.SetContext();
  Tree job(JobTree(2));
  ASSERT_EQ(a.StoreSettings(job.node), 1);
  const uint16_t length = a.BlobLength();
  ASSERT_GT(length, 0);
  ASSERT_LE(length, 902);
  // The blob is plain zlib.
  Bytes raw(4096);
  uLongf rawLength = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &rawLength, a.Buffer().data() + 270, length), Z_OK);
  if (GetParam() == 1) EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 20), Bytes(20, 0x73));

  GDevmode b(&context);  // its own blob is empty: d's blob must still be read
  b.SetContext();
  Bytes incoming(a.Buffer().begin(), a.Buffer().end());
  incoming[256] = 7;
  ASSERT_EQ(b.MergeFrom(incoming), 1);
  ASSERT_NE(b.Settings(), nullptr);
  EXPECT_EQ(Duplex(b.Settings()), 2);
  EXPECT_EQ(b.ApplicationFlags(), 7u);
  EXPECT_GT(b.BlobLength(), 0);
}
INSTANTIATE_TEST_SUITE_P(Kinds, DevmodeBlob, ::testing::Values(int16_t{0}, int16_t{1}));

TEST(DevmodeBlob, ForeignOrDamagedDevmodesGiveNoTree) {
  FakeContext context;
  GDevmode a(&context);
  a.SetContext();
  Tree job(JobTree(2));
  ASSERT_EQ(a.StoreSettings(job.node), 1);
  const Bytes good(a.Buffer().begin(), a.Buffer().end());
  GDevmode b(&context);
  b.SetContext();
  Bytes longBlob = good;
  longBlob[266] = 0x87, longBlob[267] = 0x03;  // 903
  Bytes shortBuffer(good.begin(), good.begin() + 1000);
  Bytes smallExtra = good;
  smallExtra[70] = 100, smallExtra[71] = 0;
  Bytes otherDriver = good;
  otherDriver[224] = 'Z';
  Bytes noBlob = good;
  noBlob[270] = 0;
  for (const Bytes& d : {longBlob, shortBuffer, smallExtra, noBlob}) {
    Tree t(b.ReadBlob(d, 0));
    EXPECT_EQ(t.node, nullptr);
  }
  EXPECT_EQ(b.IsCompatible(otherDriver), 0);
  EXPECT_EQ(b.IsCompatible(shortBuffer), 0);
  EXPECT_EQ(b.IsCompatible(good), 1);
  EXPECT_EQ(b.IsValidPrivate(good), 1);
  EXPECT_EQ(b.IsValidPrivate(shortBuffer), 0);
  // A private part found at a larger dmSize is read there.
  Bytes moved(good.begin(), good.begin() + 220);
  moved.resize(240, 0);
  moved.insert(moved.end(), good.begin() + 220, good.end());
  moved[68] = 240;
  Tree t(b.ReadBlob(moved, 0));
  ASSERT_NE(t.node, nullptr);
  EXPECT_EQ(Duplex(t.node), 2);
}

TEST(DevmodeBlob, ObjectStreamBlobCreatesSettingsClassesOnly) {
  FakeContext context;
  context.kind = 0;
  GDevmode d(&context);
  d.SetContext();
  auto* root = new GAttributeComposite(0);
  root->Insert(new GValueAttribute(1, 253));
  Tree evil(root);
  RWVectorSink sink;
  RWpostream stream(sink);
  GBinaryData data;  // not a settings class
  RWWriteObject(stream, &data);
  Bytes serial = sink.Take();
  Bytes packed(902);
  uLongf packedLength = packed.size();
  ASSERT_EQ(compress(packed.data(), &packedLength, serial.data(), serial.size()), Z_OK);
  Bytes buffer(d.Buffer().begin(), d.Buffer().end());
  std::copy_n(packed.begin(), packedLength, buffer.begin() + 270);
  buffer[266] = static_cast<uint8_t>(packedLength);
  buffer[267] = static_cast<uint8_t>(packedLength >> 8);
  Tree t(d.ReadBlob(buffer, 0));
  EXPECT_EQ(t.node, nullptr);
}

TEST(DevmodeBlob, FailedStoreKeepsBlobAndLength) {
  FakeContext context;
  GDevmode d(&context);
  d.SetContext();
  Tree job(JobTree(2));
  ASSERT_EQ(d.StoreSettings(job.node), 1);
  const Bytes before(d.Buffer().begin(), d.Buffer().end());
  // Random-looking text that does not compress into 902 bytes.
  std::string noise;
  uint32_t x = 12345;
  for (int i = 0; i < 1500; ++i) {
    x = x * 1103515245 + 12345;
    noise.push_back(static_cast<char>('!' + (x >> 16) % 90));
  }
  Tree big(new GAttributeComposite(0));
  auto* g = new GAttributeComposite(360);
  g->Insert(new GStringAttribute(noise, 301));
  g->Insert(new GValueAttribute(1, 253));
  g->Insert(new GValueAttribute(9, 291));  // would change dmCopies
  big.node->Insert(g);
  EXPECT_EQ(d.StoreSettings(big.node), 0);
  EXPECT_EQ(Bytes(d.Buffer().begin(), d.Buffer().end()), before);
}

TEST(DevmodeCopyOut, PublicOnlyForFlaggedApplications) {
  FakeContext context;
  GDevmode d(&context);
  d.SetContext();
  Bytes out(1172, 0xEE);
  EXPECT_EQ(d.CopyOut(out), 1172u);
  EXPECT_EQ(out[255], 0);  // the driver name's last byte
  EXPECT_EQ(U16(out, 266), d.BlobLength());
  context.flags = 0x100;
  Bytes small(220);
  EXPECT_EQ(d.CopyOut(small), 220u);
  EXPECT_EQ(U16(small, 68), 220);
  EXPECT_EQ(U16(small, 70), 0);
  Bytes tooSmall(100);
  EXPECT_EQ(d.CopyOut(tooSmall), 0u);
}

TEST(DevmodeMigration, OlderObjectStreamBlobMovesNupValues) {
  FakeContext context;
  context.kind = 1;
  GDevmode d(&context);
  d.SetContext();
  auto* root = new GAttributeComposite(0);
  auto* g = new GAttributeComposite(360);
  g->Insert(new GValueAttribute(0, 253));
  auto* printing = new GAttributeComposite(362);
  printing->Insert(new GValueAttribute(4, 266));
  printing->Insert(new GValueAttribute(1, 267));
  printing->Insert(new GValueAttribute(2, 268));
  g->Insert(printing);
  root->Insert(g);
  Tree old(root);
  RWVectorSink sink;
  RWpostream stream(sink);
  RWWriteObject(stream, old.node);
  Bytes serial = sink.Take();
  Bytes packed(902);
  uLongf packedLength = packed.size();
  ASSERT_EQ(compress(packed.data(), &packedLength, serial.data(), serial.size()), Z_OK);
  Bytes buffer(d.Buffer().begin(), d.Buffer().end());
  std::copy_n(packed.begin(), packedLength, buffer.begin() + 270);
  buffer[266] = static_cast<uint8_t>(packedLength);
  buffer[267] = static_cast<uint8_t>(packedLength >> 8);
  ASSERT_EQ(d.MergeFrom(buffer), 1);
  ASSERT_NE(d.Settings(), nullptr);
  EXPECT_EQ(Duplex(d.Settings()), 0);
  auto* nup = d.Settings()->FindById(329);
  ASSERT_NE(nup, nullptr);
  EXPECT_EQ(dynamic_cast<GValueAttribute*>(nup->FindById(266))->GetValue(), 4);
  EXPECT_EQ(dynamic_cast<GValueAttribute*>(nup->FindById(268))->GetValue(), 2);
  EXPECT_EQ(d.Settings()->FindById(362), nullptr);
}

}  // namespace

// DEVMODE object: the golden 1172 bytes of a default DEVMODE with its compact
// blob, store and merge round trips in both serialisation kinds, bounds on
// incoming DEVMODEs, the older blob forms, printer commands kept out of
// application DEVMODEs, failed stores, copy-out forms and the printer default.
#include <gtest/gtest.h>

#include <zlib.h>

#include <vector>

#include "core/binarydata.h"
#include "core/lzwcodec.h"
#include "platform/classlib/rwobjectio.h"
#include "platform/classlib/rwpstream.h"
#include "settings/devmode.h"
#include "tests/settings/devmode/fakecontext.h"
#include "tests/settings/goldenbytes.h"

namespace devmode_test {

namespace {

using namespace devmodetest;

MPersistentComponent* JobTree(int16_t duplex) {
  auto* g = new GAttributeComposite(360);
  g->Insert(new GValueAttribute(duplex, 253));
  g->Insert(new GStringAttribute("job", 301));
  return g;
}

int16_t Duplex(MPersistentComponent* tree) {
  auto* v = dynamic_cast<GValueAttribute*>(tree->FindById(253));
  return v != nullptr ? v->GetValue() : -99;
}

Bytes Zlib(const Bytes& raw) {
  Bytes packed(compressBound(raw.size()));
  uLongf length = packed.size();
  EXPECT_EQ(compress(packed.data(), &length, raw.data(), raw.size()), Z_OK);
  packed.resize(length);
  return packed;
}

Bytes Inflate(std::span<const uint8_t> packed) {
  Bytes raw(4096);
  uLongf length = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &length, packed.data(), packed.size()), Z_OK);
  raw.resize(length);
  return raw;
}

Bytes Lzw(const Bytes& raw) {
  RWVectorSink sink;
  GBitOutputStream bits(sink);
  GLzwCodec codec;
  EXPECT_EQ(codec.Encode(raw, bits), 1);
  return sink.Bytes();
}

// A tree as one collectable on a portable-text stream: the older blob form.
Bytes PortableText(const MPersistentComponent* tree) {
  RWVectorSink sink;
  RWpostream stream(sink);
  RWWriteObject(stream, tree);
  return sink.Take();
}

// `buffer` with its blob replaced by `blob`.
Bytes WithBlob(Bytes buffer, const Bytes& blob) {
  EXPECT_LE(blob.size(), 902u);
  std::fill(buffer.begin() + 270, buffer.end(), 0);
  std::copy(blob.begin(), blob.end(), buffer.begin() + 270);
  buffer[266] = static_cast<uint8_t>(blob.size());
  buffer[267] = static_cast<uint8_t>(blob.size() >> 8);
  return buffer;
}

// The golden context: a colour device (294) that collates (231), Letter as
// paper key 1, source 3 on Windows bin 2.
void GoldenContext(FakeContext& c) {
  c.SetConfig(294, 1);
  c.SetConfig(231, 1);
  c.paper[1] = 1;
  c.sources[3] = 2;
  c.defaults = [] {
    auto* g = new GAttributeComposite(360);
    g->Insert(new GValueAttribute(0, 265));
    g->Insert(new GValueAttribute(1, 260));
    g->Insert(new GValueAttribute(1, 291));
    g->Insert(new GValueAttribute(3, 258));
    auto* resolution = new GAttributeComposite(249);
    resolution->Insert(new GValueAttribute(600, 323));
    resolution->Insert(new GValueAttribute(600, 324));
    g->Insert(resolution);
    g->Insert(new GValueAttribute(1, 294));
    g->Insert(new GValueAttribute(0, 296));
    g->Insert(new GValueAttribute(0, 253));
    g->Insert(new GValueAttribute(1, 292));
    return g;
  };
}

TEST(DevmodeGolden, DefaultDevmodeWithCompactBlob) {
  FakeContext context;
  GoldenContext(context);
  context.mode = 1;  // the model colour mode under which colour round-trips
  GDevmode d(&context);
  ASSERT_EQ(d.StoreSettings(nullptr), 1);

  // The compact form, mode 0: signature, then group 360 with its records.
  golden::Bytes compact;
  for (int i = 0; i < 20; ++i) compact.u8(0x73);
  compact.u8(1).u16(1).u16(360).u16(46);         // composite: version, id, length 4 + 42
  compact.u8(110).u16(265);                      // orientation 0
  compact.u8(111).u16(260);                      // paper key 1
  compact.u8(111).u16(291);                      // copies 1
  compact.u8(113).u16(258);                      // source 3
  compact.u8(1).u16(1).u16(249).u16(14);         // resolution group, length 4 + 10
  compact.u8(3).u16(323).i16(600);               // 600 does not fit a small-value tag
  compact.u8(3).u16(324).i16(600);
  compact.u8(0);
  compact.u8(111).u16(294);                      // colour device
  compact.u8(110).u16(296);                      // colour setting 0
  compact.u8(110).u16(253);                      // duplex off
  compact.u8(111).u16(292);                      // collate
  compact.u8(0);
  const Bytes blob = Zlib(compact);

  golden::Bytes e;
  for (char16_t c : std::u16string(u"Office")) e.u16(c);
  while (e.get().size() < 64) e.u8(0);
  e.u16(0x401).u16(24).u16(220).u16(952);
  e.u32(0x1 | 0x2 | 0x100 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x8000);  // dmFields
  e.i16(1);    // dmOrientation: 0 degrees
  e.i16(1);    // dmPaperSize: key 1
  e.i16(0);    // dmPaperLength
  e.i16(0);    // dmPaperWidth
  e.i16(100);  // dmScale
  e.i16(1);    // dmCopies
  e.i16(2);    // dmDefaultSource: bin of source 3
  e.i16(600);  // dmPrintQuality
  e.i16(2);    // dmColor: 296 = 0 on a colour device
  e.i16(1);    // dmDuplex: off
  e.i16(600);  // dmYResolution
  e.i16(0);    // dmTTOption
  e.i16(1);    // dmCollate
  for (char16_t c : std::u16string(u"Letter")) e.u16(c);  // kept, but DM_FORMNAME is clear
  while (e.get().size() < 220) e.u8(0);
  e.u16(1172).u16(46).raw("Colour Laser PCL XL");
  while (e.get().size() < 256) e.u8(0);
  e.u32(0).u16(0).u16(4).u16(50).u16(static_cast<uint16_t>(blob.size())).u16(902).append(blob);
  while (e.get().size() < 1172) e.u8(0);

  EXPECT_EQ(Copy(d.Buffer()), e.get());
  EXPECT_EQ(Inflate(d.Buffer().subspan(270, d.BlobLength())), compact.get());

  // The same bytes merged into a second object give the same tree and buffer.
  GDevmode second(&context);
  ASSERT_EQ(second.MergeFrom(d.Buffer()), 1);
  ASSERT_NE(second.Settings(), nullptr);
  EXPECT_TRUE(second.Settings()->IsDeepEqual(d.Settings()));
  EXPECT_EQ(Copy(second.Buffer()), e.get());
}

class DevmodeBlob : public ::testing::TestWithParam<int16_t> {};

TEST_P(DevmodeBlob, StoreThenMergeIntoFreshObject) {
  FakeContext context;
  context.kind = GetParam();
  GDevmode a(&context);
  Tree job(JobTree(2));
  ASSERT_EQ(a.StoreSettings(job.node), 1);
  const uint16_t length = a.BlobLength();
  ASSERT_GT(length, 0);
  ASSERT_LE(length, 902);
  const Bytes raw = Inflate(a.Buffer().subspan(270, length));
  if (GetParam() == 1) {
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 20), Bytes(20, 0x73));
  }

  // The receiver's own blob is empty: the incoming one must still be read.
  GDevmode b(&context);
  ASSERT_EQ(b.BlobLength(), 0);
  Bytes incoming = Copy(a.Buffer());
  incoming[256] = 7;
  incoming[260] = 0xC4, incoming[261] = 0xFF;
  ASSERT_EQ(b.MergeFrom(incoming), 1);
  ASSERT_NE(b.Settings(), nullptr);
  EXPECT_EQ(Duplex(b.Settings()), 2);
  EXPECT_EQ(b.ApplicationFlags(), 7u);
  EXPECT_EQ(b.TimeBias(), -60);
  EXPECT_GT(b.BlobLength(), 0);

  // An incoming DEVMODE without a blob is not decompressed: the tree stays.
  Bytes empty = incoming;
  empty[270] = 0;
  std::fill(empty.begin() + 72, empty.begin() + 76, 0);  // no public fields either
  Tree other(JobTree(0));
  ASSERT_EQ(b.StoreSettings(other.node), 1);
  ASSERT_EQ(b.MergeFrom(empty), 1);
  EXPECT_EQ(Duplex(b.Settings()), 0);
}
INSTANTIATE_TEST_SUITE_P(Kinds, DevmodeBlob, ::testing::Values(int16_t{0}, int16_t{1}));

TEST(DevmodeBlobBounds, ForeignOrDamagedDevmodesGiveNoTree) {
  FakeContext context;
  GDevmode a(&context);
  Tree job(JobTree(2));
  ASSERT_EQ(a.StoreSettings(job.node), 1);
  const Bytes good = Copy(a.Buffer());
  GDevmode b(&context);
  auto with = [&](std::initializer_list<std::pair<size_t, uint8_t>> edits) {
    Bytes d = good;
    for (auto [at, v] : edits) d[at] = v;
    return d;
  };
  const Bytes cases[] = {
      with({{266, 0x87}, {267, 0x03}}),       // blob length 903
      Bytes(good.begin(), good.begin() + 1000),  // shorter than its sizes say
      with({{70, 100}, {71, 0}}),              // dmDriverExtra 100
      with({{68, 0xFF}, {69, 0xFF}}),          // dmSize past the buffer
      with({{68, 10}, {69, 0}}),               // dmSize inside the header
      with({{270, 0}}),                        // first blob byte 0: no blob
      with({{268, 0}, {269, 0}}),              // capacity 0
      with({{271, 0x55}, {272, 0x55}}),        // damaged zlib data
  };
  for (const Bytes& d : cases) {
    Tree t(b.ReadBlob(d, 0));
    EXPECT_EQ(t.node, nullptr);
  }
  EXPECT_EQ(b.IsCompatible(cases[1]), 0);
  EXPECT_EQ(b.IsCompatible(cases[2]), 0);
  EXPECT_EQ(b.IsCompatible(good), 1);
  Bytes otherDriver = good;
  otherDriver[224] = 'Z';
  EXPECT_EQ(b.IsCompatible(otherDriver), 0);
  EXPECT_EQ(b.IsValidPrivate(good), 1);
  EXPECT_EQ(b.IsValidPrivate(cases[1]), 0);
  // A private part found at a larger dmSize is read there.
  Bytes moved(good.begin(), good.begin() + 220);
  moved.resize(240, 0);
  moved.insert(moved.end(), good.begin() + 220, good.end());
  moved[68] = 240;
  Tree t(b.ReadBlob(moved, 0));
  ASSERT_NE(t.node, nullptr);
  EXPECT_EQ(Duplex(t.node), 2);
  // Short and tiny buffers merge as public parts only.
  for (size_t n : {0u, 10u, 72u, 100u, 220u}) EXPECT_NO_FATAL_FAILURE(b.MergeFrom(Bytes(good.begin(), good.begin() + n)));
}

TEST(DevmodeBlobBounds, DriverNameReadsStopAt32Bytes) {
  FakeContext context;
  context.driver = std::u16string(40, u'x');
  GDevmode d(&context);
  EXPECT_EQ(d.PrivateDriverName(), std::string(32, 'x'));
  EXPECT_EQ(d.Buffer()[256], 0);  // the flags after the name are untouched
  Bytes out(1172);
  ASSERT_EQ(d.CopyOut(out), 1172u);
  EXPECT_EQ(out[255], 0);
  // Names equal in all 32 bytes, without a terminator, are the same driver.
  EXPECT_EQ(d.IsCompatible(Copy(d.Buffer())), 1);
}

// A DEVMODE handed out carries the driver name cut to 31 bytes and a NUL; for
// a driver name of 32 characters or more it must still merge back with its
// settings (it used to come back as a foreign DEVMODE: public part only).
TEST(DevmodeBlobBounds, CopiesOfALongDriverNameMergeBackWithTheirSettings) {
  for (size_t length : {31u, 32u, 40u}) {
    for (int16_t kind : {0, 1}) {
      FakeContext context;
      context.kind = kind;
      context.driver = std::u16string(length, u'x');
      GDevmode a(&context);
      Tree job(JobTree(2));
      ASSERT_EQ(a.StoreSettings(job.node), 1);
      Bytes out(1172);
      ASSERT_EQ(a.CopyOut(out), 1172u);
      EXPECT_EQ(a.IsCompatible(out), 1) << length << " " << kind;
      GDevmode b(&context);
      ASSERT_EQ(b.MergeFrom(out), 1);
      Tree merged(b.ReadBlob(b.Buffer(), 0));
      ASSERT_NE(merged.node, nullptr);
      EXPECT_EQ(Duplex(merged.node), 2) << length << " " << kind;
      // Another driver, differing within the first 31 bytes, stays foreign.
      Bytes other = out;
      other[224] = 'y';
      EXPECT_EQ(b.IsCompatible(other), 0);
    }
  }
}

TEST(DevmodeBlobBounds, ObjectStreamBlobCreatesSettingsClassesOnly) {
  FakeContext context;
  context.kind = 0;
  GDevmode d(&context);
  GBinaryData data;  // not a settings class
  const Bytes buffer = WithBlob(Copy(d.Buffer()), Zlib(PortableText(&data)));
  Tree t(d.ReadBlob(buffer, 0));
  EXPECT_EQ(t.node, nullptr);
  // Bytes that are not a stream at all read as no blob.
  Tree u(d.ReadBlob(WithBlob(Copy(d.Buffer()), Zlib(Bytes(300, 0x3A))), 0));
  EXPECT_EQ(u.node, nullptr);
}

TEST(DevmodeBlobCommands, RawPrinterCommandsTakeTheModelDefaults) {
  for (int16_t kind : {0, 1}) {
    FakeContext context;
    context.kind = kind;
    context.defaults = [] {
      auto* g = new GAttributeComposite(360);
      g->Insert(new GValueAttribute(1, 253));
      g->Insert(new GStringAttribute("@PJL COMMENT model", 240));
      auto* job = new GAttributeComposite(362);
      job->Insert(new GStringAttribute("", 985));
      job->Insert(new GStringAttribute("", 986));
      g->Insert(job);
      return g;
    };
    GDevmode a(&context);
    auto* g = new GAttributeComposite(360);
    g->Insert(new GValueAttribute(2, 253));
    g->Insert(new GStringAttribute("@PJL SET INJECTED=ON", 240));
    auto* job = new GAttributeComposite(362);
    job->Insert(new GStringAttribute("@PJL RDYMSG", 985));
    job->Insert(new GStringAttribute("\x1b%-12345X", 986));
    job->Insert(new GStringAttribute("segment", 596));
    g->Insert(job);
    Tree app(g);
    ASSERT_EQ(a.StoreSettings(app.node), 1);

    GDevmode b(&context);
    ASSERT_EQ(b.MergeFrom(a.Buffer()), 1);
    MPersistentComponent* tree = b.Settings();
    ASSERT_NE(tree, nullptr);
    SCOPED_TRACE(kind);
    EXPECT_EQ(Duplex(tree), 2);  // ordinary settings come through
    auto text = [&](int32_t id) {
      auto* s = dynamic_cast<GStringAttribute*>(tree->FindById(id));
      return s != nullptr ? s->String() : std::string("<none>");
    };
    EXPECT_EQ(text(240), "@PJL COMMENT model");
    EXPECT_EQ(text(985), "");
    EXPECT_EQ(text(986), "");
    EXPECT_EQ(text(596), "<none>");
  }
}

// Each printer command alone, at each depth, is found and dropped; a tree
// without one comes through whole.
TEST(DevmodeBlobCommands, ACommandAloneIsFoundAtAnyDepth) {
  FakeContext context;
  context.kind = 0;
  context.defaults = [] {
    auto* g = new GAttributeComposite(360);
    g->Insert(new GValueAttribute(1, 253));
    return g;
  };
  for (int32_t id : {0, 240, 985, 986, 596}) {
    for (int depth : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "id " << id << " depth " << depth);
      auto* g = new GAttributeComposite(360);
      g->Insert(new GValueAttribute(2, 253));
      MPersistentComponent* parent = g;
      for (int level = 0; level < depth; ++level) {
        auto* inner = new GAttributeComposite(400 + level);
        inner->Insert(new GStringAttribute("kept", 500 + level));
        parent->Insert(inner);
        parent = inner;
      }
      if (id != 0) parent->Insert(new GStringAttribute("@PJL INJECTED", id));
      Tree app(g);
      GDevmode a(&context);
      ASSERT_EQ(a.StoreSettings(app.node), 1);
      GDevmode b(&context);
      ASSERT_EQ(b.MergeFrom(a.Buffer()), 1);
      MPersistentComponent* tree = b.Settings();
      ASSERT_NE(tree, nullptr);
      EXPECT_EQ(Duplex(tree), 2);
      for (int level = 0; level < depth; ++level) EXPECT_NE(tree->FindById(500 + level), nullptr);
      for (int32_t command : {240, 985, 986, 596}) EXPECT_EQ(tree->FindById(command), nullptr);
    }
  }
}

TEST(DevmodeStore, FailedStoreKeepsPublicPartBlobAndLength) {
  FakeContext context;
  context.SetConfig(294, 1);
  GDevmode d(&context);
  Tree job(JobTree(2));
  ASSERT_EQ(d.StoreSettings(job.node), 1);
  const Bytes before = Copy(d.Buffer());
  // Random-looking text that does not compress into 902 bytes.
  std::string noise;
  uint32_t x = 12345;
  for (int i = 0; i < 1500; ++i) {
    x = x * 1103515245 + 12345;
    noise.push_back(static_cast<char>('!' + (x >> 16) % 90));
  }
  Tree big(new GAttributeComposite(360));
  big.node->Insert(new GStringAttribute(noise, 301));
  big.node->Insert(new GValueAttribute(1, 253));
  big.node->Insert(new GValueAttribute(9, 291));  // would change dmCopies
  EXPECT_EQ(d.StoreSettings(big.node), 0);
  EXPECT_EQ(Copy(d.Buffer()), before);
}

// A driver name of 32 characters or more is cut by the terminator of the
// copy handed out; that copy still belongs to the driver, and its private
// settings are taken.
TEST(DevmodeBlobBounds, CopiesOfALongDriverNameStayCompatible) {
  FakeContext context;
  context.driver = u"Quvantis ColourLaser 5500 Series PCL XL";
  GDevmode d(&context);
  Tree job(JobTree(2));
  ASSERT_EQ(d.StoreSettings(job.node), 1);
  Bytes out(1172);
  ASSERT_EQ(d.CopyOut(out), 1172u);
  EXPECT_EQ(d.IsCompatible(out), 1);
  GDevmode fresh(&context);
  ASSERT_EQ(fresh.MergeFrom(out), 1);
  ASSERT_NE(fresh.Settings(), nullptr);
  EXPECT_EQ(Duplex(fresh.Settings()), 2);
}

TEST(DevmodeCopy, CopyOutCopyFromAndEqualBuffers) {
  FakeContext context;
  GDevmode d(&context);
  Tree job(JobTree(2));
  ASSERT_EQ(d.StoreSettings(job.node), 1);
  Bytes out(1172, 0xEE);
  EXPECT_EQ(d.CopyOut(out), 1172u);
  EXPECT_EQ(out[255], 0);
  EXPECT_EQ(U16(out, 266), d.BlobLength());
  EXPECT_EQ(d.EqualBuffers(out), 1);
  out[1000] ^= 1;
  EXPECT_EQ(d.EqualBuffers(out), 0);
  EXPECT_EQ(d.EqualBuffers(Bytes(out.begin(), out.begin() + 500)), 0);

  GDevmode other(&context);
  ASSERT_EQ(other.CopyFrom(d), 1);
  EXPECT_EQ(other.EqualBuffers(d.Buffer()), 1);
  EXPECT_NE(other.Settings(), nullptr);
  EXPECT_EQ(Duplex(other.Settings()), 1);  // its own tree: the defaults
  GDevmode copy(d);
  EXPECT_EQ(Copy(copy.Buffer()), Copy(d.Buffer()));
  ASSERT_NE(copy.Settings(), d.Settings());
  EXPECT_TRUE(copy.Settings()->IsDeepEqual(d.Settings()));

  context.flags = 0x100;
  Bytes small(220);
  EXPECT_EQ(d.CopyOut(small), 220u);
  EXPECT_EQ(U16(small, 68), 220);
  EXPECT_EQ(U16(small, 70), 0);
  Bytes tooSmall(100);
  EXPECT_EQ(d.CopyOut(tooSmall), 0u);
}

// An older DEVMODE (object stream, n-up values in group 362) compressed as
// given; merged, it comes out in the model's shape with the values in 329.
class DevmodeLegacy : public ::testing::TestWithParam<bool> {};

TEST_P(DevmodeLegacy, OlderBlobMigratesNupValues) {
  FakeContext context;
  context.kind = 1;
  GDevmode d(&context);
  auto* g = new GAttributeComposite(360);
  g->Insert(new GValueAttribute(0, 253));
  auto* printing = new GAttributeComposite(362);
  printing->Insert(new GValueAttribute(4, 266));
  printing->Insert(new GValueAttribute(1, 267));
  printing->Insert(new GValueAttribute(2, 268));
  g->Insert(printing);
  Tree old(g);
  const Bytes text = PortableText(old.node);
  const Bytes blob = GetParam() ? Lzw(text) : Zlib(text);
  const Bytes incoming = WithBlob(Copy(d.Buffer()), blob);
  ASSERT_EQ(d.MergeFrom(incoming), 1);
  ASSERT_NE(d.Settings(), nullptr);
  EXPECT_EQ(Duplex(d.Settings()), 0);
  MPersistentComponent* nup = d.Settings()->FindById(329);
  ASSERT_NE(nup, nullptr);
  EXPECT_EQ(dynamic_cast<GValueAttribute*>(nup->FindById(266))->GetValue(), 4);
  EXPECT_EQ(dynamic_cast<GValueAttribute*>(nup->FindById(267))->GetValue(), 1);
  EXPECT_EQ(dynamic_cast<GValueAttribute*>(nup->FindById(268))->GetValue(), 2);
  EXPECT_EQ(d.Settings()->FindById(362), nullptr);
  // Stored again in the current form.
  EXPECT_EQ(Inflate(d.Buffer().subspan(270, d.BlobLength()))[0], 0x73);

  // The same older blob as a printer's stored default is migrated on construction.
  context.printerDevmode = incoming;
  GDevmode fromPrinter(&context, 7);
  EXPECT_TRUE(fromPrinter.IsFromPrinter());
  ASSERT_NE(fromPrinter.Settings(), nullptr);
  EXPECT_EQ(dynamic_cast<GValueAttribute*>(fromPrinter.Settings()->FindById(266))->GetValue(), 4);
}
INSTANTIATE_TEST_SUITE_P(ZlibAndLzw, DevmodeLegacy, ::testing::Values(false, true));

TEST(DevmodePrinterDefault, OwnLayoutIsTakenOthersGiveDefaults) {
  FakeContext context;
  context.SetConfig(294, 1);
  GDevmode source(&context);
  Tree job(JobTree(2));
  ASSERT_EQ(source.StoreSettings(job.node), 1);

  context.printerDevmode = Copy(source.Buffer());
  context.dataType = "NT EMF 1.003";
  GDevmode taken(&context, 7);
  EXPECT_TRUE(taken.IsFromPrinter());
  EXPECT_TRUE(taken.IsEmfDataType());
  EXPECT_EQ(Copy(taken.Buffer()), Copy(source.Buffer()));
  ASSERT_NE(taken.Settings(), nullptr);
  EXPECT_EQ(Duplex(taken.Settings()), 2);

  const Bytes shortCopy(source.Buffer().begin(), source.Buffer().begin() + 600);
  Bytes wrongMark = Copy(source.Buffer());
  wrongMark[262] = 5;
  for (const Bytes& stored : {shortCopy, wrongMark, Bytes{}}) {
    context.printerDevmode = stored;
    context.dataType = "RAW";
    GDevmode fallback(&context, 7);
    EXPECT_FALSE(fallback.IsFromPrinter());
    EXPECT_FALSE(fallback.IsEmfDataType());
    ASSERT_NE(fallback.Settings(), nullptr);
    EXPECT_EQ(Duplex(fallback.Settings()), 1);  // the context's defaults
    EXPECT_EQ(U16(fallback.Buffer(), 84), 100);  // dmScale of the default public part
  }
}

}  // namespace

}  // namespace devmode_test

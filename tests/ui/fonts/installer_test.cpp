// The font installer: PFM parsing (character sets, selection strings, the
// record), installation into a free DIMM slot with the font module of the
// tests, PCM containers, copies of finished font data files, and the lists of
// files that could not be taken.
#include <gtest/gtest.h>

#include "fonts/pfmfile.h"
#include "platform/os/module.h"
#include "tests/ui/fonts/fontsfixture.h"
#include "ui/fontdatafile.h"
#include "ui/fontinstaller.h"

using namespace fonttest;

namespace {

const PfmSelectionFilter kAll = [](const std::string&) { return true; };
// Stands in for a printer that takes the '!' form only, so the parser can be tested without a
// driver context.
const PfmSelectionFilter kXlOnly = [](const std::string& s) { return s.find('!') != std::string::npos; };

// Codes start at 26, behind the two-byte count at 24, and run to the end of the record. A 28-byte
// record gives one code and a 30-byte record two.
std::vector<uint16_t> Codes(const PfmFont& font) {
  std::vector<uint16_t> codes;
  for (size_t at = 26; at + 1 < font.record.size(); at += 2)
    codes.push_back(static_cast<uint16_t>(font.record[at] | font.record[at + 1] << 8));
  return codes;
}

// The selection string's code comes first and the one from the character set byte second, unless
// both are the same. So 238 with "19U" gives 210 and 208, while 0 with "19U" gives 210 once.
TEST(PfmParse, CharacterSetsComeFromTheCharSetAndTheSelectionString) {
  struct Case {
    uint8_t charSet;
    std::string selection;
    std::vector<uint16_t> codes;
  } cases[] = {
      {238, "\x1B(9E\x1B(s0p10h0s0b4099T", {208}},  // key 357 gives 208, as dfCharSet 238 does
      {238, "\x1B(19U", {210, 208}},              // the string's set first
      {0, "\x1B(19U", {210}},                     // both give 210
      {0, "\x1B(1X", {210}},                      // a key without a code
      {2, "\x1B(19M", {5}},                       // symbol fonts
      {0, "X!Face!19U!rest", {210, 207}},         // the '!' form adds 207
  };
  for (const Case& c : cases) {
    PfmFields fields;
    fields.charSet = c.charSet;
    fields.selections = {c.selection};
    PfmFont font;
    ASSERT_EQ(ParsePfm(MakePfm(fields), kAll, &font), PfmResult::kOk) << c.selection;
    EXPECT_EQ(Codes(font), c.codes) << c.selection;
    EXPECT_EQ(font.record.size(), 26 + 2 * c.codes.size());
  }
}

// Pitch 0x31 has bit 0 set, so the extension table moves to 121 + 2 x (126 - 32) = 309 instead of
// 117. The selection string can be found only if the parser works that out from the first and last
// character.
TEST(PfmParse, TheRecordCarriesTheMetricsOfTheFile) {
  PfmFields fields;
  fields.weight = 700;
  fields.italic = 1;
  fields.pitchAndFamily = 0x31;
  // Two different bytes, so that a swapped order would show in the record.
  fields.pixHeight = 0x1234;
  fields.firstChar = 32;
  fields.lastChar = 126;  // variable pitch: the extension table follows the widths
  PfmFont font;
  ASSERT_EQ(ParsePfm(MakePfm(fields), kAll, &font), PfmResult::kOk);
  EXPECT_EQ(font.faceName, "Courier Test");
  EXPECT_EQ(font.selection, "\x1B(19U\x1B(s0p10h12v0s0b4099T");
  // The twelve zeros are the name lengths and offsets, which are unknown until the font goes into
  // a data file.
  EXPECT_EQ(font.record, Bytes().u32(28).zeros(12).u16(700).u8(1).u8(0).u8(0x31).u8(2).u16(0x1234).u16(1).u16(210).get());
}

// The PFM holds two selection strings, the second behind the "~XL~" marker. The filter refuses the
// first for want of a '!', and the second is cut down from "X!Courier Test!19U!tail" to "19U",
// with kind 1 to tell the form.
TEST(PfmParse, ASelectionBehindXlMarkerIsTriedWhenTheFirstIsRefused) {
  PfmFields fields;
  fields.selections = {"\x1B(19U\x1B(s0p10h12v0s0b4099T", "X!Courier Test!19U!tail"};
  PfmFont font;
  ASSERT_EQ(ParsePfm(MakePfm(fields), kXlOnly, &font), PfmResult::kOk);
  EXPECT_EQ(font.kind, 1);
  EXPECT_EQ(font.selection, "19U");
  // If every string is refused the result is kUnsupported, but the face name is still answered;
  // the installer needs it to name the font in its report.
  EXPECT_EQ(ParsePfm(MakePfm(fields), [](const std::string&) { return false; }, &font), PfmResult::kUnsupported);
  EXPECT_EQ(font.faceName, "Courier Test");
}

// A bad size or face name makes the file kInvalid. If the face can be read but no selection string
// can be reached, the result is kUnsupported.
TEST(PfmParse, DamagedFilesAreRefusedWithoutReadingPastTheirEnd) {
  const std::vector<uint8_t> good = MakePfm(PfmFields());
  auto with32 = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  };
  // The table would start at 121 + 2 x (100 - 200) = -79, before the beginning of the file.
  std::vector<uint8_t> backwards = good;  // a variable-pitch font whose last character comes first
  backwards[90] = 0x31;
  backwards[95] = 200;
  backwards[96] = 100;
  PfmFields shortSelection;
  shortSelection.selections = {"\x1B("};
  // The content stays valid and only zeros are added, so the size alone is the reason for the
  // refusal. The limit itself is already too large.
  std::vector<uint8_t> big = good;
  big.resize(PfmLimits::kMaxFileSize, 0);
  // The face offset occupies bytes 105 to 108, so a file of 108 bytes lacks its last byte. The
  // face name is the last thing in the file, so dropping one byte takes its zero. In this
  // fixed-pitch file the driver information starts at 117 + 30 = 147, with the selection offset at
  // 155.
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    PfmResult result;
  } cases[] = {
      {"too short for the face offset", std::vector<uint8_t>(good.begin(), good.begin() + 108), PfmResult::kInvalid},
      {"face offset past the end", with32(105, 70000), PfmResult::kInvalid},
      {"face without its zero", std::vector<uint8_t>(good.begin(), good.end() - 1), PfmResult::kInvalid},
      {"64535 bytes", big, PfmResult::kInvalid},
      {"driver information past the end", with32(117 + 22, 70000), PfmResult::kUnsupported},
      {"selection offset past the end", with32(117 + 30 + 8, 70000), PfmResult::kUnsupported},
      {"last character below the first", backwards, PfmResult::kUnsupported},
      {"selection too short", MakePfm(shortSelection), PfmResult::kUnsupported},
  };
  for (const Case& c : cases) {
    PfmFont font;
    EXPECT_EQ(ParsePfm(c.file, kAll, &font), c.result) << c.what;
  }
}

// A container is walked by the size field in each PFM, so one bad size hides everything behind it.
TEST(PcmRead, ContainersListTheirPfmsUpToTheFirstThatDoesNotFit) {
  PfmFields a, b;
  b.face = "Second";
  std::vector<uint8_t> bytes = MakePcm("Cartridge", {MakePfm(a), MakePfm(b)});
  PcmContainer container;
  ASSERT_TRUE(ReadPcmContainer(bytes, &container));
  EXPECT_EQ(container.title, "Cartridge");
  ASSERT_EQ(container.pfms.size(), 2u);
  // A size beyond the file ends the walk; a missing header is refused.
  bytes[16 + 10 + 2] = 0xFF;
  // The title starts at 16 and takes 10 bytes, so the first PFM is at 26 and its size at 28. The
  // size becomes at least 0xFFFF, more than the file holds, and the intact second PFM is lost with
  // the first. The call still succeeds and empties the list of the earlier read.
  bytes[16 + 10 + 3] = 0xFF;
  ASSERT_TRUE(ReadPcmContainer(bytes, &container));
  EXPECT_TRUE(container.pfms.empty());
  EXPECT_FALSE(ReadPcmContainer(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 15), &container));
}

class InstallerTest : public FontsTest {
 protected:
  // The sample printer (PCL XL) takes the '!' form only.
  static PfmFields Font(const std::string& face) {
    // The escape form comes first and the '!' form second, so every font made here also makes the
    // parser pass over a refused string.
    PfmFields fields;
    fields.face = face;
    fields.selections = {"\x1B(19U\x1B(s0p10h12v0s0b4099T", "X!" + face + "!19U!"};
    return fields;
  }
  void Write(const std::string& name, const PfmFields& fields) { WriteFile(user_ / name, MakePfm(fields)); }
  static std::vector<std::string> Narrow(const std::vector<std::u16string>& names) {
    std::vector<std::string> out;
    for (const auto& n : names) out.push_back(Utf16ToUtf8(n));
    return out;
  }
};

// The other tests of this class build on this: fonts need the '!' form to be installed, and one
// with the escape form alone is reported as unsupported.
TEST_F(InstallerTest, ThePrinterTakesOnlyTheXlForm) {
  RunSheet([](WindowHandle, GUISession* session) {
    EXPECT_FALSE(AcceptsFontSelection(session->Driver(), "\x1B(19U\x1B(s0p10h12v0s0b4099T"));
    EXPECT_TRUE(AcceptsFontSelection(session->Driver(), "X!Courier!19U!"));
  });
}

// Six files are picked and four become fonts. One is broken, one has no usable selection, and
// "Unpicked" lies in the directory without being chosen, so it may appear nowhere.
TEST_F(InstallerTest, MetricFilesFillAFreeSlotAndReportWhatCouldNotBeTaken) {
  PfmFields bold = Font("Serif");
  bold.weight = 700;
  bold.italic = 1;
  PfmFields refused = Font("Refused");
  refused.selections = {"\x1B(19U"};
  std::vector<uint8_t> broken = MakePfm(Font("Broken"));
  // The two bytes raise the face offset to at least 65535, past the end, which makes the file
  // invalid and not merely unsupported.
  broken[105] = 0xFF;
  broken[106] = 0xFF;
  // The name on disk is in another case than the "courier.pfm" picked below; the file must be
  // found all the same.
  Write("Courier.PFM", Font("Courier Test"));
  Write("bold.pfm", bold);
  Write("dejavu.pfm", Font("DejaVu Sans"));
  Write("fail.pfm", Font("Failing Font"));
  Write("refused.pfm", refused);
  Write("unpicked.pfm", Font("Unpicked"));
  WriteFile(user_ / "broken.pfm", broken);
  RunSheet([this](WindowHandle, GUISession* session) {
    GDriverContext* context = session->Driver();
    GAddFontDimmFeature feature(session);
    EXPECT_EQ(feature.FindSlot(), 6);
    feature.SetName(u"Office Fonts");
    feature.SetSelectedFiles({u"courier.pfm", u"bold.pfm", u"dejavu.pfm", u"fail.pfm", u"refused.pfm", u"broken.pfm"});
    // The answer is 1 although two files were turned down; those are found in the lists of the
    // feature.
    ASSERT_EQ(feature.Install(Utf8ToUtf16(user_.string()), u"*.pfm"), 1);

    EXPECT_EQ(GetMassStorageDeviceState(context, 6), 1);
    EXPECT_EQ(feature.Slot(), 7);  // the next free slot
    const std::string registered = Registered(context, 6);
    EXPECT_TRUE(MatchesMassStorageTemplate(6, registered)) << registered;
    GFontDataFile file(context, 6);
    ASSERT_EQ(file.Load(), kFontDataOk);
    EXPECT_EQ(file.DeviceName(), "Office Fonts");
    std::vector<std::string> faces;
    for (const auto& font : file.Fonts()) faces.push_back(font.faceName);
    // In name order; the bold italic face keeps its suffixes in the list.
    EXPECT_EQ(faces, (std::vector<std::string>{"Courier Test", "Serif -Bd -It", "DejaVu Sans", "Failing Font"}));

    // An invalid file is reported by its path, as its face cannot be read; an unsupported one by
    // its face with the path behind it. The TrueType list holds fonts that were installed
    // nevertheless, so its names also appear among the faces above.
    const std::string fail = (user_ / "fail.pfm").string();
    EXPECT_EQ(Narrow(feature.Invalid()), std::vector<std::string>{(user_ / "broken.pfm").string()});
    EXPECT_EQ(Narrow(feature.Unsupported()),
              std::vector<std::string>{"Refused  (" + (user_ / "refused.pfm").string() + ")"});
    // The system knows "DejaVu Sans" only; the module refused "Failing Font".
    EXPECT_EQ(Narrow(feature.TrueType()),
              (std::vector<std::string>{"Courier Test", "Serif", "Failing Font ( 5 , 1234 ) " + fail}));
  });
}

TEST_F(InstallerTest, AContainerNamesItsDimmAndLeavesNoTemporaryFiles) {
  std::vector<uint8_t> broken = MakePfm(Font("Broken"));
  // One byte is enough here: the face offset goes from 221 to 255, and the file has 228 bytes.
  broken[105] = 0xFF;
  WriteFile(user_ / "cart.pcm", MakePcm("Cartridge X", {MakePfm(Font("First")), MakePfm(Font("Second")), broken,
                                                        MakePfm(Font("After"))}));
  RunSheet([this](WindowHandle, GUISession* session) {
    GDriverContext* context = session->Driver();
    const std::string temp = GetOSFactory()->GetTempDirectory(context);
    // Counts the PFM files in the temporary directory. The count is compared with the one before
    // the install, not with zero, since files of others may lie there.
    auto pfmFiles = [&] {
      int32_t n = 0;
      for (const auto& entry : fs::directory_iterator(temp)) n += entry.path().extension() == ".PFM" ? 1 : 0;
      return n;
    };
    const int32_t before = pfmFiles();
    GAddFontDimmFeature feature(session);
    feature.SetSelectedFiles({u"cart.pcm"});
    ASSERT_EQ(feature.Install(Utf8ToUtf16(user_.string()), u"*.pcm"), 1);
    GFontDataFile file(context, 6);
    ASSERT_EQ(file.Load(), kFontDataOk);
    EXPECT_EQ(file.DeviceName(), "Cartridge X");
    // "After" is a good font but stands behind the damaged one, so it is neither added nor
    // reported.
    EXPECT_EQ(file.FontCount(), 2);  // the walk stops at the damaged one
    EXPECT_EQ(feature.Invalid().size(), 1u);
    EXPECT_EQ(pfmFiles(), before);
  });
}

TEST_F(InstallerTest, FinishedFilesAreCopiedUnderNamesOfTheirOwn) {
  RunSheet([this](WindowHandle, GUISession* session) {
    GDriverContext* context = session->Driver();
    // This object serves to build the bytes and is not saved, so slot 6 is still free for the
    // install.
    GFontDataFile made(context, 6);
    made.SetDeviceName("Prepared");
    made.AddFont("Alpha", "X!Alpha!19U!", Bytes().u32(28).zeros(12).u16(400).u8(0).u8(0).u8(0x30).u8(2).u16(0).u16(1).u16(210).get());
    const std::vector<uint8_t> bytes = made.Build();
    // A user's file may carry any name, a slot file's name too.
    WriteFile(user_ / "qvdimAB2.qfd", bytes);
    std::vector<uint8_t> big = bytes;
    // The zeros go into the middle, so the closing letters stay at the end and the size is exactly
    // the limit. The refusal can then come from the size alone.
    big.insert(big.begin() + 40, PfmLimits::kMaxFileSize - bytes.size(), 0);
    WriteFile(user_ / "big.qfd", big);
    // Without its last byte the file no longer ends in the full "QFD".
    WriteFile(user_ / "noend.qfd", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1));
    std::vector<uint8_t> damaged = bytes;
    damaged[32] = 0xF0;  // the record offset leaves the file; the trailer is still there
    WriteFile(user_ / "damaged.qfd", damaged);

    GAddFontDimmFeature feature(session);
    feature.SetSelectedFiles({u"qvdimab2.qfd", u"big.qfd", u"noend.qfd", u"damaged.qfd"});
    // One good file out of four is enough for an answer of 1. The refused ones are listed by bare
    // name, not by path as with PFM files, and not in the order of the pick.
    ASSERT_EQ(feature.Install(Utf8ToUtf16(user_.string()), u"*.QFD"), 1);
    EXPECT_EQ(Narrow(feature.Invalid()), (std::vector<std::string>{"big.qfd", "damaged.qfd", "noend.qfd"}));
    const std::string registered = Registered(context, 6);
    EXPECT_TRUE(MatchesMassStorageTemplate(6, registered)) << registered;
    EXPECT_NE(registered, "qvdimAB2.qfd");
    // The copy gets a new name that fits slot 6, and the refused files leave nothing behind in the
    // driver's directory.
    EXPECT_EQ(NewDriverFiles(), std::set<std::string>{registered});
    // The copy is exact to the byte, so the write counter in it is not raised either.
    EXPECT_EQ(ReadFile(module_ / registered), bytes);
    EXPECT_EQ(GetMassStorageDeviceState(context, 6), 1);
    EXPECT_EQ(feature.Slot(), 7);
  });
}

TEST_F(InstallerTest, ADuplicateDimmNameIsMadeUniqueAtAddTime) {
  Write("a.pfm", Font("Alpha"));
  RunSheet([this](WindowHandle, GUISession* session) {
    GDriverContext* context = session->Driver();
    // Each round uses a new feature object, so the second can learn of the first DIMM only from
    // the stored settings. The same font may be in both DIMMs; just the name is changed, to "Fonts
    // (2)".
    for (int32_t round = 0; round < 2; ++round) {
      GAddFontDimmFeature feature(session);
      feature.SetName(u"Fonts");
      feature.SetSelectedFiles({u"a.pfm"});
      ASSERT_EQ(feature.Install(Utf8ToUtf16(user_.string()), u"*.pfm"), 1);
    }
    GFontDataFile first(context, 6), second(context, 7);
    ASSERT_EQ(first.Load(), kFontDataOk);
    ASSERT_EQ(second.Load(), kFontDataOk);
    EXPECT_EQ(first.DeviceName(), "Fonts");
    EXPECT_EQ(second.DeviceName(), "Fonts (2)");
  });
}

TEST_F(InstallerTest, AMissingFontModuleIsReportedOnceAndTheFontsAreStillAdded) {
  Write("a.pfm", Font("Alpha"));
  Write("b.pfm", Font("Beta"));
  RunSheet([this](WindowHandle, GUISession* session) {
    // The font module is looked for in the driver's module directory only.
    ASSERT_TRUE(SetModuleDirectory(GModuleArea::kDriver, user_.string()));
    // The log may hold boxes from before, so the check is for one more than this count.
    const size_t boxes = MessageBoxLog().size();
    GAddFontDimmFeature feature(session);
    feature.SetSelectedFiles({u"a.pfm", u"b.pfm"});
    // The result is kept and checked only after the module directory is put back. A failed ASSERT
    // in between would leave the lambda early, and later tests would look for the module in the
    // wrong place.
    const int32_t result = feature.Install(Utf8ToUtf16(user_.string()), u"*.pfm");
    ASSERT_TRUE(SetModuleDirectory(GModuleArea::kDriver, PRN_BINARY_DIR));
    EXPECT_EQ(result, 1);
    // Two fonts needed the module, yet there is a single box.
    ASSERT_EQ(MessageBoxLog().size(), boxes + 1);
    EXPECT_EQ(MessageBoxLog().back().caption, u"Driver Upgrade Required");
    EXPECT_EQ(MessageBoxLog().back().style, 0x10u);
    GFontDataFile file(session->Driver(), 6);
    ASSERT_EQ(file.Load(), kFontDataOk);
    // Both fonts are in the file, so the missing module costs the message but not the
    // installation.
    EXPECT_EQ(file.FontCount(), 2);
  });
}

}  // namespace

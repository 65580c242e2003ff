// The font data file editor: the bytes it writes (from the file layout), the
// same file read back by the device model's reader and by the editor, saving
// by replacement, and damaged files refused with the new-file fallback.
#include <gtest/gtest.h>

#include "settings/devicefonts.h"
#include "tests/ui/fonts/fontsfixture.h"
#include "ui/fontdatafile.h"

using namespace fonttest;

namespace {

// A record's fixed part with one character-set code.
std::vector<uint8_t> Record(uint16_t weight, uint8_t italic, uint8_t pitch, uint16_t height, uint16_t code) {
  // The length is 28 again. The four zero fields are the length and offset of the face name and of
  // the selection string; they stay empty here because the writer fills them in when it places the
  // strings.
  return Bytes().u32(28).u16(0).u32(0).u16(0).u32(0).u16(weight).u8(italic).u8(0).u8(pitch).u8(2).u16(height)
      .u16(1).u16(code).get();
}

// The fixed part takes 32 bytes and the offset table follows it. The lengths 7 and 15 count the
// closing zeros, so this fits only device names of six characters, such as "DIMM A". The creator's
// offset is therefore headerSize + 7.
Bytes Header(uint32_t firstRecord, uint32_t counter, uint32_t headerSize, uint32_t count) {
  Bytes b;
  b.u32(0).u32(firstRecord).u32(counter).u16(7).u32(headerSize).u16(15).u32(headerSize + 7).u32(0x10000).u32(count);
  return b;
}

// The face name is the key of a font: the second AddFont has another selection string but the same
// face, so it answers 0 and leaves the first entry as it was.
TEST_F(FontsTest, OneFontIsWrittenByteForByteFromTheLayout) {
  RunSheet([](WindowHandle, GUISession* session) {
    GFontDataFile file(session->Driver(), 6);
    file.SetDeviceName("DIMM A");
    ASSERT_EQ(file.AddFont("Courier Test -Bd", "\x1B(19U", Record(700, 0, 0x31, 50, 210)), 1);
    EXPECT_EQ(file.AddFont("Courier Test -Bd", "\x1B(8U", Record(700, 0, 0x31, 50, 210)), 0);  // present already
    // One font gives a header of 32 + 4 = 36, and the two names move the first record to 36 + 7 +
    // 15 = 58. The counter is already 1 although nothing was saved: Build writes the number of the
    // coming save, while WriteCounter stays at 0 until a save succeeds.
    Bytes expected = Header(58, 1, 36, 1);
    expected.u32(58).text("DIMM A").text("QV Kelvaro Lab");
    // The record: S = 28, the face written without its style suffix.
    expected.u32(28).u16(13).u32(28).u16(6).u32(41).u16(700).u8(0).u8(0).u8(0x31).u8(2).u16(50).u16(1).u16(210);
    // The face takes 12 + 1 = 13 bytes, so the selection string starts at 28 + 13 = 41 within the
    // record. The three closing letters have no zero after them.
    expected.text("Courier Test").text("\x1B(19U").raw("QFD");
    EXPECT_EQ(file.Build(), expected.get());
  });
}

// Each record is 28 bytes plus its two strings: Alpha takes 28 + 6 + 5 = 39, so 66 + 39 = 105, and
// Beta takes 28 + 5 + 5 = 38, so 105 + 38 = 143. The offsets inside a record count from its own
// start.
TEST_F(FontsTest, ThreeFontsGrowTheOffsetTable) {
  RunSheet([](WindowHandle, GUISession* session) {
    GFontDataFile file(session->Driver(), 7);
    file.SetDeviceName("DIMM B");
    file.AddFont("Alpha", "\x1B(8U", Record(400, 0, 0x30, 0, 210));
    file.AddFont("Beta -It", "\x1B(8U", Record(400, 1, 0x30, 0, 210));
    file.AddFont("Gamma", "\x1B(8U", Record(400, 0, 0x30, 0, 210));
    // H = 32 + 4 x 3 = 44; records at 66, 105 and 143.
    Bytes expected = Header(66, 1, 44, 3);
    expected.u32(66).u32(105).u32(143).text("DIMM B").text("QV Kelvaro Lab");
    expected.u32(28).u16(6).u32(28).u16(5).u32(34).u16(400).u8(0).u8(0).u8(0x30).u8(2).u16(0).u16(1).u16(210);
    expected.text("Alpha").text("\x1B(8U");
    // "Beta -It" is stored as "Beta", 5 bytes with the zero; the italic byte 1 carries what the
    // suffix said.
    expected.u32(28).u16(5).u32(28).u16(5).u32(33).u16(400).u8(1).u8(0).u8(0x30).u8(2).u16(0).u16(1).u16(210);
    expected.text("Beta").text("\x1B(8U");
    expected.u32(28).u16(6).u32(28).u16(5).u32(34).u16(400).u8(0).u8(0).u8(0x30).u8(2).u16(0).u16(1).u16(210);
    expected.text("Gamma").text("\x1B(8U").raw("QFD");
    EXPECT_EQ(file.Build(), expected.get());
  });
}

// One font is enabled and one disabled, since the two readers treat them differently: the device
// model's list drops the disabled font, while its enumeration and the editor keep both.
TEST_F(FontsTest, SavedFileReadsBackThroughTheDeviceModelAndTheEditor) {
  RunSheet([this](WindowHandle, GUISession* session) {
    GDriverContext* context = session->Driver();
    GFontDataFile file(context, 8);
    file.SetDeviceName("Office DIMM");
    file.AddFont("Serif -Bd -It", "\x1B(19U\x1B(s1p0s3b4101T", Record(700, 1, 0x11, 0, 210));
    file.AddFont("Mono", "\x1B(9E", Record(400, 0, 0x30, 40, 208));
    file.SetFontEnabled("Mono", 0);
    ASSERT_EQ(file.Save(), kFontDataOk);
    ASSERT_EQ(file.Save(), kFontDataOk);  // nothing changed: nothing written
    EXPECT_EQ(file.WriteCounter(), 1u);

    // A new name of the slot's template inside the driver's directory, registered.
    const std::string name = Registered(context, 8);
    EXPECT_TRUE(MatchesMassStorageTemplate(8, name)) << name;
    // Two calls of Save leave a single new file, and no temporary one beside it.
    EXPECT_EQ(NewDriverFiles(), std::set<std::string>{name});
    EXPECT_EQ(GetMassStorageFontListPath(context, 8), (module_ / name).string());

    GMassStorageFontReader reader(context, 8);
    int32_t id = 0;
    // Open comes first; the list and the enumeration below are taken from the opened reader.
    ASSERT_NE(reader.Open(&id), nullptr);
    std::unique_ptr<GDeviceFontList> list(reader.BuildFontList());  // fresh, unreferenced
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->DescriptionCount(), 1u);  // the disabled font is left out
    GDeviceFontDescription serif;
    ASSERT_TRUE(list->GetAt(0, serif));
    EXPECT_EQ(serif.GetFaceName(), "Serif");
    EXPECT_EQ(serif.GetDeviceFontName(), "\x1B(19U\x1B(s1p0s3b4101T");
    EXPECT_EQ(serif.GetWeight(), 700);
    EXPECT_EQ(list->GetRevision(), 1);
    std::vector<std::string> faces;
    // The callback answers 1 for each font to go on with the next. The faces arrive with their
    // suffixes, although the file holds plain "Serif": weight 700 and the italic byte bring back "
    // -Bd -It".
    reader.EnumerateFonts(
        [](const char* face, const char*, const uint8_t*, size_t, void* user) {
          static_cast<std::vector<std::string>*>(user)->push_back(face);
          return 1;
        },
        &faces);
    EXPECT_EQ(faces, (std::vector<std::string>{"Serif -Bd -It", "Mono"}));

    GFontDataFile again(context, 8);
    ASSERT_EQ(again.Load(), kFontDataOk);
    EXPECT_EQ(again.DeviceName(), "Office DIMM");
    EXPECT_EQ(again.Creator(), "QV Kelvaro Lab");
    ASSERT_EQ(again.FontCount(), 2);
    EXPECT_EQ(again.Fonts().front().faceName, "Serif -Bd -It");
    EXPECT_EQ(again.IsFontEnabled("Mono"), 0);
    // The loaded file remembers its path, so the saves below replace it instead of making a new
    // name.
    EXPECT_EQ(again.OutputName(), (module_ / name).string());
    // Saving twice raises the counter at offset 8 by 2.
    again.SetFontEnabled("Mono", 1);
    ASSERT_EQ(again.Save(), kFontDataOk);
    again.SetFontEnabled("Mono", 0);
    ASSERT_EQ(again.Save(), kFontDataOk);
    const std::vector<uint8_t> bytes = ReadFile(module_ / name);
    ASSERT_GE(bytes.size(), 12u);
    // The first save wrote 1, and the two real changes make it 3. Only the low byte is looked at.
    EXPECT_EQ(bytes[8], 3);
    EXPECT_EQ(NewDriverFiles(), std::set<std::string>{name});  // replaced in place, no temporary left
  });
}

TEST_F(FontsTest, DamagedFilesAreRefusedAndLeftAlone) {
  RunSheet([this](WindowHandle, GUISession* session) {
    GDriverContext* context = session->Driver();
    GFontDataFile good(context, 6);
    good.SetDeviceName("Good");
    good.AddFont("Alpha", "\x1B(8U", Record(400, 0, 0x30, 0, 210));
    const std::vector<uint8_t> bytes = good.Build();  // record at 58, 28 + 6 + 5 bytes
    // Puts a little-endian 32-bit value over a copy of the good file, so each case has one damaged
    // field and the rest stays valid.
    auto with = [&](size_t at, uint32_t value) {
      std::vector<uint8_t> b = bytes;
      for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
      return b;
    };
    // The good file has 100 bytes, so 4000 and 5000 point outside it. The 35-byte case lacks the
    // last byte of the 36-byte header. The huge count tests overflow: 32 + 4 x 0x7FFFFFFF, worked
    // out in 32 bits, wraps to 28 and would seem to fit.
    struct Case {
      const char* what;
      std::vector<uint8_t> file;
    } cases[] = {
        {"35 bytes", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 35)},
        {"cut inside the record", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 70)},
        {"record offset past the end", with(32, 5000)},
        {"header size past the end", with(4, 5000)},
        {"huge record count", with(28, 0x7FFFFFFF)},
        {"face name offset past the end", with(58 + 6, 4000)},
        {"device name offset past the end", with(14, 4000)},
    };
    for (const Case& c : cases) {
      const std::string name = "qvdimZZ1.qfd";
      // Each round overwrites the file of the round before. The "qv" prefix lets TearDown remove
      // the last one.
      WriteFile(module_ / name, c.file);
      Register(context, 6, name);
      GFontDataFile file(context, 6);
      EXPECT_NE(file.Load(), kFontDataOk) << c.what;
      // The fallback: a new, empty file that would be written under a new name.
      EXPECT_EQ(file.FontCount(), 0) << c.what;
      EXPECT_EQ(file.DeviceName(), "New Font DIMM") << c.what;
      // With no output name, a later save cannot overwrite the damaged file.
      EXPECT_TRUE(file.OutputName().empty()) << c.what;
      EXPECT_EQ(ReadFile(module_ / name), c.file) << c.what;
    }
  });
}

TEST_F(FontsTest, AFailedSaveKeepsTheOldFileAndReportsIt) {
  RunSheet([this](WindowHandle, GUISession* session) {
    GDriverContext* context = session->Driver();
    // The registered name is taken by a directory: the rename cannot replace it.
    fs::create_directories(module_ / "qvdimZZ2.qfd");
    Register(context, 7, "qvdimZZ2.qfd");
    GFontDataFile file(context, 7);
    EXPECT_EQ(file.Load(), kFontDataNoFile);
    file.AddFont("Alpha", "\x1B(8U", Record(400, 0, 0x30, 0, 210));
    EXPECT_EQ(file.Save(), kFontDataWriteError);
    // The change is still marked as unsaved and the counter has not moved, so the object does not
    // pretend that the file was written.
    EXPECT_EQ(file.IsModified(), 1);
    EXPECT_EQ(file.WriteCounter(), 0u);
    EXPECT_TRUE(fs::is_directory(module_ / "qvdimZZ2.qfd"));
    EXPECT_EQ(NewDriverFiles(), std::set<std::string>{"qvdimZZ2.qfd"});  // no temporary file left
  });
}

TEST_F(FontsTest, SlotTemplatesNameOnlyTheirOwnFiles) {
  // The last character before the extension belongs to the slot: 1 for slot 6, 4 for slot 9. Case
  // counts, and neither a path in front nor a letter behind is accepted. Removal relies on this
  // match to spare files the driver did not make.
  struct Case {
    int32_t slot;
    const char* name;
    bool matches;
  } cases[] = {{6, "qvdimA01.qfd", true}, {9, "qvdimZ94.qfd", true},  {6, "qvdimA02.qfd", false},
               {6, "qvdima01.qfd", false}, {0, "qvrom001.qfd", true}, {6, "../qvdimA01.qfd", false},
               {6, "qvdimA01.qfdx", false}, {10, "qvdimA01.qfd", false}};
  for (const Case& c : cases) EXPECT_EQ(MatchesMassStorageTemplate(c.slot, c.name), c.matches) << c.name;
}

}  // namespace

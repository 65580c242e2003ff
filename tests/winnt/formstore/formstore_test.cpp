// The form store's records, names and texts, written out from the escape's
// record layout and the texts the printer must receive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "winnt/formstore.h"

namespace {

// Checks the form store from raw bytes to printer text. This helper lays out a 76-byte record by
// hand, so ReadRecord is tested against bytes the store did not write itself. Other cases fill a
// Record directly and compare the PostScript for opening, placing, ending and deleting a form with
// literal text. Only the name test keeps a store object, because a generated name depends on the
// names already added and on a running number.
std::vector<uint8_t> Record(const std::string& name, int16_t intent = 1, std::vector<int16_t> box = {0, 0, 612, 792},
                            std::vector<float> matrix = {1, 0, 0, 1, 0, 0}) {
  std::vector<uint8_t> bytes(76, 0);
  bytes[0] = 76;
  // At most 32 bytes are copied: a 32-character name runs right up to byte 36 with no terminator,
  // while a shorter one is ended by the zeros already there.
  std::memcpy(bytes.data() + 4, name.data(), name.size() < 32 ? name.size() : 32);
  bytes[38] = static_cast<uint8_t>(intent);
  bytes[39] = static_cast<uint8_t>(intent >> 8);
  for (int i = 0; i < 4; ++i) {
    // Low byte first: -400 is 0xFE70 and is stored as 0x70, 0xFE. The four values fill bytes 40 to
    // 47.
    bytes[40 + 2 * i] = static_cast<uint8_t>(box[i]);
    bytes[41 + 2 * i] = static_cast<uint8_t>(box[i] >> 8);
  }
  for (int i = 0; i < 6; ++i) std::memcpy(bytes.data() + 52 + 4 * i, &matrix[i], 4);
  return bytes;
}

TEST(FormStore, RecordsAreReadOnlyWhenWhole) {
  GFormStore::Record record;
  std::vector<uint8_t> bytes = Record("LOGO", 2, {-1, 2, 300, -400}, {1, 0, 0, 1, 72.5f, -36});
  ASSERT_TRUE(GFormStore::ReadRecord(bytes.data(), 76, &record));
  EXPECT_EQ(record.name, "LOGO");
  EXPECT_EQ(record.intent, 2);
  EXPECT_EQ(record.box[0], -1);
  EXPECT_EQ(record.box[3], -400);
  EXPECT_FLOAT_EQ(record.matrix[4], 72.5f);
  EXPECT_FALSE(GFormStore::ReadRecord(bytes.data(), 75, &record)) << "short payload";
  EXPECT_FALSE(GFormStore::ReadRecord(nullptr, 76, &record));
  // The length passed is still 76; the record's own size field alone must be enough to refuse it.
  bytes[0] = 75;
  EXPECT_FALSE(GFormStore::ReadRecord(bytes.data(), 76, &record)) << "size field";
  // Intents other than 1..3 count as 0; a name filling all 32 bytes has no NUL.
  bytes = Record(std::string(32, 'A'), 7);
  ASSERT_TRUE(GFormStore::ReadRecord(bytes.data(), 76, &record));
  EXPECT_EQ(record.intent, 0);
  EXPECT_EQ(record.name, std::string(32, 'A'));
}

TEST(FormStore, EndRecordCarriesNameAndMarker) {
  uint8_t out[76];
  // The 0xEE fill shows that the zeros checked below are written by WriteEndRecord and not left
  // over from a cleared buffer.
  std::memset(out, 0xEE, sizeof out);
  GFormStore::WriteEndRecord("LOGO", out);
  EXPECT_EQ(out[0], 76);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 4)), "LOGO");
  // The marker follows the 32-byte name: 0x00 then 0x06 is 0x0600, low byte first.
  EXPECT_EQ(out[36], 0x00);
  EXPECT_EQ(out[37], 0x06);
  EXPECT_EQ(out[75], 0);
}

TEST(FormStore, NamesThatCannotBeKeptAreGenerated) {
  struct Case {
    std::string given;
    std::string kept;
  };
  GFormStore store;
  store.Add("LOGO");
  const Case cases[] = {
      {"LETTERHEAD", "LETTERHEAD"},
      {"LOGO", "QVVDPFORM0"},                    // already stored
      {std::string(33, 'x'), "QVVDPFORM1"},      // longer than 32
      {std::string(32, 'x'), std::string(32, 'x')},
      {"MY FORM", "QVVDPFORM2"},                 // a space
      {"a)b", "QVVDPFORM3"},                     // would close the path string
      {"x%y", "QVVDPFORM4"},                     // would start a comment
      {"../etc", "QVVDPFORM5"},                  // another folder
      {"a/b", "QVVDPFORM6"},
      {"..", "QVVDPFORM7"},
      {"", "QVVDPFORM8"},
      {"form-1_v2.0", "form-1_v2.0"},
  };
  // The cases share one store and depend on their order. The number goes up only when a name is
  // generated, so the kept 32-character name between QVVDPFORM1 and QVVDPFORM2 uses none.
  for (const Case& c : cases) {
    std::string name = c.given;
    store.MakeFormName(&name);
    EXPECT_EQ(name, c.kept) << c.given;
    EXPECT_EQ(store.LastGivenName(), c.given);
  }
}

TEST(FormStore, NumberTexts) {
  struct Case {
    double value;
    const char* text;
  };
  // A space stands where the minus sign would be, fractions have four digits and no leading zero,
  // and a fraction that comes out as 0000 is dropped, as for 3.00005. Huge values are clamped:
  // -1e30 becomes -9000000000000000000, which still fits a signed 64-bit integer.
  const Case cases[] = {
      {0, " 0 "},          {1, " 1 "},          {-36, "-36 "},        {72.5, " 72.5000 "},
      {0.25, " .2500 "},   {-0.0625, "-.0625 "}, {3.00005, " 3 "},     
      {2147483648.5, " 2147483648.5000 "},        {-1e30, "-9000000000000000000 "},
  };
  for (const Case& c : cases) EXPECT_EQ(GFormStore::FormatFormNumber(c.value), c.text) << c.value;
  EXPECT_EQ(GFormStore::FormatFormNumber(std::numeric_limits<double>::quiet_NaN()), " 0 ");
}

TEST(FormStore, PlaceText) {
  GFormStore::Record record;
  record.name = "LOGO";
  const float matrix[6] = {1, 0, 0, 1, 72.5f, -36};
  std::copy(matrix, matrix + 6, record.matrix);
  // Three spaces part 1 and 0: the first number's trailing space, a separator, and the next
  // number's leading space.
  EXPECT_EQ(GFormStore::PlaceFormText(record),
            "gsave\n[  1   0   0   1   72.5000  -36   ] concat\n/LOGO nfexec\ngrestore\n");
}

TEST(FormStore, DeleteTextIsAStringOperand) {
  // The name sits in a PostScript string that is also a path, so a parenthesis or slash would
  // change its meaning; MakeFormName replaces such names.
  EXPECT_EQ(GFormStore::DeleteFormText("LOGO"), "(%disk0%QV_VDP1.0/LOGO.ps) deletefile\n");
}

// The text that opens a form, put together from its parts as the printer
// must receive them: the store procedure's prologue line by line, then the
// form's resource with its paint procedure, bounding box and file.
TEST(FormStore, BeginText) {
  GFormStore::Record record;
  record.name = "LOGO";
  record.intent = 1;
  const int16_t box[4] = {0, -10, 612, 792};
  std::copy(box, box + 4, record.box);
  const std::string indent(12, ' ');
  const std::vector<std::string> prologue = {
      "/STORE % <pathname> store -",
      "{",
      "    /tempstr 2024 string def",
      "    /tmpfile exch (w)file def",
      "    /srcfile currentfile 0 (%%VDP_ENDFORM) /SubFileDecode filter def",
      "    {",
      "        srcfile tempstr readstring",
      "        {tmpfile exch writestring}",
      "        {dup length 0 ne",
      "            {tmpfile exch writestring}",
      "            {pop}ifelse",
      "            tmpfile flushfile tmpfile closefile",
      "            srcfile closefile exit",
      "        }ifelse",
      "    }loop",
      "} bind def",
      "",
      "/nfexec { /Form findresource /QV_execform where {pop QV_execform}",
      "    {execform}ifelse } bind def",
      "",
      "/",
  };
  std::string expected;
  // Empty lines are indented too. The last line, a lone slash, gets no newline, so the form's name
  // joins it as /LOGO.
  for (size_t i = 0; i < prologue.size(); ++i) expected += indent + prologue[i] + (i + 1 < prologue.size() ? "\n" : "");
  const std::string file = "(%disk0%QV_VDP1.0/LOGO.ps)";
  expected += "LOGO";
  expected += "\n<<\n /FormType 1\n /Matrix [ 1 0 0 1 0 0 ]\n /FormIntent 1";
  expected += "\n  /PaintProc\n {\n    begin\n     1 dict begin\n     gsave\n     " + file +
              " run\n     grestore\n     end\n    end\n } bind\n /BBox [ ";
  expected += "0 -10 612 792 ";
  expected += "]\n>> /Form defineresource pop\n" + file + " STORE\n";
  // This comes after STORE, which reads the job up to %%VDP_ENDFORM, so it is already part of the
  // stored file. When the form runs, showpage is defined as empty in the one-entry dictionary that
  // PaintProc opens, and the matching end drops that definition again.
  expected += "\n  /showpage {} def\n";
  EXPECT_EQ(GFormStore::BeginFormText(record), expected);
  EXPECT_EQ(GFormStore::EndFormText(), "%%VDP_ENDFORM\n");
}

}  // namespace

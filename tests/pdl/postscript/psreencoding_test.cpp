// The re-encoding vectors of printer-resident fonts against the code pages
// their symbol sets name, code by code: each code's character as the C
// library's converter (glibc's iconv) reads it from the code page, that
// character's standard PostScript glyph name from the table below, and
// .notdef for control codes and for codes the code page leaves undefined.
// A wrong name prints another letter, or nothing, on the printer.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pdl/postscript/psprocset.h"

namespace psreencoding_test {

namespace {

// Standard glyph names (the Adobe Glyph List for New Fonts) of the
// characters of the Windows code pages 1250, 1252, 1254 and 1257. The
// no-break space and the soft hyphen take the space's and the hyphen's
// names: the standard fonts hold no glyphs of their own for them.
const std::map<char16_t, std::string>& GlyphNames() {
  // Built on the first call and kept for the whole run, so the returned reference and iterators
  // into the map stay valid. The key is the character, not the code, which lets one table serve
  // all four code pages.
  static const auto* names = [] {
    auto* m = new std::map<char16_t, std::string>;
    // The order matters: 33 names for 0x20 to 0x40 without a gap, picked by position. The digit 0,
    // code 0x30, takes index 16, "zero"; a name left out would shift all that follow.
    const char* ascii[] = {"space",       "exclam",    "quotedbl",   "numbersign", "dollar", "percent", "ampersand",
                           "quotesingle", "parenleft", "parenright", "asterisk",   "plus",   "comma",   "hyphen",
                           "period",      "slash",     "zero",       "one",        "two",    "three",   "four",
                           "five",        "six",       "seven",      "eight",      "nine",   "colon",   "semicolon",
                           "less",        "equal",     "greater",    "question",   "at"};
    for (char16_t c = 0x20; c <= 0x40; ++c) (*m)[c] = ascii[c - 0x20];
    // Letters without accents are their own glyph names, so they need no table.
    for (char16_t c = 'A'; c <= 'Z'; ++c) (*m)[c] = std::string(1, static_cast<char>(c));
    for (char16_t c = 'a'; c <= 'z'; ++c) (*m)[c] = std::string(1, static_cast<char>(c));
    // These characters have gaps between them, so each is listed with its name. The names do not
    // follow from Unicode's: U+0122 is called a G with cedilla there but is Gcommaaccent here,
    // while U+015E is Scedilla. A character that one of the code pages holds and this list lacks
    // stops the test at that code.
    const std::pair<char16_t, const char*> rest[] = {
        {0x5B, "bracketleft"},
        {0x5C, "backslash"},
        {0x5D, "bracketright"},
        {0x5E, "asciicircum"},
        {0x5F, "underscore"},
        {0x60, "grave"},
        {0x7B, "braceleft"},
        {0x7C, "bar"},
        {0x7D, "braceright"},
        {0x7E, "asciitilde"},
        {0xA0, "space"},
        {0xA1, "exclamdown"},
        {0xA2, "cent"},
        {0xA3, "sterling"},
        {0xA4, "currency"},
        {0xA5, "yen"},
        {0xA6, "brokenbar"},
        {0xA7, "section"},
        {0xA8, "dieresis"},
        {0xA9, "copyright"},
        {0xAA, "ordfeminine"},
        {0xAB, "guillemotleft"},
        {0xAC, "logicalnot"},
        {0xAD, "hyphen"},
        {0xAE, "registered"},
        {0xAF, "macron"},
        {0xB0, "degree"},
        {0xB1, "plusminus"},
        {0xB2, "twosuperior"},
        {0xB3, "threesuperior"},
        {0xB4, "acute"},
        {0xB5, "mu"},
        {0xB6, "paragraph"},
        {0xB7, "periodcentered"},
        {0xB8, "cedilla"},
        {0xB9, "onesuperior"},
        {0xBA, "ordmasculine"},
        {0xBB, "guillemotright"},
        {0xBC, "onequarter"},
        {0xBD, "onehalf"},
        {0xBE, "threequarters"},
        {0xBF, "questiondown"},
        {0xC0, "Agrave"},
        {0xC1, "Aacute"},
        {0xC2, "Acircumflex"},
        {0xC3, "Atilde"},
        {0xC4, "Adieresis"},
        {0xC5, "Aring"},
        {0xC6, "AE"},
        {0xC7, "Ccedilla"},
        {0xC8, "Egrave"},
        {0xC9, "Eacute"},
        {0xCA, "Ecircumflex"},
        {0xCB, "Edieresis"},
        {0xCC, "Igrave"},
        {0xCD, "Iacute"},
        {0xCE, "Icircumflex"},
        {0xCF, "Idieresis"},
        {0xD0, "Eth"},
        {0xD1, "Ntilde"},
        {0xD2, "Ograve"},
        {0xD3, "Oacute"},
        {0xD4, "Ocircumflex"},
        {0xD5, "Otilde"},
        {0xD6, "Odieresis"},
        {0xD7, "multiply"},
        {0xD8, "Oslash"},
        {0xD9, "Ugrave"},
        {0xDA, "Uacute"},
        {0xDB, "Ucircumflex"},
        {0xDC, "Udieresis"},
        {0xDD, "Yacute"},
        {0xDE, "Thorn"},
        {0xDF, "germandbls"},
        {0xE0, "agrave"},
        {0xE1, "aacute"},
        {0xE2, "acircumflex"},
        {0xE3, "atilde"},
        {0xE4, "adieresis"},
        {0xE5, "aring"},
        {0xE6, "ae"},
        {0xE7, "ccedilla"},
        {0xE8, "egrave"},
        {0xE9, "eacute"},
        {0xEA, "ecircumflex"},
        {0xEB, "edieresis"},
        {0xEC, "igrave"},
        {0xED, "iacute"},
        {0xEE, "icircumflex"},
        {0xEF, "idieresis"},
        {0xF0, "eth"},
        {0xF1, "ntilde"},
        {0xF2, "ograve"},
        {0xF3, "oacute"},
        {0xF4, "ocircumflex"},
        {0xF5, "otilde"},
        {0xF6, "odieresis"},
        {0xF7, "divide"},
        {0xF8, "oslash"},
        {0xF9, "ugrave"},
        {0xFA, "uacute"},
        {0xFB, "ucircumflex"},
        {0xFC, "udieresis"},
        {0xFD, "yacute"},
        {0xFE, "thorn"},
        {0xFF, "ydieresis"},
        {0x0100, "Amacron"},
        {0x0101, "amacron"},
        {0x0102, "Abreve"},
        {0x0103, "abreve"},
        {0x0104, "Aogonek"},
        {0x0105, "aogonek"},
        {0x0106, "Cacute"},
        {0x0107, "cacute"},
        {0x010C, "Ccaron"},
        {0x010D, "ccaron"},
        {0x010E, "Dcaron"},
        {0x010F, "dcaron"},
        {0x0110, "Dcroat"},
        {0x0111, "dcroat"},
        {0x0112, "Emacron"},
        {0x0113, "emacron"},
        {0x0116, "Edotaccent"},
        {0x0117, "edotaccent"},
        {0x0118, "Eogonek"},
        {0x0119, "eogonek"},
        {0x011A, "Ecaron"},
        {0x011B, "ecaron"},
        {0x011E, "Gbreve"},
        {0x011F, "gbreve"},
        {0x0122, "Gcommaaccent"},
        {0x0123, "gcommaaccent"},
        {0x012A, "Imacron"},
        {0x012B, "imacron"},
        {0x012E, "Iogonek"},
        {0x012F, "iogonek"},
        {0x0130, "Idotaccent"},
        {0x0131, "dotlessi"},
        {0x0136, "Kcommaaccent"},
        {0x0137, "kcommaaccent"},
        {0x0139, "Lacute"},
        {0x013A, "lacute"},
        {0x013B, "Lcommaaccent"},
        {0x013C, "lcommaaccent"},
        {0x013D, "Lcaron"},
        {0x013E, "lcaron"},
        {0x0141, "Lslash"},
        {0x0142, "lslash"},
        {0x0143, "Nacute"},
        {0x0144, "nacute"},
        {0x0145, "Ncommaaccent"},
        {0x0146, "ncommaaccent"},
        {0x0147, "Ncaron"},
        {0x0148, "ncaron"},
        {0x014C, "Omacron"},
        {0x014D, "omacron"},
        {0x0150, "Ohungarumlaut"},
        {0x0151, "ohungarumlaut"},
        {0x0152, "OE"},
        {0x0153, "oe"},
        {0x0154, "Racute"},
        {0x0155, "racute"},
        {0x0156, "Rcommaaccent"},
        {0x0157, "rcommaaccent"},
        {0x0158, "Rcaron"},
        {0x0159, "rcaron"},
        {0x015A, "Sacute"},
        {0x015B, "sacute"},
        {0x015E, "Scedilla"},
        {0x015F, "scedilla"},
        {0x0160, "Scaron"},
        {0x0161, "scaron"},
        {0x0162, "Tcommaaccent"},
        {0x0163, "tcommaaccent"},
        {0x0164, "Tcaron"},
        {0x0165, "tcaron"},
        {0x016A, "Umacron"},
        {0x016B, "umacron"},
        {0x016E, "Uring"},
        {0x016F, "uring"},
        {0x0170, "Uhungarumlaut"},
        {0x0171, "uhungarumlaut"},
        {0x0172, "Uogonek"},
        {0x0173, "uogonek"},
        {0x0178, "Ydieresis"},
        {0x0179, "Zacute"},
        {0x017A, "zacute"},
        {0x017B, "Zdotaccent"},
        {0x017C, "zdotaccent"},
        {0x017D, "Zcaron"},
        {0x017E, "zcaron"},
        {0x0192, "florin"},
        {0x02C6, "circumflex"},
        {0x02C7, "caron"},
        {0x02D8, "breve"},
        {0x02D9, "dotaccent"},
        {0x02DB, "ogonek"},
        {0x02DC, "tilde"},
        {0x02DD, "hungarumlaut"},
        {0x2013, "endash"},
        {0x2014, "emdash"},
        {0x2018, "quoteleft"},
        {0x2019, "quoteright"},
        {0x201A, "quotesinglbase"},
        {0x201C, "quotedblleft"},
        {0x201D, "quotedblright"},
        {0x201E, "quotedblbase"},
        {0x2020, "dagger"},
        {0x2021, "daggerdbl"},
        {0x2022, "bullet"},
        {0x2026, "ellipsis"},
        {0x2030, "perthousand"},
        {0x2039, "guilsinglleft"},
        {0x203A, "guilsinglright"},
        {0x20AC, "Euro"},
        {0x2122, "trademark"},
    };
    // Assignment replaces an earlier entry, so a character listed twice would silently keep the
    // later name.
    for (const auto& [c, name] : rest) (*m)[c] = name;
    return m;
  }();
  return *names;
}

// The character of a code of a code page, or 0 when the code page has none.
char16_t CharacterOf(const char* codePage, uint8_t code) {
  // The byte order is named on purpose: with plain UTF-16, glibc puts a byte order mark before the
  // character, and the two-byte check below would reject every code.
  iconv_t cd = iconv_open("UTF-16LE", codePage);
  // A missing converter gives the same 0 as an undefined code. The test therefore tries a letter
  // first, to tell the two apart.
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char in[1] = {static_cast<char>(code)};
  char out[8] = {};
  // iconv moves the pointers and lowers the counts it is given, so it works on copies and the
  // arrays keep their starts.
  char* from = in;
  char* to = out;
  size_t left = 1;
  size_t room = sizeof out;
  const size_t converted = iconv(cd, &from, &left, &to, &room);
  iconv_close(cd);
  // An undefined byte, such as 0x81 in CP1252, makes iconv return -1. The bytes written are the
  // room used up; anything but two is not a single UTF-16 unit and counts as no character.
  if (converted == static_cast<size_t>(-1) || sizeof out - room != 2) return 0;
  // The low byte comes first: 0x80 in CP1252 gives AC 20, which is U+20AC. The casts to uint8_t
  // matter where char is signed, since AC would otherwise be extended with ones and spoil the high
  // byte.
  return static_cast<char16_t>(static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8);
}

// The glyph names of a vector text "mappings N [ /a /b ... ] put".
std::vector<std::string> NamesOf(std::string_view text) {
  // The names are copied into strings of their own, so the result may outlive the text, which the
  // test passes as a temporary.
  std::vector<std::string> names;
  const size_t open = text.find('[');
  const size_t close = text.rfind(']');
  // Text without a pair of brackets in the right order gives an empty list, which the test's size
  // check then reports.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return names;
  std::string body(text.substr(open + 1, close - open - 1));
  // Slashes become blanks, so names are split even where they stand together: /a/b gives a and b,
  // just as /a /b does. Line ends inside the vector separate names too.
  for (char& c : body)
    if (c == '/') c = ' ';
  std::istringstream words(body);
  for (std::string name; words >> name;) names.push_back(name);
  return names;
}

// The number handed to PSReencodingVectorText, and the code page under the name by which iconv
// knows it.
struct VectorCase {
  int32_t vector;
  const char* codePage;
};

class ReencodingVector : public ::testing::TestWithParam<VectorCase> {};

// The expected name is worked out anew for each code, from the code to its character by iconv and
// from there to the glyph name by the table. The vector under test is not consulted for it.
TEST_P(ReencodingVector, NamesEachCodeAsItsCodePageReadsIt) {
  const VectorCase c = GetParam();
  // A is the same character in all four code pages. Without this probe a missing converter would
  // turn every expected name into .notdef and make a correct vector fail.
  if (CharacterOf(c.codePage, 'A') != u'A') GTEST_SKIP() << "the C library has no " << c.codePage << " converter";
  const std::vector<std::string> names = NamesOf(PSReencodingVectorText(c.vector));
  // Has to stop the test, because the loop indexes the names by code up to 255.
  ASSERT_EQ(names.size(), 256u);
  for (int code = 0; code < 256; ++code) {
    // Puts the code in hex into each failure message, since the names alone would not show where
    // in the vector they stand.
    SCOPED_TRACE("code 0x" + [&] {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02X", code);
      return std::string(hex);
    }());
    // iconv does convert control codes, 0x0A to U+000A for one, so they are set to 0 here;
    // otherwise the table lookup would stop the test. Undefined codes from 0x80 up get their 0
    // from CharacterOf.
    const char16_t character = code < 0x20 || code == 0x7F ? 0 : CharacterOf(c.codePage, static_cast<uint8_t>(code));
    std::string expected = ".notdef";
    if (character != 0) {
      const auto found = GlyphNames().find(character);
      // A character without a name is a gap in the table above, not in the vector. The check must
      // end the test before the iterator is read.
      ASSERT_NE(found, GlyphNames().end()) << "no glyph name for U+" << std::hex << int{character};
      // For code 0x80 of vector 0 the character is U+20AC, so the vector must say Euro at index
      // 128.
      expected = found->second;
    }
    // Does not stop the loop, so one run lists every wrong code of a vector.
    EXPECT_EQ(names[static_cast<size_t>(code)], expected);
  }
}

// Each code page becomes a test of its own, named after it, and can be skipped alone. Such names
// may hold only letters, digits and underscores, so a code page written with a hyphen would need
// another form here.
INSTANTIATE_TEST_SUITE_P(CodePages, ReencodingVector,
                         ::testing::Values(VectorCase{0, "CP1252"}, VectorCase{1, "CP1250"}, VectorCase{2, "CP1254"},
                                           VectorCase{3, "CP1257"}),
                         [](const auto& info) { return std::string(info.param.codePage); });

// The symbol set 19M takes the Symbol font's own encoding, and the printer
// symbol sets keep each font's encoding (an empty vector).
TEST(ReencodingVectors, SymbolAndPrinterSymbolSets) {
  // This vector is found by name in the printer, so there are no 256 names to compare, and the
  // exact text is checked instead.
  EXPECT_EQ(PSReencodingVectorText(4), "mappings 4 /SymbolEncoding findencoding put\r\n");
  EXPECT_EQ(PSReencodingVectorText(5), "mappings 5 [] put\r\n");
  // A number past the last vector gives an empty text.
  EXPECT_EQ(PSReencodingVectorText(6), "");
}

}  // namespace

}  // namespace psreencoding_test

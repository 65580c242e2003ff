// The PostScript procedures of text and downloaded fonts. They go into the
// generator's procset dictionary when a job first needs them (and with
// pass-through data, whose applications may call them).
//
// Text is drawn in the driver's device space (y down), so every font is
// selected with a matrix whose vertical term is negative (SF); the base
// fonts keep the usual y-up glyph space. A Type 3 base font is an empty font
// whose glyphs (image masks) are added as text needs them, found through
// xt3fonts by font number x 256 + sub-font: by code (AddImg), or by the
// glyph name that the Windows Latin 1 encoding gives the code (AddImgStd,
// the standard-encoded form of whole bitmap faces, which applications'
// own PostScript may re-encode). A Type 42 base font reserves its
// glyph data as empty strings of the sfnts array; text fills in single
// glyphs with putinterval.
//
// Width tables (xwts, by number) hold the advance of each code of a font at
// one size as the driver's text places it: XN starts table n empty and
// makes it current, XT makes it current, XD adds code-advance pairs, and XW
// shows a string advancing each glyph by the current table instead of by
// an array of displacements a run.
#include "pdl/postscript/psprocset.h"

#include <array>
#include <string>

namespace {

// Helpers that each text below carries, since either may go out alone.
#define PS_FONT_HELPERS \
  "/xcat {exch dup length 2 index length add string dup dup 4 2 roll copy length\n" \
  " 4 -1 roll putinterval} bind def\n" \
  "/x3d {dup 1000 lt {1000 add 4 string cvs 1 3 getinterval}{12 string cvs} ifelse} bind def\n" \
  "/xcopyfont {dup length 1 add dict begin {1 index /FID ne {def}{pop pop} ifelse} forall currentdict end} bind def\n"

constexpr char kTextProcedures[] = PS_FONT_HELPERS R"PS(/mappings 6 array def
/SF {findfont /xsf exch def /xang exch def
 xsf /FontType get 3 ne {xang matrix rotate matrix concatmatrix} if
 xsf exch makefont setfont} bind def
/DF {dup type /stringtype eq {
  /xfs exch def /xfn xfs cvn def
  xfn /Font resourcestatus {pop pop}{
   xfs 0 xfs length 3 sub getinterval cvn findfont xcopyfont begin
   mappings xfs xfs length 3 sub 3 getinterval cvi get
   dup type /arraytype eq {dup length 256 eq {/Encoding exch def}{pop} ifelse}{pop} ifelse
   xfn currentdict end definefont pop} ifelse
  xfn} if SF} bind def
/xbshow {/xdraw exch def /xbold exch def
 currentpoint /xty exch def /xtx exch def
 xdraw currentpoint /xey exch def /xex exch def
 xbold 0 gt {1 1 xbold {/xk exch def
   xtx xk add xty moveto xdraw
   xtx xty xk sub moveto xdraw
   xtx xk add xty xk sub moveto xdraw} for
  xex xey moveto} if} bind def
/SH {exch /xs1 exch def {xs1 show} xbshow} bind def
/XS {3 1 roll /xa1 exch def /xs1 exch def {xs1 xa1 xshow} xbshow} bind def
/YS {3 1 roll /xa1 exch def /xs1 exch def {xs1 xa1 yshow} xbshow} bind def
/XYS {3 1 roll /xa1 exch def /xs1 exch def {xs1 xa1 xyshow} xbshow} bind def
/xwts 64 dict def /xwt 256 array def /xc1 1 string def
/XN {/xwt 256 array def 0 1 255 {xwt exch 0 put} for xwts exch xwt put} bind def
/XT {xwts exch get /xwt exch def} bind def
/XD {{xwt 3 1 roll put} repeat} bind def
/XW {exch /xs1 exch def
 {xs1 {pop pop dup xc1 exch 0 exch put currentpoint xc1 show moveto xwt exch get 0 rmoveto} cshow} xbshow} bind def
)PS";

constexpr char kType3Procedures[] = PS_FONT_HELPERS R"PS(/xt3fonts 64 dict def
/T3FastDL true def
/StdWinLatin1Encoding [
/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef
/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef
/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/space/exclam/quotedbl/numbersign
/dollar/percent/ampersand/quotesingle/parenleft/parenright/asterisk/plus/comma/hyphen/period/slash
/zero/one/two/three/four/five/six/seven/eight/nine/colon/semicolon/less/equal/greater/question/at/A
/B/C/D/E/F/G/H/I/J/K/L/M/N/O/P/Q/R/S/T/U/V/W/X/Y/Z/bracketleft/backslash/bracketright/asciicircum
/underscore/grave/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/x/y/z/braceleft/bar/braceright
/asciitilde/.notdef/Euro/.notdef/quotesinglbase/florin/quotedblbase/ellipsis/dagger/daggerdbl
/circumflex/perthousand/Scaron/guilsinglleft/OE/.notdef/Zcaron/.notdef/.notdef/quoteleft/quoteright
/quotedblleft/quotedblright/bullet/endash/emdash/tilde/trademark/scaron/guilsinglright/oe/.notdef
/zcaron/Ydieresis/space/exclamdown/cent/sterling/currency/yen/brokenbar/section/dieresis/copyright
/ordfeminine/guillemotleft/logicalnot/hyphen/registered/macron/degree/plusminus/twosuperior
/threesuperior/acute/mu/paragraph/periodcentered/cedilla/onesuperior/ordmasculine/guillemotright
/onequarter/onehalf/threequarters/questiondown/Agrave/Aacute/Acircumflex/Atilde/Adieresis/Aring/AE
/Ccedilla/Egrave/Eacute/Ecircumflex/Edieresis/Igrave/Iacute/Icircumflex/Idieresis/Eth/Ntilde/Ograve
/Oacute/Ocircumflex/Otilde/Odieresis/multiply/Oslash/Ugrave/Uacute/Ucircumflex/Udieresis/Yacute
/Thorn/germandbls/agrave/aacute/acircumflex/atilde/adieresis/aring/ae/ccedilla/egrave/eacute
/ecircumflex/edieresis/igrave/iacute/icircumflex/idieresis/eth/ntilde/ograve/oacute/ocircumflex
/otilde/odieresis/divide/oslash/ugrave/uacute/ucircumflex/udieresis/yacute/thorn/ydieresis
] def
/fM {xcopyfont definefont pop} bind def
/t3mF {/xdn exch def /xfn exch def xdn exch definefont xfn exch fM} bind def
/insertnum {x3d xcat} bind def
/PSNewDict {dict} bind def
/DefineNewFont {/xh exch def /xw exch def /xs exch def /xn exch def
 8 dict begin
 /FontType 3 def /FontMatrix [1 xw div 0 0 -1 xh div 0 0] def /FontBBox [0 0 0 0] def
 /Encoding StdWinLatin1Encoding 256 array copy def
 /CharProcs 256 dict def
 /BuildChar {1 index /CharProcs get 1 index known {exch /CharProcs get exch get exec}
  {1 index /Encoding get exch get 1 index /CharProcs get 1 index known {exch /CharProcs get exch get exec}
  {pop pop 0 0 setcharwidth} ifelse} ifelse} bind def
 xt3fonts xn 256 mul xs add CharProcs put
 currentdict end} bind def
/T3initFont {DefineNewFont} bind def
/xpart {xcur xpi get /xpi xpi 1 add def} bind def
/xImg {aload pop /xs exch def /xih exch def /xiw exch def /xiy exch def /xix exch def pop
 /xadv exch def /xcode exch def /xn exch def
 xiw 0 gt xih 0 gt and {
  /xtotal xiw 7 add 8 idiv xih mul def
  /xparts [xtotal 1000 idiv {currentfile 1000 string readhexstring pop}
   repeat xtotal 1000 mod dup 0 gt {currentfile exch string readhexstring pop}{pop} ifelse] def
  [xadv 0 xix xiy xix xiw add xiy xih add 1 add /setcachedevice cvx
   /xcur xparts /def cvx /xpi 0 /def cvx
   xiw xih true [1 0 0 1 xix neg xiy neg] /xpart load /imagemask cvx] cvx}
 {[xadv 0 /setcharwidth cvx] cvx} ifelse} bind def
/xaddproc {xt3fonts xn 256 mul xs add 2 copy known {get 3 1 roll put}{pop pop pop pop} ifelse} bind def
/AddImg {xImg xcode exch xaddproc} bind def
/AddImgStd {xImg StdWinLatin1Encoding xcode get exch xaddproc} bind def
/T3DdlCh {AddImg} bind def
/T3DdlChStd {AddImgStd} bind def
)PS";

constexpr char kType42Procedures[] = PS_FONT_HELPERS R"PS(/fM {xcopyfont definefont pop} bind def
/t42newfontname /DDL000000 def
/initFont {x3d exch x3d exch xcat (DDL) exch xcat cvn /t42newfontname exch def} bind def
/t42mF {findfont fM} bind def
/T42DCS 257 dict def T42DCS /.notdef 0 put
0 1 255 {(G) exch 10 string cvs xcat cvn T42DCS exch 0 put} for
/Type42Encoding {/Encoding 256 array 0 1 255 {dup (G) exch 10 string cvs xcat cvn 2 index 3 1 roll put} for def} bind def
/Type42DictBegin {/FontType 42 def /PaintType 0 def /FontMatrix [1 0 0 1 0 0] def
 /FontBBox [0 0 0 0] def /sfnts} bind def
/t42CSB {/CharStrings} bind def
/t42BBC {257 add dict /xcs exch def T42DCS {xcs 3 1 roll put} forall mark} bind def
/t42EBC {counttomark 2 idiv {xcs 3 1 roll put} repeat pop xcs def} bind def
)PS";

constexpr char kType1Procedures[] = PS_FONT_HELPERS R"PS(/GBufHex 3 string def
/GBufGlyph 3 string def
/fM {xcopyfont definefont pop} bind def
/t1mF {findfont fM} bind def
/GInitEncoding {256 array 0 1 255 {dup 256 add 16 3 string cvrs 1 2 getinterval (G) exch xcat cvn
 2 index 3 1 roll put} for} bind def
/T1InitFont {/xn exch def /xs exch def /xem exch def 12 dict begin
 /FontType 1 def /PaintType 0 def /FontMatrix [1 xem div 0 0 1 xem div 0 0] def
 /FontName (DDL) xn x3d xcat xs x3d xcat cvn def /Encoding GInitEncoding def
 /FontBBox {0 0 0 0} def currentdict end} bind def
/DefineNewType1Font {T1InitFont currentfile eexec} bind def
)PS";

// The re-encoding vectors of printer-resident fonts, slots 0 to 5 of the
// text procedures' `mappings`: the glyph names of each code of the code
// page its symbol set names. 0 Windows Latin 1 (19U, the default), 1
// Windows Latin 2 (9E), 2 Windows Latin 5 / Turkish (5T), 3 Windows Baltic
// (19L), 4 the Symbol encoding (19M); 5 is empty, so a font keeps its own
// encoding. Codes a code page leaves undefined, and control codes, show
// nothing (.notdef); the no-break space and the soft hyphen take the names
// of the space and the hyphen, as the standard fonts have no glyphs of
// their own for them. Codes 0 to 125 are the same in the four code pages.
constexpr const char* kAsciiGlyphNames = R"PS(/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef
/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef
/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/.notdef/space/exclam/quotedbl/numbersign
/dollar/percent/ampersand/quotesingle/parenleft/parenright/asterisk/plus/comma/hyphen/period/slash
/zero/one/two/three/four/five/six/seven/eight/nine/colon/semicolon/less/equal/greater/question/at/A
/B/C/D/E/F/G/H/I/J/K/L/M/N/O/P/Q/R/S/T/U/V/W/X/Y/Z/bracketleft/backslash/bracketright/asciicircum
/underscore/grave/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/x/y/z/braceleft/bar/braceright
)PS";
// Codes 126 to 255 of slots 0 to 3.
constexpr const char* kCodePageUpperNames[4] = {
    R"PS(/asciitilde/.notdef/Euro/.notdef/quotesinglbase/florin/quotedblbase/ellipsis/dagger/daggerdbl
/circumflex/perthousand/Scaron/guilsinglleft/OE/.notdef/Zcaron/.notdef/.notdef/quoteleft/quoteright
/quotedblleft/quotedblright/bullet/endash/emdash/tilde/trademark/scaron/guilsinglright/oe/.notdef
/zcaron/Ydieresis/space/exclamdown/cent/sterling/currency/yen/brokenbar/section/dieresis/copyright
/ordfeminine/guillemotleft/logicalnot/hyphen/registered/macron/degree/plusminus/twosuperior
/threesuperior/acute/mu/paragraph/periodcentered/cedilla/onesuperior/ordmasculine/guillemotright
/onequarter/onehalf/threequarters/questiondown/Agrave/Aacute/Acircumflex/Atilde/Adieresis/Aring/AE
/Ccedilla/Egrave/Eacute/Ecircumflex/Edieresis/Igrave/Iacute/Icircumflex/Idieresis/Eth/Ntilde/Ograve
/Oacute/Ocircumflex/Otilde/Odieresis/multiply/Oslash/Ugrave/Uacute/Ucircumflex/Udieresis/Yacute
/Thorn/germandbls/agrave/aacute/acircumflex/atilde/adieresis/aring/ae/ccedilla/egrave/eacute
/ecircumflex/edieresis/igrave/iacute/icircumflex/idieresis/eth/ntilde/ograve/oacute/ocircumflex
/otilde/odieresis/divide/oslash/ugrave/uacute/ucircumflex/udieresis/yacute/thorn/ydieresis
] put
)PS",
    R"PS(/asciitilde/.notdef/Euro/.notdef/quotesinglbase/.notdef/quotedblbase/ellipsis/dagger/daggerdbl
/.notdef/perthousand/Scaron/guilsinglleft/Sacute/Tcaron/Zcaron/Zacute/.notdef/quoteleft/quoteright
/quotedblleft/quotedblright/bullet/endash/emdash/.notdef/trademark/scaron/guilsinglright/sacute
/tcaron/zcaron/zacute/space/caron/breve/Lslash/currency/Aogonek/brokenbar/section/dieresis/copyright
/Scedilla/guillemotleft/logicalnot/hyphen/registered/Zdotaccent/degree/plusminus/ogonek/lslash/acute
/mu/paragraph/periodcentered/cedilla/aogonek/scedilla/guillemotright/Lcaron/hungarumlaut/lcaron
/zdotaccent/Racute/Aacute/Acircumflex/Abreve/Adieresis/Lacute/Cacute/Ccedilla/Ccaron/Eacute/Eogonek
/Edieresis/Ecaron/Iacute/Icircumflex/Dcaron/Dcroat/Nacute/Ncaron/Oacute/Ocircumflex/Ohungarumlaut
/Odieresis/multiply/Rcaron/Uring/Uacute/Uhungarumlaut/Udieresis/Yacute/Tcommaaccent/germandbls
/racute/aacute/acircumflex/abreve/adieresis/lacute/cacute/ccedilla/ccaron/eacute/eogonek/edieresis
/ecaron/iacute/icircumflex/dcaron/dcroat/nacute/ncaron/oacute/ocircumflex/ohungarumlaut/odieresis
/divide/rcaron/uring/uacute/uhungarumlaut/udieresis/yacute/tcommaaccent/dotaccent
] put
)PS",
    R"PS(/asciitilde/.notdef/Euro/.notdef/quotesinglbase/florin/quotedblbase/ellipsis/dagger/daggerdbl
/circumflex/perthousand/Scaron/guilsinglleft/OE/.notdef/.notdef/.notdef/.notdef/quoteleft/quoteright
/quotedblleft/quotedblright/bullet/endash/emdash/tilde/trademark/scaron/guilsinglright/oe/.notdef
/.notdef/Ydieresis/space/exclamdown/cent/sterling/currency/yen/brokenbar/section/dieresis/copyright
/ordfeminine/guillemotleft/logicalnot/hyphen/registered/macron/degree/plusminus/twosuperior
/threesuperior/acute/mu/paragraph/periodcentered/cedilla/onesuperior/ordmasculine/guillemotright
/onequarter/onehalf/threequarters/questiondown/Agrave/Aacute/Acircumflex/Atilde/Adieresis/Aring/AE
/Ccedilla/Egrave/Eacute/Ecircumflex/Edieresis/Igrave/Iacute/Icircumflex/Idieresis/Gbreve/Ntilde
/Ograve/Oacute/Ocircumflex/Otilde/Odieresis/multiply/Oslash/Ugrave/Uacute/Ucircumflex/Udieresis
/Idotaccent/Scedilla/germandbls/agrave/aacute/acircumflex/atilde/adieresis/aring/ae/ccedilla/egrave
/eacute/ecircumflex/edieresis/igrave/iacute/icircumflex/idieresis/gbreve/ntilde/ograve/oacute
/ocircumflex/otilde/odieresis/divide/oslash/ugrave/uacute/ucircumflex/udieresis/dotlessi/scedilla
/ydieresis
] put
)PS",
    R"PS(/asciitilde/.notdef/Euro/.notdef/quotesinglbase/.notdef/quotedblbase/ellipsis/dagger/daggerdbl
/.notdef/perthousand/.notdef/guilsinglleft/.notdef/dieresis/caron/cedilla/.notdef/quoteleft
/quoteright/quotedblleft/quotedblright/bullet/endash/emdash/.notdef/trademark/.notdef/guilsinglright
/.notdef/macron/ogonek/.notdef/space/.notdef/cent/sterling/currency/.notdef/brokenbar/section/Oslash
/copyright/Rcommaaccent/guillemotleft/logicalnot/hyphen/registered/AE/degree/plusminus/twosuperior
/threesuperior/acute/mu/paragraph/periodcentered/oslash/onesuperior/rcommaaccent/guillemotright
/onequarter/onehalf/threequarters/ae/Aogonek/Iogonek/Amacron/Cacute/Adieresis/Aring/Eogonek/Emacron
/Ccaron/Eacute/Zacute/Edotaccent/Gcommaaccent/Kcommaaccent/Imacron/Lcommaaccent/Scaron/Nacute
/Ncommaaccent/Oacute/Omacron/Otilde/Odieresis/multiply/Uogonek/Lslash/Sacute/Umacron/Udieresis
/Zdotaccent/Zcaron/germandbls/aogonek/iogonek/amacron/cacute/adieresis/aring/eogonek/emacron/ccaron
/eacute/zacute/edotaccent/gcommaaccent/kcommaaccent/imacron/lcommaaccent/scaron/nacute/ncommaaccent
/oacute/omacron/otilde/odieresis/divide/uogonek/lslash/sacute/umacron/udieresis/zdotaccent/zcaron
/dotaccent
] put
)PS",
};
// Slots 4 and 5, whole.
constexpr const char* kOwnVectors[2] = {
    R"PS(mappings 4 /SymbolEncoding findencoding put
)PS",
    R"PS(mappings 5 [] put
)PS",
};

}  // namespace

// The texts are made once and never freed: no static object with a
// destructor in a library that is loaded and unloaded.
std::string_view PSTextProcedureText() {
  static const std::string& text = *new std::string(PSWithCrLf(kTextProcedures));
  return text;
}

std::string_view PSType3ProcedureText() {
  static const std::string& text = *new std::string(PSWithCrLf(kType3Procedures));
  return text;
}

std::string_view PSType1ProcedureText() {
  static const std::string& text = *new std::string(PSWithCrLf(kType1Procedures));
  return text;
}

std::string_view PSType42ProcedureText() {
  static const std::string& text = *new std::string(PSWithCrLf(kType42Procedures));
  return text;
}

std::string_view PSReencodingVectorText(int32_t vector) {
  static const std::array<std::string, 6>& texts = *[] {
    auto* out = new std::array<std::string, 6>;
    for (size_t i = 0; i < 4; ++i) {
      const std::string vector = "mappings " + std::to_string(i) + " [\n" + kAsciiGlyphNames + kCodePageUpperNames[i];
      (*out)[i] = PSWithCrLf(vector.c_str());
    }
    for (size_t i = 4; i < 6; ++i) (*out)[i] = PSWithCrLf(kOwnVectors[i - 4]);
    return out;
  }();
  return vector >= 0 && vector < 6 ? std::string_view(texts[static_cast<size_t>(vector)]) : std::string_view();
}

std::string_view PSReencodingVectorsText() {
  // Pass-through jobs may not have the text procedures that define the
  // slots.
  static const std::string& text = *[] {
    auto* out = new std::string("/mappings where {pop}{/mappings 6 array def} ifelse\r\n");
    for (int32_t i = 0; i < 6; ++i) *out += PSReencodingVectorText(i);
    return out;
  }();
  return text;
}

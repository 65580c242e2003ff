// The texts of the generator's PostScript resources.
//
// They are kept here with plain line ends and sent with CR LF, as every line
// of the job. The standard procset keeps the pen and the brush in the array
// xlattr (kind, gray, red, green, blue, pattern from index 10 for the brush
// and 20 for the pen) so that every figure is painted the same way (P).
// Procedures whose operands follow them in the program text (M, BZ, S) read
// them with `currentfile token`. Image and pattern data are read by `l`
// through the decode filters the last AQ or AN named; the filters are
// drained to their end-of-data mark so the program goes on right after the
// data.
#include "pdl/postscript/psprocset.h"

namespace {

// The text begins with a dictionary and ends in "end def", so its name has to be on the operand
// stack before it is sent. A colour call pushes kind, gray, red, green, blue and pattern, and
// xsetattr stores them from the top down: "255 F" puts kind 1 at index 10 and 1.0 at 11 to 14. P
// keeps the path with gsave when the pen still has to stroke it. AP makes l paint an image, and AM
// makes l gather bands into PATDATA and leave a pattern on the stack after the last one. Rows are
// whole bytes: 10 one-bit pixels take (10 + 7) idiv 8 = 2.
constexpr char kStandardProcSet[] = R"PS(200 dict dup begin
/BRUSH_TYPE 10 def /PEN_TYPE 20 def
/TYPE_NULL 0 def /TYPE_COLOR_GRAY 1 def /TYPE_COLOR_RGB 2 def /TYPE_PATTERN 3 def
/xlattr 64 array def
0 1 63 {xlattr exch 0 put} for
xlattr PEN_TYPE TYPE_COLOR_RGB put
/BBOXL 0 def /BBOXT 0 def /BBOXR 0 def /BBOXB 0 def
/ARCDIR 1 def /NUMPTS 0 def /ELLIPSEDX 0 def /ELLIPSEDY 0 def
/FILLMODE 1 def /CLIPMODE 1 def /CLIPREGION 0 def
/ROPCODE 204 def /TRANSPARENCY 0 def /MOVE 1 def
/SRCWIDTH 0 def /SRCHEIGHT 0 def /DESTWIDTH 0 def /DESTHEIGHT 0 def
/COLORDEPTH 8 def /COLORMAPPING 0 def /TRANSPARENTPATTERN 0 def
/STARTLINE 0 def /BLOCKHEIGHT 0 def /COMPMODE 0 def /DECODER 0 def
/IMGDECODE [0 1] def /IMGSPACE /DeviceGray def
/DATAPROC 0 def /VMSAVE null def /PATDATA () def
/xsetattr {/xa exch def
 xlattr xa 5 add 3 -1 roll put xlattr xa 4 add 3 -1 roll put
 xlattr xa 3 add 3 -1 roll put xlattr xa 2 add 3 -1 roll put
 xlattr xa 1 add 3 -1 roll put xlattr xa 3 -1 roll put} bind def
/xgray {255 div /xg exch def TYPE_COLOR_GRAY xg xg xg xg 0} bind def
/xrgb {255 div /xb exch def 255 div /xgr exch def 255 div /xr exch def
 TYPE_COLOR_RGB 0 xr xgr xb 0} bind def
/xpat {dup type /integertype eq {pop} if /xp exch def TYPE_PATTERN 0 0 0 0 xp} bind def
/E {TYPE_NULL 0 0 0 0 0 BRUSH_TYPE xsetattr} bind def
/F {xgray BRUSH_TYPE xsetattr} bind def
/G {xpat BRUSH_TYPE xsetattr} bind def
/H {xrgb BRUSH_TYPE xsetattr} bind def
/I {TYPE_NULL 0 0 0 0 0 PEN_TYPE xsetattr} bind def
/J {xgray PEN_TYPE xsetattr} bind def
/K {xpat PEN_TYPE xsetattr} bind def
/L {xrgb PEN_TYPE xsetattr} bind def
/psisfill {/xi exch def xlattr xi get
 dup TYPE_NULL eq {pop false}{
  dup TYPE_PATTERN eq {pop xlattr xi 5 add get setpattern}{
   TYPE_COLOR_RGB eq {xlattr xi 2 add get xlattr xi 3 add get xlattr xi 4 add get setrgbcolor}
   {xlattr xi 1 add get 0.0001 sub dup 0 lt {pop 0} if setgray} ifelse} ifelse
  true} ifelse} bind def
/a {/ARCDIR exch def} bind def
/b {/BBOXB exch def /BBOXR exch def /BBOXT exch def /BBOXL exch def} bind def
/c {/NUMPTS exch def} bind def
/d {/ELLIPSEDY exch def /ELLIPSEDX exch def} bind def
/e {/CLIPREGION exch def} bind def
/g {/DESTHEIGHT exch def /DESTWIDTH exch def} bind def
/h {/COLORMAPPING exch def} bind def
/i {/COLORDEPTH exch def} bind def
/j {/SRCWIDTH exch def} bind def
/k {/SRCHEIGHT exch def} bind def
/m {/TRANSPARENTPATTERN exch def} bind def
/T {/FILLMODE exch def} bind def
/U {/CLIPMODE exch def} bind def
/V {setlinewidth} bind def
/W {0 setdash} bind def
/Y {initclip} bind def
/Z {/TRANSPARENCY exch def} bind def
/R3 {/ROPCODE exch def} bind def
/xcx {BBOXL BBOXR add 2 div} bind def
/xcy {BBOXT BBOXB add 2 div} bind def
/xnz {dup abs 0.001 lt {pop 0.001} if} bind def
/xrx {BBOXR BBOXL sub 2 div xnz} bind def
/xry {BBOXB BBOXT sub 2 div xnz} bind def
/xearc {/xd exch def /xa2 exch def /xa1 exch def /xey exch def /xex exch def /xecy exch def /xecx exch def
 matrix currentmatrix xecx xecy translate xex xnz xey xnz scale
 0 0 1 xa1 xa2 xd 0 eq {arc}{arcn} ifelse setmatrix} bind def
/xangle {xcy sub xry div exch xcx sub xrx div
 2 copy 0 eq exch 0 eq and {pop pop 0}{atan} ifelse} bind def
/xarc {/xy2 exch def /xx2 exch def xangle xx2 xy2 xangle /xq2 exch def /xq1 exch def
 xcx xcy xrx xry xq1 xq2 ARCDIR xearc} bind def
/A {xarc} bind def
/C {xarc closepath} bind def
/AA {xcx xcy moveto xarc closepath} bind def
/D {xcx xrx add xcy moveto xcx xcy xrx xry 0 360 0 xearc closepath} bind def
/AB {/xwx ELLIPSEDX 2 div abs BBOXR BBOXL sub 2 div abs 2 copy gt {exch} if pop xnz def
 /xwy ELLIPSEDY 2 div abs BBOXB BBOXT sub 2 div abs 2 copy gt {exch} if pop xnz def
 BBOXL xwx add BBOXT moveto
 BBOXR xwx sub BBOXT xwy add xwx xwy 270 360 0 xearc
 BBOXR xwx sub BBOXB xwy sub xwx xwy 0 90 0 xearc
 BBOXL xwx add BBOXB xwy sub xwx xwy 90 180 0 xearc
 BBOXL xwx add BBOXT xwy add xwx xwy 180 270 0 xearc closepath} bind def
/xnum {currentfile token pop} bind def
/M {NUMPTS {xnum xnum lineto} repeat} bind def
/BZ {NUMPTS 3 idiv {xnum xnum xnum xnum xnum xnum curveto} repeat} bind def
/Q {MOVE 1 eq {moveto xlattr PEN_TYPE get TYPE_NULL eq {/MOVE 0 def} if}{lineto} ifelse} bind def
/N {closepath /MOVE 1 def} bind def
/O {newpath /MOVE 1 def} bind def
/xfill {FILLMODE 1 eq {eofill}{fill} ifelse} bind def
/P {ROPCODE 170 eq {newpath}{
  BRUSH_TYPE psisfill {xlattr PEN_TYPE get TYPE_NULL ne {gsave xfill grestore}{xfill} ifelse} if
  PEN_TYPE psisfill {stroke}{newpath} ifelse} ifelse
 /MOVE 1 def} bind def
/BP {/xty exch def /xtx exch def /xth exch def /xtw exch def
 xtx xty moveto xtw 0 rlineto 0 xth rlineto xtw neg 0 rlineto closepath} bind def
/B {BP P} bind def
/S {/xsx xnum def /xsy xnum def xnum {/xsx xsx xnum add def /xsw xnum def
  xsw 1 xsx xsy BP P /xsx xsx xsw add def} repeat} bind def
/CB {initclip newpath BP clip newpath} bind def
/AG {initclip CLIPMODE 0 eq {eoclip}{clip} ifelse newpath} bind def
/AC {scale} bind def
/AD {rotate} bind def
/AE {translate} bind def
/AF {initmatrix
 currentpagedevice /PageSize get aload pop gt {
  gsave initclip newpath clippath pathbbox grestore exch 4 -1 roll sub 3 1 roll exch sub lt {
   90 rotate 0 currentpagedevice /PageSize get 1 get neg translate} if} if} bind def
/AH {setlinecap} bind def
/AI {setlinejoin} bind def
/AJ {dup 1 lt {pop 1} if setmiterlimit} bind def
/AK {0 eq {/DeviceGray}{/DeviceRGB} ifelse /IMGSPACE exch def} bind def
/AL {/xpal exch def pop /xsp exch def
 /IMGSPACE [/Indexed xsp 0 eq {/DeviceGray}{/DeviceRGB} ifelse
  xpal length xsp 0 eq {1}{3} ifelse idiv 1 sub xpal] def} bind def
/AM {/DATAPROC 2 def} bind def
/AN {/DECODER exch def /COMPMODE exch def /BLOCKHEIGHT exch def /STARTLINE exch def} bind def
/AQ {/DECODER exch def /COMPMODE exch def /BLOCKHEIGHT exch def /STARTLINE exch def} bind def
/AO {} bind def
/AP {/VMSAVE save def /DATAPROC 1 def} bind def
/AR {VMSAVE restore} bind def
/AS {showpage} bind def
/xcomps {COLORMAPPING 1 eq {1}{IMGSPACE /DeviceRGB eq {3}{1} ifelse} ifelse} bind def
/xrowbytes {SRCWIDTH COLORDEPTH mul xcomps mul 7 add 8 idiv} bind def
/xdecode {COLORMAPPING 1 eq {[0 1 COLORDEPTH bitshift 1 sub]}
 {IMGSPACE /DeviceRGB eq {[0 1 0 1 0 1]}{[0 1]} ifelse} ifelse} bind def
/xsource {/xraw currentfile def
 DECODER 1 eq {/xraw xraw /ASCIIHexDecode filter def} if
 DECODER 2 eq {/xraw xraw /ASCII85Decode filter def} if
 /xsrc xraw def COMPMODE 1 eq {/xsrc xraw /RunLengthDecode filter def} if} bind def
/xdrain {DECODER 0 ne {xraw flushfile}{COMPMODE 1 eq {xsrc flushfile} if} ifelse} bind def
/xmask {COLORDEPTH 1 eq ROPCODE dup 34 eq exch dup 136 eq exch dup 184 eq exch dup 186 eq exch 226 eq
 or or or or and} bind def
/ximage {xsource gsave currentpoint translate DESTWIDTH DESTHEIGHT scale
 xmask {BRUSH_TYPE psisfill pop
  << /ImageType 1 /Width SRCWIDTH /Height BLOCKHEIGHT /BitsPerComponent 1
     /Decode ROPCODE 184 eq {[0 1]}{[1 0]} ifelse
     /ImageMatrix [SRCWIDTH 0 0 BLOCKHEIGHT 0 0] /DataSource xsrc >> imagemask}
 {IMGSPACE setcolorspace
  << /ImageType 1 /Width SRCWIDTH /Height BLOCKHEIGHT /BitsPerComponent COLORDEPTH
     /Decode xdecode /ImageMatrix [SRCWIDTH 0 0 BLOCKHEIGHT 0 0] /DataSource xsrc >> image} ifelse
 grestore xdrain} bind def
/xpattern {STARTLINE 0 eq {/PATDATA xrowbytes SRCHEIGHT mul string def} if
 xsource PATDATA STARTLINE xrowbytes mul xrowbytes BLOCKHEIGHT mul
 2 copy add PATDATA length gt {pop PATDATA length 1 index sub} if getinterval xsrc exch readstring pop pop
 xdrain
 STARTLINE BLOCKHEIGHT add SRCHEIGHT ge {
  << /PatternType 1 /PaintType 1 /TilingType 1
     /BBox [0 0 DESTWIDTH DESTHEIGHT] /XStep DESTWIDTH /YStep DESTHEIGHT
     /Sp IMGSPACE /Dw DESTWIDTH /Dh DESTHEIGHT
     /Im << /ImageType 1 /Width SRCWIDTH /Height SRCHEIGHT /BitsPerComponent COLORDEPTH
           /Decode xdecode /ImageMatrix [SRCWIDTH 0 0 SRCHEIGHT 0 0] /DataSource PATDATA >>
     /PaintProc {begin Sp setcolorspace Dw Dh scale Im image end} >>
  matrix makepattern /DATAPROC 0 def} if} bind def
/l {pop DATAPROC 1 eq {ximage}{DATAPROC 2 eq {xpattern} if} ifelse} bind def
0 setlinewidth [] 0 setdash
end def
)PS";

// No name here may be one of the standard procset's: this dictionary is
// opened last and would hide it.
constexpr char kWin35ProcSet[] = R"PS(94 dict def MS_Win35_Proc begin
/bd {bind def} bind def /ld {load def} bd /xd {exch def} bd
/SS {/pagesave save def} bd /RS {pagesave restore} bd
/SVDoc {/docsave save def} bd /RSDoc {docsave restore} bd
/PageW 612 def /PageH 792 def
/PSz {/PageH xd /PageW xd} bd
/MTx {initmatrix 0 PageH translate 1 -1 scale} bd
/GDIp {gsave} bd /GDIr {grestore} bd
end
)PS";

// Storing $xioerr in systemdict is tried under stopped, because that dictionary is normally
// read-only; cleartomark then drops whatever the attempt left, and the userdict entry still
// serves. On an error other than a timeout, showpage first ejects the page drawn so far, then
// report prints on a page of its own. It too runs under stopped, so a failure inside it raises no
// second error. Lines go down from 700 in steps of 12: after 52 steps ypos is 76, and the next
// gives 64, below 72, which starts a new page. prn turns values that are not strings into text
// through the 256-byte xbuf.
constexpr char kErrorHandler[] = R"PS(userdict /$xioerr 24 dict put
mark {systemdict /$xioerr userdict /$xioerr get put} stopped cleartomark
$xioerr begin
/xbuf 256 string def
/ypos 700 def
/nl {/ypos ypos 12 sub def ypos 72 lt {showpage /ypos 700 def} if 72 ypos moveto} bind def
/prn {dup type /stringtype ne {xbuf cvs} if show nl} bind def
/prs {{prn} forall} bind def
/report {
 initgraphics 0 setgray /Times-Roman findfont 10 scalefont setfont
 /ypos 700 def 72 ypos moveto
 (ERROR: ) show $error /errorname get prn
 (OFFENDING COMMAND: ) show $error /command get prn
 (VM: ) show vmstatus exch xbuf cvs show ( used of ) show xbuf cvs show pop nl
 (OPERAND STACK:) prn $error /ostack known {$error /ostack get prs} if
 (EXECUTION STACK:) prn $error /estack known {$error /estack get prs} if
 (DICTIONARY STACK:) prn $error /dstack known {$error /dstack get prs} if
 showpage} bind def
end
errordict /handleerror {
 $error /errorname get /timeout ne {
  {showpage $xioerr begin report end} stopped pop
 } if
} put
)PS";

// The converted text is a function-local static, built on the first call. That lets the
// initialiser of PSProcSetTable use it without depending on the order in which the globals of this
// program are set up.
const std::string& StandardText() {
  static const std::string text = PSWithCrLf(kStandardProcSet);
  // A reference is returned because the table keeps the c_str() pointer: a copy would leave that
  // pointer dangling, and so would changing the string later.
  return text;
}

// Built on first use like the standard text. The procset opens with "94 dict def MS_Win35_Proc
// begin", so the name pushed before it must be exactly MS_Win35_Proc, or the lookup right after
// the def fails. Unlike the standard procset it makes its own begin and end after the dictionary
// is defined.
const std::string& Win35Text() {
  static const std::string text = PSWithCrLf(kWin35ProcSet);
  return text;
}

}  // namespace

// Takes text with plain LF ends only. A text that already has CR LF would come out with CR CR LF,
// so it must not be converted twice. The three characters "a", LF, "b" become four bytes.
std::string PSWithCrLf(std::string_view text) {
  std::string out;
  // Leaves room for one added CR per 16 characters: 1600 characters reserve 1700 bytes, enough for
  // 100 line ends. A text with shorter lines still converts correctly, the string just grows
  // again.
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    // The CR goes in first and the LF is then copied like any other character.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The order follows kPSStandardProcSet and kPSWin35ProcSet, which index this table. Entry 2 is the
// end mark with a null name, so kPSStandardProcSetAgain, which is also 2, must be mapped to 0
// before it is used as an index. The lengths count the text after the CR LF conversion, without
// the closing zero byte. The entries are filled in at run time before main, so an initialiser of a
// global in another source file may still find them zero.
const PSProcSet PSProcSetTable[3] = {
    {"QV_Standard_Proc", "1.0", "0", StandardText().c_str(), static_cast<uint32_t>(StandardText().size())},
    {"MS_Win35_Proc", "3", "1", Win35Text().c_str(), static_cast<uint32_t>(Win35Text().size())},
    {nullptr, nullptr, nullptr, nullptr, 0},
};

// The view points into a static string that is built once and not changed afterwards, so callers
// may keep it for as long as the program runs.
std::string_view PSErrorHandlerText() {
  static const std::string text = PSWithCrLf(kErrorHandler);
  return text;
}

// The id is ignored and the answer is true for all of them. A caller that only wants to know
// whether a procset exists may pass a null name.
bool PSFindProcSet(uint16_t, std::string* name) {
  if (name != nullptr) *name = PSProcSetTable[kPSStandardProcSet].name;
  return true;
}

// A driver host: what the graphics engine and the spooler do for print jobs,
// played into the graphics library. It loads the library by name from its
// module directory, enables the driver and hands it PDEVs for printers of the
// spooler stand-in, each with the DEVMODE an application chose, then plays
// jobs: StartDoc, pages of drawing calls, EndDoc, with ResetDC between pages
// or documents. The engine's own objects (devices, surfaces, paths, clips,
// brushes) come from the engine stand-in; the job's bytes leave the library
// through EngWritePrinter into the spooler's document, whose output file the
// host names.
//
// Jobs are described in a small job script (ParseJobScript), one call a line,
// so tests and the demo share one player. Drawing lines carry the engine
// objects of the call (points, colours, pen, clip); a host may also hand the
// player graphic commands (the demo's page callback), which the player turns
// into the engine's calls as an application's drawing would reach them.
//
// The installer part prepares a printer as the interface library would: the
// spooler record, the printer-level pools from the model's defaults and the
// application's DEVMODE (defaults with public fields changed).
//
// The code is in tools/host/driverhost.cpp, compiled once (prn_driverhost) for
// every tool, suite and benchmark that plays jobs.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/osfwin32.h"
#include "core/palette.h"
#include "core/resourcemap.h"
#include "core/stringconv.h"
#include "fonts/textgraphic.h"
#include "pipeline/brush.h"
#include "pipeline/clip.h"
#include "pipeline/command.h"
#include "pipeline/device.h"
#include "pipeline/graphic.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/paint.h"
#include "pipeline/patternpaint.h"
#include "pipeline/pen.h"
#include "pipeline/rastergraphic.h"
#include "pipeline/shapegraphic.h"
#include "platform/engine/engdraw.h"
#include "platform/engine/engobj.h"
#include "platform/engine/engprinter.h"
#include "platform/dialog/canvas.h"
#include "platform/os/module.h"
#include "platform/os/spooldoc.h"
#include "platform/os/spooler.h"
#include "platform/os/spooljob.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/devmode.h"
#include "settings/devmodebuffer.h"
#include "settings/devmodefields.h"
#include "settings/devmodeholder.h"
#include "settings/drvrsrvr.h"
#include "settings/rangeattribute.h"
#include "settings/valueattribute.h"
#include "winnt/ddientry.h"

namespace driverhost {

inline constexpr uint32_t kEngineVersion = 0x20000;
inline constexpr uint32_t kMixCopyPen = 0x0D0D;
inline constexpr uint32_t kFillAlternate = 1;
inline constexpr uint32_t kFillWinding = 2;

// ---- the library ---------------------------------------------------------------------

class DriverLibrary {
 public:
  DriverLibrary() = default;
  DriverLibrary(const DriverLibrary&) = delete;
  DriverLibrary& operator=(const DriverLibrary&) = delete;
  ~DriverLibrary() { Unload(); }

  // Loads lib<name>.so from the directory (a plain module name only) and
  // enables it; false with *error otherwise.
  bool Load(const std::string& directory, const std::string& name, std::string* error);

  void Unload();

  bool IsLoaded() const { return handle_ != nullptr; }
  void* Handle() const { return handle_; }
  const DRVENABLEDATA& EnableData() const { return data_; }

  // The table's function for a DDI index, or null.
  template <typename F>
  F Function(uint32_t index) const {
    if (index < kSlots) return reinterpret_cast<F>(byIndex_[index]);
    for (uint32_t i = 0; i < data_.c && data_.pdrvfn != nullptr; ++i)
      if (data_.pdrvfn[i].iFunc == index) return reinterpret_cast<F>(data_.pdrvfn[i].pfn);
    return nullptr;
  }

 private:
  // The driver's functions by index, looked up once (every call asks).
  static constexpr uint32_t kSlots = 128;
  void IndexFunctions();

  void* byIndex_[kSlots] = {};
  void* handle_ = nullptr;
  void (*disable_)() = nullptr;
  DRVENABLEDATA data_;
};

// ---- installer: printer, pools, DEVMODE --------------------------------------------------

// The host's own view of a printer's settings, as the interface library keeps
// it: used only to install the printer-level pools and to build DEVMODEs.
class SettingsHolder : public GDevice, public GDevmodeHolder {
 public:
  uint32_t handle = 0;
  uint32_t GetServerHandle() const override { return 0; }
  void OnCached() override {}
  GPrinterIdentity* NewIdentity() override { return nullptr; }
  uint32_t PrinterHandle() override { return handle; }
};

// The host's OS services: the model file is the printer record's.
class HostFactory : public GOSFactoryWin32 {
 public:
  std::string GetDriverDataFile(GDriverContext* context) override;

 protected:
  uint32_t GetPrinterHandle(GDriverContext* context) override;
};

// What an application changes in the public part of the default DEVMODE
// (0: keep the default).
struct DevmodeChoices {
  int16_t copies = 0;
  int16_t collate = 0;
  int16_t duplex = 0;
  int16_t paper = 0;
  int16_t orientation = 0;
  bool operator==(const DevmodeChoices&) const = default;
};

// Adds the printer afresh and installs its pools; needs a HostFactory (or
// another user-mode factory) and the host's driver server.
bool InstallPrinter(const SpoolerPrinterRecord& record, std::string* error);

// The printer's default DEVMODE with the application's choices.
std::vector<uint8_t> MakeDevmode(const std::string& printerName, const DevmodeChoices& choices);

// `dm` with values (id, value) of a job group (by default the printing group)
// set in its private part, added where the settings lack them, and written
// back as the property sheets store them; empty when they were not taken.
std::vector<uint8_t> WithJobSettings(const std::string& printerName, const std::vector<uint8_t>& dm,
                                     const std::vector<std::pair<int32_t, int16_t>>& values,
                                     int32_t groupId = AttributeId::PrintingGroup);

// MakeDevmode with settings (id, value) also chosen on its job settings.
std::vector<uint8_t> MakeDevmode(const std::string& printerName, const DevmodeChoices& choices,
                                 const std::vector<std::pair<int32_t, int16_t>>& settings);

// ---- an application's choices, as the printer takes them ---------------------------------

// The DEVMODE paper codes the printer's model offers, in the model's order.
std::vector<int16_t> PaperCodes(const std::string& printerName);

// What the printer makes of an application's choices, by the driver's own
// checks of MakeDevmode's DEVMODE.
struct ChoiceCheck {
  // The public fields after the printer's own checks (0 where nothing was
  // chosen).
  DevmodeChoices taken;
  // The DEVMODE's fields (DM_ bits) that the print query refuses.
  uint32_t refusedFields = 0;
  int16_t largestCopies = 0;
  // The DEVMODE's paper, and the paper codes the duplex unit takes (none
  // without one).
  int16_t paper = 0;
  std::vector<int16_t> duplexPapers;
};
ChoiceCheck CheckChoices(const std::string& printerName, const DevmodeChoices& choices);

// Empty when the printer takes every choice; otherwise the first one it
// refuses, named with the values it takes ("paper=9999 is refused by the
// printer; it takes paper=1, 5, 9, ..."). The driver's own checks decide: the
// print query's validation of the DEVMODE (copies within the model's range,
// ...), the papers PaperCodes lists, and for two sides the papers the duplex
// unit takes.
std::string RefusedChoice(const std::string& printerName, const DevmodeChoices& choices);

// ---- bands: the engine's calls moved to a band's origin ----------------------------------------

// A copy of the path moved by `by` pixels (the caller deletes it).
PATHOBJ* MovedPath(PATHOBJ* path, POINTL by);

// A copy of the clip moved by `by` pixels; null stays null.
CLIPOBJ* MovedClip(CLIPOBJ* clip, POINTL by);

inline RECTL MovedRect(const RECTL& r, POINTL by) { return RECTL{r.left + by.x, r.top + by.y, r.right + by.x, r.bottom + by.y}; }

// The engine's calls of one page, drawn in band coordinates: moved by the
// band's origin, as the engine moves them for every band it replays.
class BandMove {
 public:
  BandMove(POINTL origin, PATHOBJ* path, CLIPOBJ* clip);
  ~BandMove();
  BandMove(const BandMove&) = delete;
  BandMove& operator=(const BandMove&) = delete;
  PATHOBJ* Path() const { return path_; }
  CLIPOBJ* Clip() const { return clip_; }
  RECTL Rect(const RECTL& r) const { return MovedRect(r, by_); }

 private:
  POINTL by_;
  bool moved_ = false;
  PATHOBJ* path_ = nullptr;
  CLIPOBJ* clip_ = nullptr;
};

// A page picture as a PNG file, reduced by `reduce` in both directions (the
// pixels of each square averaged).
bool WritePicturePng(SURFOBJ* picture, int32_t reduce, const std::string& path);

// ---- one PDEV ------------------------------------------------------------------------------

class PrinterSession {
 public:
  explicit PrinterSession(const DriverLibrary& library) : library_(library) {}
  PrinterSession(const PrinterSession&) = delete;
  PrinterSession& operator=(const PrinterSession&) = delete;
  ~PrinterSession();

  // Opens the printer and enables a PDEV with the DEVMODE (empty: none), as
  // the engine does for a new device context.
  bool Open(const std::string& printerName, const std::vector<uint8_t>& devmode);

  // Disables the surface and the PDEV and closes the printer.
  void Close();

  // ResetDC: a new PDEV with the DEVMODE. The driver swaps the devices, so
  // the job continues under the new record; the old record is disabled with
  // the old surface, and the new one gets a surface of its own.
  bool Reset(const std::vector<uint8_t>& devmode);

  // The engine's StartDoc: the spooler document into the output file, then
  // the driver's. `continueOutput`: after the job's earlier documents in the
  // same output (SpoolerStartDocPrinter).
  bool StartDoc(const std::u16string& documentName, uint32_t jobId, const std::string& outputFile,
                bool continueOutput = false);
  bool StartPage();
  bool SendPage();

  // ---- banding, as the engine drives it ----
  // Whether the driver draws its pages band by band.
  bool Banding() const { return EngIsBandingSurface(surfaceHandle_); }
  // The first band; *origin is its place on the page.
  bool StartBanding(POINTL* origin);
  // The next band; an origin of (-1, -1) ends the page (the driver sent it).
  bool NextBand(POINTL* origin);
  POINTL BandOrigin() const { return bandOrigin_; }

  // Page pictures: every drawing call is also drawn by the engine's own
  // routines into a bitmap of the whole page (the picture), and every band
  // the driver rasterised is copied into a second one as it is handed on
  // (made at the page's first band: after a page without bands,
  // BandsCaptured() is 0 and the second picture is not the page's).
  void KeepPictures(bool keep) { keepPictures_ = keep; }
  SURFOBJ* Picture() const { return picture_ != nullptr ? EngLockSurface(picture_) : nullptr; }
  SURFOBJ* BandedPage() const { return bandedPage_ != nullptr ? EngLockSurface(bandedPage_) : nullptr; }
  uint32_t BandsCaptured() const { return bandsCaptured_; }
  // The driver's EndDoc, then the spooler's (a failed or aborted job is
  // cancelled there). With `placeOutput` the job's ended documents are put
  // in place as the output; without, they wait for PlaceOutput. False also
  // when the spooler could not end the document (SpoolerOutputProblem).
  bool EndDoc(bool abort = false, bool placeOutput = true);
  // Puts the ended documents not yet in place in place as the output.
  bool PlaceOutput();

  // ---- drawing ----
  int32_t FillPath(PATHOBJ* path, CLIPOBJ* clip, uint32_t colour, uint32_t mix, uint32_t options);
  int32_t StrokePath(PATHOBJ* path, CLIPOBJ* clip, uint32_t colour, LINEATTRS* line, uint32_t mix);

  // ---- text ----
  // The engine's realisation of a font file (a DejaVu file name) at an em
  // height in pixels, turned by `escapement` tenths of a degree, with the
  // engine's bold and italic simulations; one per distinct request, as the
  // engine keeps a realised font for the device context. Null for a name
  // that is not a plain file name or a file that is not a font.
  FONTOBJ* Font(const std::string& file, uint32_t emPixels, int32_t escapement, uint32_t simulations);
  // The same of a font file anywhere (a test's own face, such as one named
  // after a family the printer holds).
  FONTOBJ* FontFile(const std::string& path, uint32_t emPixels, int32_t escapement, uint32_t simulations);
  // DrvTextOut of the text laid out from an origin on the baseline, in a
  // solid colour, with underline/strike-out bars and an opaque box.
  int32_t TextOut(FONTOBJ* font, const std::u16string& text, POINTL origin, CLIPOBJ* clip, uint32_t colour,
                  const std::vector<RECTL>& bars = {}, const RECTL* opaque = nullptr, uint32_t opaqueColour = 0xFFFFFF,
                  uint32_t flags = 0);
  // DrvFontManagement for the font.
  uint32_t FontManagement(FONTOBJ* font, uint32_t mode, uint32_t inSize, const void* in, uint32_t outSize,
                          void* out);

  // A brush the driver realises when it first needs it: hatch style 0..5 in
  // two colours, or (hatch above 5) a pattern bitmap with its colours.
  struct DriverBrush {
    PrinterSession* session = nullptr;
    uint32_t hatch = 0;
    SURFOBJ* pattern = nullptr;
    XLATEOBJ* xlate = nullptr;
    BRUSHOBJ* brush = nullptr;
    ~DriverBrush() {
      EngDeleteBrush(brush);
      EngDeleteXlate(xlate);
    }
  };
  std::unique_ptr<DriverBrush> MakeBrush(uint32_t hatch, const std::vector<uint32_t>& colours,
                                         SURFOBJ* pattern = nullptr);
  // Strokes and fills in one call (DrvStrokeAndFillPath).
  int32_t StrokeAndFillPath(PATHOBJ* path, CLIPOBJ* clip, uint32_t pen, LINEATTRS* line, uint32_t fill, uint32_t mix,
                            uint32_t options);
  // Fills the clip region with the brush (DrvPaint).
  int32_t Paint(CLIPOBJ* clip, BRUSHOBJ* brush, uint32_t mix);
  // A fill as the engine draws it: the driver's DrvFillPath, and when the
  // driver refuses it, the engine's own form of it (PaintRefusedFill).
  int32_t FillPathWith(PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, uint32_t mix, uint32_t options);
  // The driver's own answer to DrvFillPath, with nothing done for a refusal.
  int32_t DriverFillPath(PATHOBJ* path, CLIPOBJ* clip, uint32_t colour, uint32_t mix, uint32_t options);
  int32_t DriverFillPath(PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, uint32_t mix, uint32_t options);
  int32_t Fill(PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, uint32_t mix, uint32_t options, bool engineFallback);
  // A fill the driver refused (a path it cannot take through a clip it
  // cannot take) is drawn as the engine draws it: the pixels the fill
  // covers become a clip region, which the driver paints (DrvPaint).
  int32_t PaintRefusedFill(PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, uint32_t mix, uint32_t options);

  // A blit of `source` (null: the brush alone) onto the page.
  int32_t BitBlt(SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL destination, POINTL sourcePoint,
                 BRUSHOBJ* brush, uint32_t rop4);
  int32_t StretchBlt(SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL destination,
                     RECTL sourceRect);
  int32_t CopyBits(SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL destination, POINTL sourcePoint);

  // Text in a font: the string's glyph positions (and its background box)
  // moved to the band for the call and back.
  // `extra` (underline and strike-out bars) ends with an empty rectangle.
  int32_t TextOut(STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* opaque, BRUSHOBJ* foreground,
                  BRUSHOBJ* opaqueBrush, RECTL* extra = nullptr);
  static void MoveString(STROBJ* string, POINTL by);

  // ExtEscape and DrawEscape on the device context, as the engine hands them
  // to the driver.
  int32_t Escape(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize);
  int32_t DrawEscape(uint32_t code, const void* in, uint32_t inSize);

  SURFOBJ* Surface() const { return surface_; }
  DriverPDEV* Pdev() const { return pdev_; }
  PrinterHandle Printer() const { return printer_; }
  HDEV EngineDevice() const { return device_; }
  const GDIINFO& GdiInfo() const { return gdi_; }
  const DEVINFO& DevInfo() const { return dev_; }
  const DriverLibrary& Library() const { return library_; }

 private:
  // The device context's solid brushes, one for fills and one for pens:
  // selected anew for each call, as the engine hands them, in objects that
  // are kept.
  enum { kFillBrush, kPenBrush };
  BRUSHOBJ* SolidBrush(int which, uint32_t colour);

  // The picture takes each call once: in the page's first (or only) band.
  SURFOBJ* PictureToDraw() const;
  void NewPicture(HBITMAP* picture);
  // The band the driver finished, as it stands before the driver hands it on.
  // The banded page is made (or wiped) at the page's first band: a page the
  // driver never rasterises needs none, and it is as large as the page.
  void CaptureBand();

  static int32_t RealizeDriverBrush(BRUSHOBJ* brush, void* context);

  DriverPDEV* Enable(const std::vector<uint8_t>& devmode, bool withSurface = true);

  void Disable(DriverPDEV* pdev, bool withSurface = true);

  struct EngineFontEntry {
    std::string file;
    uint32_t em;
    int32_t escapement;
    uint32_t simulations;
    FONTOBJ* font;
  };
  // The engine ends its fonts after telling the driver.
  void ReleaseFonts();

  const DriverLibrary& library_;
  std::vector<EngineFontEntry> fonts_;
  std::string printerName_;
  PrinterHandle printer_ = kNoPrinter;
  HDEV device_ = nullptr;
  DriverPDEV* pdev_ = nullptr;
  HSURF surfaceHandle_ = nullptr;
  SURFOBJ* surface_ = nullptr;
  GDIINFO gdi_;
  DEVINFO dev_;
  bool docOpen_ = false;
  POINTL bandOrigin_;
  bool keepPictures_ = false;
  HBITMAP picture_ = nullptr;
  HBITMAP bandedPage_ = nullptr;
  bool bandedPageDue_ = false;
  uint32_t bandsCaptured_ = 0;
  BRUSHOBJ* brushes_[2] = {};
};

// ---- drawing: engine objects from shapes ----------------------------------------------------

// The engine path of a figure of device pixels.
PATHOBJ* PathOf(const std::vector<POINTL>& points, bool beziers, bool closed);

void AddFigure(PATHOBJ* path, const std::vector<POINTL>& points);

std::vector<POINTL> RectanglePoints(int32_t l, int32_t t, int32_t r, int32_t b);

// Colours as the device's palette gives them: 0x00RRGGBB.
inline uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) { return static_cast<uint32_t>(r) << 16 | g << 8 | b; }

// A line: geometric with its width, styled when dashes are given.
struct Line {
  LINEATTRS attrs;
  std::vector<FLOATOBJ> style;
  explicit Line(int32_t width, const std::vector<int32_t>& dashes = {}, bool startGap = false) {
    attrs.fl = 1 | (startGap ? 4 : 0);
    attrs.iJoin = 2;
    attrs.iEndCap = 2;
    FLOATOBJ_SetLong(&attrs.elWidth, width);
    FLOATOBJ_SetLong(&attrs.eMiterLimit, 10);
    for (int32_t dash : dashes) {
      FLOATOBJ f;
      FLOATOBJ_SetLong(&f, dash);
      style.push_back(f);
    }
    attrs.cstyle = static_cast<uint32_t>(style.size());
    attrs.pstyle = style.empty() ? nullptr : style.data();
  }
};

// ---- drawing: graphic commands as the engine's calls -------------------------------------------

// Plays graphic commands (the shapes an application drew, as the demo's page
// callback gives them) as DrvFillPath and DrvStrokePath calls with their
// clip, brush, pen and mix. Counts the commands it could not express.
class CommandPlayer {
 public:
  explicit CommandPlayer(PrinterSession& session) : session_(session) {}

  // Takes the command; false when a call failed.
  bool Play(GCommand* command);

  uint32_t Skipped() const { return skipped_; }

  // A hatch or pattern fill as the engine hands it: a hatch brush when the
  // pattern is one of the engine's hatch styles, else a pattern brush over
  // an engine bitmap of the pattern's rows; the driver realises either.
  bool FillWithPattern(GPatternSource& pattern, PATHOBJ* path, CLIPOBJ* clip, uint32_t mix, uint32_t options);

  // The engine hatch style (0..5) whose 8 x 8 picture the rows show, or -1.
  static int32_t HatchStyleOf(const std::vector<uint8_t>& rows, SIZEL size, uint32_t format);

  // A run of text as an application's TextOut reaches the driver: the
  // engine realises the run's face (its DejaVu file by the face name) at the
  // run's height and angle, simulating bold and italic the face lacks, and
  // lays the characters out from the run's start.
  bool PlayText(GTextStringGraphic& run);

  // An image as the engine hands it: a bitmap surface over the image rows
  // and a translation of its palette, blitted at its size or stretched.
  bool PlayImage(GRasterGraphic& image);

 private:
  static uint32_t FormatOf(uint32_t bits);

  static std::optional<uint32_t> ColourOf(GPaint* paint);

  static uint32_t Mix2Of(uint8_t rop3);

  static uint32_t MixOf(GRasterOperation* rop);

  // The clip as the engine hands it: rectangles kept, or those around an
  // excluded one.
  CLIPOBJ* ClipOf(GClip* clip) const;

  static PATHOBJ* FiguresPath(const std::vector<std::vector<POINTL>>& figures, bool beziers, bool closed);

  static std::vector<POINTL> PointsOf(GShapeGraphic& shape);

  static bool Figures(GGraphic* graphic, std::vector<std::vector<POINTL>>* figures, bool* beziers, bool* closed);

  PrinterSession& session_;
  uint32_t skipped_ = 0;
};

// ---- engine errors in words -------------------------------------------------------------------

// What an engine or spooler error code means, in words: the one place the
// host turns the codes it sees into text. (A failed write to the job's output
// is told by the spooler's own words, SpoolerOutputProblem.)
std::string EngineErrorText(uint32_t code);

// Why a PDEV could not be enabled (PrinterSession::Open failed), from the
// engine's last error: settings the library refused, or the error itself
// ("not enough memory (engine error 8)").
std::string EnableProblem(uint32_t code);

// ---- fonts ------------------------------------------------------------------------------------

// The folder of the font files that scripts name.
inline constexpr char kFontDirectory[] = "/usr/share/fonts/truetype/dejavu/";
// The path of a font file of kFontDirectory by its plain name; empty for a
// name that is no plain file name (a path, a hidden name).
std::string FontPath(const std::string& file);
// Empty when the engine can realise the font file; otherwise why not.
std::string FontProblem(const std::string& file);

// ---- job scripts ---------------------------------------------------------------------------

// One call a line; '#' starts a comment. Words are separated by blanks; a
// text in double quotes is one word. Calls:
//   startdoc <job id> "<document name>"      StartDoc into the session's output file
//   startpage | sendpage | enddoc | abortdoc
//   resetdc [copies=N] [duplex=N] [paper=N] [collate=N] [orientation=N]
//   rect <l> <t> <r> <b> fill=RRGGBB [pen=RRGGBB] [width=N] [clip=l,t,r,b]
//   polygon fill=RRGGBB|pen=RRGGBB [width=N] [dash=a,b] <x,y> <x,y> ...
//   bezier pen=RRGGBB [width=N] <x,y> <x,y> ...  (start point, then threes)
//   text FILE EM X,Y "characters" [angle=DEGREES] [bold] [italic]
//        [colour=RRGGBB] [bar=L,T,R,B]... [opaque=L,T,R,B] [clip=L,T,R,B]...
//        (FILE a DejaVu font file name, EM the em height in pixels, the
//        origin on the baseline)
//
// A script is UTF-8 text (a leading byte-order mark is skipped); a line ends
// at LF, CR LF or a lone CR. A line that is not UTF-8 does not read.
//
// A script is read whole before it is played, and each call's arguments are
// decoded then, as the spooler's records reach the engine already in binary:
// playing a call costs the engine's and the driver's work only. A call whose
// arguments do not read is reported by the parser (line and word) and kept;
// played anyway, it fails there with the same words.
enum class ScriptVerb : uint8_t {
  kUnknown,
  kStartDoc,
  kStartPage,
  kSendPage,
  kEndDoc,
  kAbortDoc,
  kResetDc,
  // The drawing calls, last (ScriptCall::Drawing).
  kRect,
  kPolygon,
  kBezier,
  kText,
};

struct ScriptCall {
  // The line's words as written, and the line's number (from 1).
  std::string verb;
  std::vector<std::string> words;
  int line = 0;

  // Decoded as the script is read; `readable` false: the call fails, and
  // `problem` says why in the script's words.
  ScriptVerb kind = ScriptVerb::kUnknown;
  bool readable = false;
  std::string problem;
  // Shapes: the figure's points (a rectangle's corners) in FIX, the line
  // width and its dashes; fill and pen colours as the flags say.
  std::vector<POINTFIX> points;
  std::vector<FLOATOBJ> dashes;
  int32_t width = 1;
  uint32_t fill = 0;
  uint32_t pen = 0;
  bool hasFill = false;
  bool hasPen = false;
  // Shapes and text: the clip's rectangles (none: no clip).
  std::vector<RECTL> clip;
  // Text: font file, em pixels, baseline origin, turn in degrees, engine
  // simulations, colour, bars and opaque box. Startdoc: `text` is the
  // document name, `job` the job id. Resetdc: the DEVMODE choices.
  std::string font;
  int32_t em = 0;
  POINTL origin{};
  int32_t degrees = 0;
  uint32_t simulations = 0;
  uint32_t colour = 0;
  std::vector<RECTL> bars;
  std::optional<RECTL> opaque;
  std::u16string text;
  int32_t job = 0;
  DevmodeChoices choices;

  bool Drawing() const { return kind >= ScriptVerb::kRect; }
};

namespace scriptwords {

// Bounds of the script's numbers: a position must fit the engine's FIX
// points (28 bits of whole pixels), a length (pen width, dash, em) stays
// within what a page of a few metres needs.
inline constexpr int32_t kLargestCoordinate = (1 << 27) - 1;
inline constexpr int32_t kLargestLength = 32767;
inline constexpr size_t kMostDashes = 16;

// A whole integer in [first, last): decimal (leading zeros change nothing)
// or 0x hexadecimal, with an optional sign. A value past a long is no
// integer.
bool Integer(const char* first, const char* last, long* value);
// A number within 32 bits.
bool Number(const std::string& text, int32_t* value);
// A position within kLargestCoordinate.
bool Coordinate(const char* first, const char* last, int32_t* value);
// A word written as a number or a point x,y, whatever its value (so a
// refusal can say the value is out of range).
bool Numeric(const std::string& word);
bool Colour(const std::string& text, uint32_t* value);
bool Pair(const std::string& text, POINTL* point);
// "key=value": the value.
template <size_t N>
bool Option(const std::string& word, const char (&key)[N], std::string* value) {
  constexpr size_t n = N - 1;
  if (word.size() <= n || word[n] != '=' || word.compare(0, n, key) != 0) return false;
  value->assign(word, n + 1);
  return true;
}
// The positions of a comma-separated list; false when a part is none.
bool Numbers(const std::string& text, std::vector<int32_t>* numbers);
// "l,t,r,b".
bool Box(const std::string& text, RECTL* rect);

inline constexpr std::pair<const char*, ScriptVerb> kScriptVerbs[] = {
    {"rect", ScriptVerb::kRect},           {"polygon", ScriptVerb::kPolygon},
    {"bezier", ScriptVerb::kBezier},       {"text", ScriptVerb::kText},
    {"startdoc", ScriptVerb::kStartDoc},   {"startpage", ScriptVerb::kStartPage},
    {"sendpage", ScriptVerb::kSendPage},   {"enddoc", ScriptVerb::kEndDoc},
    {"abortdoc", ScriptVerb::kAbortDoc},   {"resetdc", ScriptVerb::kResetDc},
};

ScriptVerb VerbOf(const std::string& verb);

// A word of the script as a message quotes it: cut to a length a message
// can carry, at a character boundary.
std::string Quoted(const std::string& word);

// rect, polygon, bezier: empty when the words read, else what is wrong.
std::string ReadShape(ScriptCall& call);

std::string ReadText(ScriptCall& call);

std::string ReadResetDc(ScriptCall& call);

// The call's verb and arguments from its words.
void Decode(ScriptCall& call);

}  // namespace scriptwords

// The calls of a script, one a line. *error gets the first line that does
// not read ("line N: ..." with the word at fault, or a font file the engine
// cannot use); such calls are kept, and fail where they are played. An unterminated quote ends the script there,
// and so does a script of more than kMostScriptCalls calls (each costs a few
// hundred bytes: the bound keeps a script within memory a host has).
inline constexpr size_t kMostScriptCalls = 1000000;
std::vector<ScriptCall> ParseJobScript(const std::string& text, std::string* error);

// What is wrong with the call's place in the job, given the lines of the
// open document and page (0: none): a page outside a document, a drawing
// outside a page, a document inside another, a document ended with a page
// open, a ResetDC within a page; empty when the call may come here.
std::string OrderProblem(const ScriptCall& call, int documentLine, int pageLine);
// The script's calls in order, checked before it is played: "line N: ..."
// for the first out of its place, or for a document never ended; empty when
// they all are in order.
std::string ScriptOrderProblem(const std::vector<ScriptCall>& calls);
// The first resetdc whose choices the printer refuses (RefusedChoice, as
// for an application's first DEVMODE): "line N: ..."; empty when it takes
// them all.
std::string ScriptChoiceProblem(const std::string& printerName, const std::vector<ScriptCall>& calls);
// Whether the bytes (a file's start) read as a job script: text whose first
// line of a call starts with a verb of the script.
bool ReadsAsJobScript(std::string_view head);

// Plays a script into a session; its documents go to `outputFile`, one after
// another as a printer port receives them (a cancelled one is left out).
class ScriptPlayer {
 public:
  ScriptPlayer(PrinterSession& session, std::string printerName, std::string outputFile)
      : session_(session), printer_(std::move(printerName)), output_(std::move(outputFile)) {}
  ScriptPlayer(const ScriptPlayer&) = delete;
  ScriptPlayer& operator=(const ScriptPlayer&) = delete;
  ~ScriptPlayer();

  // The page callback: graphic commands for a page (by index, from 0), drawn
  // after the script's own drawing on that page.
  std::function<std::vector<GCommand*>(int)> pageGraphics;

  // False at the first call that fails, with *error saying which line failed
  // and why, in words.
  bool Play(const std::vector<ScriptCall>& calls, std::string* error);

  // Pages sent, less those of cancelled documents (abortdoc): what the
  // output holds once the documents have ended.
  int Pages() const { return pages_; }
  // Documents cancelled by the script (abortdoc).
  int Cancelled() const { return cancelled_; }
  uint32_t SkippedCommands() const { return skipped_; }

  // When set, every page is also written as a PNG picture of the engine's
  // own rendering: <picturePrefix>-page<N>.png (N from 1), reduced by
  // pictureReduce.
  std::string picturePrefix;
  int32_t pictureReduce = 4;

  // Keeps the page pictures without writing them (tests compare them).
  void KeepPictures() { keepPictures_ = true; }

 private:
  bool PlayOne(const ScriptCall& call);

  // Why the call failed: its line, and the script's or the engine's words.
  std::string Failure(const ScriptCall& call) const;
  // Why the job's ended documents could not be put in place.
  std::string PlacementFailure() const;

  bool SendPage();

  // The page's calls once per band, as the engine replays them; the driver
  // sends the page after its last band.
  bool BandedPage();

  void WritePicture();

  // The call's clip, in the player's one clip object (filled anew per call,
  // as the engine hands a fresh one).
  CLIPOBJ* ClipOf(const std::vector<RECTL>& rectangles);

  // The call's figure in the player's one path object.
  PATHOBJ* PathOfCall(const ScriptCall& call, bool beziers, bool closed);

  // A geometric line of the call's width, styled when it has dashes.
  static LINEATTRS LineOf(const ScriptCall& call);

  bool Text(const ScriptCall& call);

  bool Draw(const ScriptCall& call);

  PrinterSession& session_;
  std::string printer_;
  std::string output_;
  int page_ = 0;
  int pages_ = 0;
  int documentPages_ = 0;
  int documents_ = 0;
  int cancelled_ = 0;
  // Lines of the open document and page (0: none), and as they were before
  // the call that is playing.
  int documentLine_ = 0;
  int pageLine_ = 0;
  // The line of the last enddoc, where the job's output is put in place.
  int endLine_ = 0;
  std::pair<int, int> before_;
  uint32_t skipped_ = 0;
  std::vector<ScriptCall> pending_;
  std::string refusal_;
  bool keepPictures_ = false;
  // Reused for every call: the engine's objects cost no allocation a call.
  PATHOBJ* path_ = nullptr;
  CLIPOBJ* clip_ = nullptr;
};

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes);

// The directory of the running program (where the build puts the library).
std::string ProgramDirectory();

}  // namespace driverhost

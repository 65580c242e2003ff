// The writer's device setup: the pending setpagedevice entries, halftone and
// colour setup, and the page's base transformation.
//
// Each block stands in a "[{ ... } stopped cleartomark" guard, so a device
// that rejects an entry skips that block and the job goes on.
#include <cstdio>
#include <string>

#include "pdl/postscript/pswriter.h"

namespace {

const char* Bool(bool on) { return on ? "true" : "false"; }

std::string Number(int32_t value) { return std::to_string(value); }

// Orientations 1 and 3 are the quarter turns (90 and 270 degrees); 0 and 2 keep the page upright
// or upside down and count as portrait.
bool IsLandscapeOrientation(uint8_t orientation) { return orientation == 1 || orientation == 3; }

// Gives the dictionary entries for duplex modes 1 and 2; other values turn duplex off. In
// landscape the Tumble value can depend on whether the printer's userdict holds FieryXJdict. That
// test runs while the dictionary is being built, so the pair left on the stack by the chosen
// branch becomes part of it. Mode 1 in portrait gives Tumble true, or false with a booklet. Mode 2
// in landscape makes the printer-side test only without a booklet; otherwise Tumble is false.
std::string DuplexText(int32_t value, uint8_t orientation, int32_t booklet) {
  const bool landscape = IsLandscapeOrientation(orientation);
  if (value == 1) {
    if (landscape) return "userdict /FieryXJdict known {/Duplex true /Tumble false}{/Duplex true /Tumble true} ifelse";
    return std::string("/Duplex true /Tumble ") + Bool(booklet == 0);
  }
  if (value == 2) {
    if (landscape && booklet == 0) {
      return "userdict /FieryXJdict known {/Duplex true /Tumble true}{/Duplex true /Tumble false} ifelse";
    }
    return "/Duplex true /Tumble false";
  }
  return "/Duplex false";
}

}  // namespace

// Setting an entry again before it is written replaces its numbers, so the dictionary holds it
// once with the last value. The order of calls does not matter, because WriteSetPageDevice fixes
// the order of output.
void GPSWriter::SetEntry(PSEntry entry, int32_t first, int32_t second) {
  auto index = static_cast<size_t>(entry);
  values_[index] = {first, second};
  pending_[index] = 1;
  pageDevicePending_ = 1;
}

void GPSWriter::SetMediaTypeEntry(std::string text) {
  mediaType_ = std::move(text);
  // The 0 is only a filler: the text in mediaType_ is what gets written, and this call just raises
  // the pending marks.
  SetEntry(PSEntry::kMediaType, 0);
}

// Builds the whole dictionary as one text and hands it to a single Append. The marks are cleared
// while the text is built, before Append can fail, so a failed write does not leave the entries
// pending.
int32_t GPSWriter::WriteSetPageDevice() {
  pageDevicePending_ = 0;
  std::string text = "[{\r\n<<";
  // Reads and clears an entry's mark in one step. The numbers in values_ stay, since
  // WritePageTransform still needs the page size and resolution afterwards.
  auto take = [this](PSEntry entry) {
    auto index = static_cast<size_t>(entry);
    bool was = pending_[index] != 0;
    pending_[index] = 0;
    return was;
  };
  auto value = [this](PSEntry entry, int which = 0) { return values_[static_cast<size_t>(entry)][which]; };
  auto line = [&text](const std::string& entry) { text += entry + "\r\n"; };
  if (take(PSEntry::kDeferredMediaSelection)) {
    line(std::string("/DeferredMediaSelection ") + Bool(value(PSEntry::kDeferredMediaSelection) != 0));
  }
  if (take(PSEntry::kHWResolution)) {
    line("/HWResolution [" + Number(value(PSEntry::kHWResolution)) + " " + Number(value(PSEntry::kHWResolution, 1)) +
         "]");
  }
  if (take(PSEntry::kPreRenderingEnhance)) {
    // Values 0 and 1 both write false; only 2 and above write true.
    line(std::string("/PreRenderingEnhance ") + Bool(value(PSEntry::kPreRenderingEnhance) >= 2));
  }
  if (take(PSEntry::kPageSize)) {
    line("/PageSize [" + Number(value(PSEntry::kPageSize)) + " " + Number(value(PSEntry::kPageSize, 1)) +
         "] /ImagingBBox null");
  }
  if (take(PSEntry::kMediaType)) {
    line("/MediaType " + (mediaType_.empty() ? std::string("null") : PSStringLiteral(mediaType_)));
  }
  if (take(PSEntry::kManualFeed)) line(std::string("/ManualFeed ") + Bool(value(PSEntry::kManualFeed) == 1));
  if (take(PSEntry::kMediaPosition)) line("/MediaPosition " + Number(value(PSEntry::kMediaPosition)));
  if (take(PSEntry::kCopies)) line("/NumCopies " + Number(value(PSEntry::kCopies)));
  if (take(PSEntry::kCollate)) line(std::string("/Collate ") + Bool(value(PSEntry::kCollate) == 1));
  if (take(PSEntry::kDuplex)) line(DuplexText(value(PSEntry::kDuplex), device_.orientation, device_.booklet));
  if (take(PSEntry::kPostRenderingEnhance)) {
    line(std::string("/PostRenderingEnhance ") + Bool(value(PSEntry::kPostRenderingEnhance) != 0));
  }
  if (take(PSEntry::kTonerSaving)) line(std::string("/Morlex ") + Bool(value(PSEntry::kTonerSaving) == 1));
  if (take(PSEntry::kExtendedPrintArea)) {
    line(std::string("/ExtendedPrintArea ") + Bool(value(PSEntry::kExtendedPrintArea) == 1));
  }
  // If setpagedevice fails, its dictionary is still on the operand stack; cleartomark removes it,
  // along with the result of stopped, down to the opening bracket.
  text += ">> setpagedevice\r\n} stopped cleartomark\r\n";
  return Append(text);
}

int32_t GPSWriter::WriteDeviceSetup() {
  // Without a custom screen the pending flag stays set, so a later call can still write the setup
  // once customScreen is on.
  if (device_.deviceSetupPending == 0 || device_.customScreen == 0) return kPSDone;
  device_.deviceSetupPending = 0;
  char screen[64];
  // Frequency and angle are held in tenths: the defaults 1060 and 450 come out as "106.0 45.0 ".
  std::snprintf(screen, sizeof screen, "%d.%d %d.%d ", device_.frequency / 10, device_.frequency % 10,
                device_.angle / 10, device_.angle % 10);
  std::string text =
      "[{\r\n"
      "<</PostRenderingEnhance false\r\n"
      "/Install\r\n"
      "{\r\n"
      "/DefaultColorRendering600 /ColorRendering findresource setcolorrendering\r\n"
      "/DefaultHalftone600 /Halftone findresource sethalftone\r\n"
      "{} settransfer false setstrokeadjust\r\n"
      "}\r\n"
      ">> setpagedevice\r\n"
      "} stopped cleartomark\r\n";
  text += screen;
  // currentscreen pushes frequency, angle and spot procedure; each "exch pop" drops the number
  // below the procedure. With "106.0 45.0" already on the stack, setscreen thus gets the new
  // numbers and the current procedure. This follows the setpagedevice block because that operator
  // resets the graphics state and would undo an earlier screen.
  text += "currentscreen exch pop exch pop setscreen\r\n";
  return Append(text);
}

// Ink set and spot colour go out only when marked, but the process colour model is written on
// every call. The marks are read here, not cleared.
int32_t GPSWriter::WriteColorSetup() {
  std::string text;
  if (device_.inkSetPending != 0) text += device_.inkSet + "\r\n";
  if (device_.spotColourPending != 0) text += device_.spotColour + "\r\n";
  text += device_.cmyk != 0 ? "<</ProcessColorModel /DeviceCMYK>> setpagedevice\r\n"
                            : "<</ProcessColorModel /DeviceGray>> setpagedevice\r\n";
  return Append(text);
}

// The mark stays set, so each page setup writes the entries again. WritePageSetup calls this after
// its gsave, and the page trailer's grestore would drop colour rendering set on the page before.
int32_t GPSWriter::WriteColorRendering() {
  if (device_.colourRenderingPending == 0) return kPSDone;
  std::string text;
  for (const std::string& entry : device_.colourRendering) text += entry + "\r\n";
  return Append(text);
}

int32_t GPSWriter::WriteLevelCheck() {
  if (device_.levelCheckPending == 0) return kPSDone;
  // An interpreter that does not know languagelevel counts as level 1; where it is known, the
  // dictionary pushed by "where" is popped before the value is read.
  device_.levelCheckPending = 0;
  // show needs a current font and point, and the page must be shown before
  // the job stops: otherwise the message raises an error of its own inside
  // the guard and never prints.
  return Append(
      "[{\r\n/languagelevel where{pop languagelevel}{1}ifelse 1 eq"
      "{/Courier findfont 12 scalefont setfont 72 720 moveto"
      " (Error: This job will only work on a level 2 PostScript compatible printer) show"
      " showpage stop}if\r\n"
      "} stopped cleartomark\r\n");
}

// Relies on the page size and resolution stored by SetEntry, whether or not they are still
// pending. A page size that was never set reads as 0 by 0.
int32_t GPSWriter::WritePageTransform() {
  const int32_t width = EntryValue(PSEntry::kPageSize);
  const int32_t height = EntryValue(PSEntry::kPageSize, 1);
  const int32_t xResolution = EntryValue(PSEntry::kHWResolution);
  const int32_t yResolution = EntryValue(PSEntry::kHWResolution, 1);
  if (int32_t code = Call(PSToken("AF")); code != kPSDone) return code;
  if (device_.mirror != 0) {
    char mirror[48];
    // Maps x to width - x, so on a page 612 points wide x = 0 lands at 612 and x = 612 at 0,
    // keeping the mirrored page on the sheet.
    std::snprintf(mirror, sizeof mirror, "[-1 0 0 1 %d 0] concat\r\n", width);
    if (int32_t code = Append(mirror); code != kPSDone) return code;
  }
  int32_t tx = 0;
  int32_t ty = 0;
  int32_t angle = 0;
  // Only custom paper gets a quarter turn here, 90 or 270 with no offset. Otherwise orientation 1
  // takes the same values as 0, and 3 the same as 2.
  switch (device_.orientation) {
    case 1:
      if (device_.customPaper != 0) angle = 90;
      else ty = height;
      break;
    case 2:
      tx = width;
      angle = 180;
      break;
    case 3:
      if (device_.customPaper != 0) {
        angle = 270;
      } else {
        tx = width;
        angle = 180;
      }
      break;
    default:
      ty = height;
      break;
  }
  // Zero offsets and a zero angle send no call at all.
  if (tx != 0 || ty != 0) {
    if (int32_t code = WriteRealCompact(static_cast<GReal>(tx)); code != kPSDone) return code;
    if (int32_t code = WriteRealCompact(static_cast<GReal>(ty)); code != kPSDone) return code;
    if (int32_t code = Call(PSToken("AE")); code != kPSDone) return code;
  }
  if (angle != 0) {
    if (int32_t code = WriteNumber(angle); code != kPSDone) return code;
    if (int32_t code = Call(PSToken("AD")); code != kPSDone) return code;
  }
  // A resolution of 0 has no scale; the default 600 stands in.
  const double x = xResolution > 0 ? xResolution : 600;
  const double y = yResolution > 0 ? yResolution : 600;
  // Points per device unit, at 72 points to the inch: 1200 by 600 gives 0.06 and -0.12. The second
  // number is negated so that y runs the opposite way to PostScript's upward axis.
  if (int32_t code = WriteRealCompact(static_cast<GReal>(72.0 / x)); code != kPSDone) return code;
  if (int32_t code = WriteRealCompact(static_cast<GReal>(-72.0 / y)); code != kPSDone) return code;
  return Call(PSToken("AC"));
}

/* The sample model's resource module: the display texts the interface library
   loads by string id (tab titles, paper list, print-query messages), a bitmap for owner-
   drawn controls and the module's version translation (US English, 1252). */
#include <stdint.h>

/* One row of the string table. A reader walks the rows until it meets the closing one, so no
   separate count has to be kept in step when texts are added or removed. */
struct PrnStringEntry {
  /* Zero is reserved for the closing row, so no real text may use it. */
  uint32_t id;
  /* Null only in the closing row. The texts are string literals, so nobody may free or change
     them. Several contain a bare percent sign, so they must not be passed to printf as a format:
     in "% of Normal Size" the "% o" would be taken as an octal conversion and read an argument
     that was never given. */
  const char* text;
};

/* The rows are grouped by where the texts are shown and not sorted by id: 13600, for example, is
   followed by 11012. A lookup therefore has to scan from the top, and a binary search would miss
   entries. New rows must go before the closing zero row, or a scan never reaches them. The same
   text may stand under two ids, as "Unspecified" does under 11101 and 11913, so the id is the key.
   Leading and trailing spaces, as in " by " and "Version ", are part of the text and let the
   pieces be joined without adding any. */
__attribute__((visibility("default"))) const struct PrnStringEntry PrnStringTable[] = {
    {1051, "Finishing"},
    {1052, "Effects"},
    {1053, "Paper"},
    {1055, "Basics"},
    /* Custom paper sizes. */
    {11002, "&Use Inches"},
    {11003, "&Use Millimeters"},
    {11007, "A standard paper size already exists with that name.  Please choose a different name."},
    {11008, "A custom paper already exists with that name.  Do you want to replace the existing item?"},
    {11009, "A custom paper already exists with that name.  Please choose another name."},
    {11010, "There are too many custom papers defined.  Please delete some before adding new ones."},
    {11011, "Custom Paper Problem"},
    {11026, "Sa&ve"},
    {11027, "&Rename"},
    {11028, "D&elete"},
    {11029, "Untitled"},
    {11030, "The custom paper could not be saved."},
    {13600, "Are you sure you want to delete the selected item?"},
    /* Quick sets. */
    {11012, "There are too many quicksets defined.  Please delete some before adding new ones."},
    {11052, " Default Print Settings"},
    {11053, "A Quick Set with that name already exists.  \nDo you want to replace it with the current settings?"},
    {11054, "A Quick Set with that name already exists and cannot \nbe replaced.  Please use another name."},
    {11056, "Print Task Quick Sets"},
    {11057, "Please type a name for the new Quick Set:"},
    {14130, "Type new Quick Set name here"},
    {13601, "Warning"},
    {13602, "That item can't be added because the name is either reserved, in use or zero-length."},
    /* The Effects tab: fit to page and watermarks. */
    {11617, "P&rint Document On:"},
    {11060, " (none)"},
    {11061, "Regular"},
    {11062, "Bold"},
    {11063, "Italic"},
    {11064, "Bold Italic"},
    {11067, "Gray"},
    {11072, " #"},
    {11074, "Confidential"},
    {11075, "Draft"},
    {11076, "SAMPLE"},
    {11077, "150"},
    {11078, "90"},
    {11079, "140"},
    {11080, "220"},
    {11081, "You cannot add a new watermark because the list is full.  You may edit existing watermarks, or you may delete unused ones to make more room."},
    {11083, "Red"},
    {11084, "Yellow"},
    {11085, "Green"},
    {11086, "Cyan"},
    {11087, "Blue"},
    {11088, "Magenta"},
    {11089, "Lightest"},
    {11090, "Very Light"},
    {11091, "Light"},
    {11092, "Medium Light"},
    {11093, "Medium"},
    {11094, "Medium Dark"},
    {11095, "Dark"},
    {11096, "Very Dark"},
    {11097, "Darkest"},
    /* Paper types (the NT Forms tab lists them). */
    {11101, "Unspecified"},
    {11102, "Plain"},
    {11103, "Preprinted"},
    {11104, "Letterhead"},
    {11105, "Transparency"},
    {11106, "Prepunched"},
    {11107, "Labels"},
    {11108, "Bond"},
    {11109, "Recycled"},
    {11110, "Color"},
    {11111, "Card Stock >163 g/m2"},
    {11119, "Heavy 106-163 g/m2"},
    {11120, "Envelope"},
    {11121, "Glossy 75-105 g/m2"},
    {11140, "Light < 75 g/m2"},
    {11142, "Heavy Glossy"},
    {11143, "Kelmoss Paper"},
    {11913, "Unspecified"},
    {5100, "Incompatible Options"},
    {5101, "The selected paper type cannot be used with the \"Print on Both Sides\" (duplexing) feature."},
    {5102, "The selected paper size cannot be used with the \"Print on Both Sides\" (duplexing) feature."},
    {5103, "The selected paper type cannot be used with the current tray. The paper Source setting will be changed to Tray 1."},
    {5104, "The selected paper size cannot be used with the current tray. The paper Source setting will be changed to Tray 1."},
    {5105, "The selected tray cannot be used with the current paper type."},
    {5106, "The selected tray cannot be used with the current paper size."},
    {5108, "To use this feature, set \"% of Normal Size\" to 100 (see \"Effects\" tab)."},
    {5109, "To use this feature, set \"Pages Per Sheet\" to 1 (see \"Finishing\" tab)."},
    {5110, "To use this feature, turn off the \"Send TrueType as Bitmaps\" option (see \"Finishing\" tab, click \"Details...\")."},
    {5111, "This feature is not available with the currently selected paper size (see \"Paper\" tab)."},
    {5112, "This feature is not available with the currently selected paper type (see \"Paper\" tab)."},
    {5115, "To use this feature, set the \"Booklet Printing\" option to Off (see \"Finishing\" tab)."},
    {5116, "To use this feature, set the paper size to Letter, Legal or A4 (see \"Paper\" tab)."},
    {5117, "To use this feature, turn off the \"Staple\" option (see \"Finishing\" tab)."},
    {5135, "To use this feature, turn off the \"Print Document On:\" option (see \"Effects\" tab)."},
    {5136, "These options were automatically set to match your printer's configuration. \nClick the \"Update Now\" button to reload these settings."},
    {5137, "This feature is not available because you do not have permission \nto save system settings on this computer."},
    {5144, "The configuration settings cannot be updated automatically because \nbidirectional communication is not available now."},
    {5153, "To use this feature, turn off the \"Send Page as Raster\" option."},
    {5161, "In order to use this feature, choose a source tray different from first page."},
    {5162, "In order to use this feature, choose a source tray different from other page."},
    {5164, "In order to use this feature, choose a source tray different from first page."},
    {5165, "To use this feature, set the \"Booklet Printing\" option to Off (see \"Finishing\" tab)."},
    {5166, "This feature is not available because you do not have permission \nto save system settings on this computer."},
    {5167, "To use this feature, clear all the Form to Tray Assignments (see \"NT Forms\" tab)."},
    {5200, "This feature was set and locked by the system administrator."},
    {5201, "The selected paper size cannot be used with the \"Print on Both Sides\" (duplexing) feature. \n\"Print on Both Sides\" was set and locked by the system administrator."},
    {5202, "The selected paper type cannot be used with the \"Print on Both Sides\" (duplexing) feature. \n\"Print on Both Sides\" was set and locked by the system administrator."},
    {5203, "The selected tray cannot be used with the current paper type. \nThe paper type was set and locked by the system administrator."},
    {5204, "The paper type cannot be used with the current tray. \nThe tray was set and locked by the system administrator."},
    {5205, "The selected paper size cannot be used with the current tray. \nThe tray was set and locked by the system administrator."},
    {5209, "The selected tray cannot be used because it is associated with a different type on the \"First Page\" or \"Other Pages\" tab. \nThe type was set and locked by the system administrator."},
    {5210, "The selected tray cannot be used because it is associated with a different type on the \"First Page\" or \"Back Cover\" tab. \nThe type was set and locked by the system administrator."},
    {5211, "The selected tray cannot be used because it is associated with a different type on the \"Other Pages\" or \"Back Cover\" tab. \nThe type was set and locked by the system administrator."},
    {5301, "Although your document will be formatted for the paper size indicated, it will be printed \non the paper size specified on the \"Effects\" tab."},
    {7416, "Insert the paper stack into Tray 1 with printed side down."},
    {7417, "Maintaining the same orientation, insert the paper stack into Tray 1 printed side down."},
    {7418, "Booklet Printing not allowed with current Back Cover option setting.  (see \"Paper\" tab)."},
    {11013, "This feature is always selected with the currently selected page size (see \"Paper\" tab)."},
    {11032, "Off"},
    {11033, "Letter (Left Binding)"},
    {11034, "11x17 (Left Binding)"},
    {11035, "A4 (Left Binding)"},
    {11036, "A3 (Left Binding)"},
    {11037, "Letter (Right Binding)"},
    {11038, "11x17 (Right Binding)"},
    {11039, "A4 (Right Binding)"},
    {11040, "A3 (Right Binding)"},
    {11047, "Right, then Down"},
    {11048, "Down, then Right"},
    {11049, "Left, then Down"},
    {11050, "Down, then Left"},
    {11051, "4"},
    {11058, "The command could not be completed because a printer communication error occurred."},
    {11059, "A printer communication error occurred. Please verify that you have \nthe correct printer model for this software."},
    {11150, "(None)"},
    {11550, "Print &on Both Sides"},
    {11551, "Print &on Both Sides (Manually)"},
    {11901, "Feature Tip"},
    {11903, "This is the \"Default\" setting"},
    {11908, "This is a \"Custom\" setting"},
    {11909, "For Your Information"},
    {13524, "Legal (Left Binding)"},
    {13525, "Legal (Right Binding)"},
    {13540, "Automatic"},
    {13541, "Best Quality"},
    {13542, "Maximum Compression"},
    {14113, "Auto-Configured"},
    {14118, "User-Configured"},
    {14119, "Administrator-Configured"},
    {14140, "ColourLaser 5500"},
    {14141, "ColourLaser 5500dn"},
    {14120, "To use this feature, turn off the \"Print all Text as Black\" option."},
    {14121, "This feature is not available due to a conflict with another setting on the Effects tab."},
    {14122, "To use this feature, set \"Pages Per Sheet\" to 1 (see \"Finishing\" tab)."},
    {14123, "To use this feature, turn off the \"Send Page as Raster\" option."},
    {14124, "To use this feature, set \"% of Normal Size\" to 100 (see \"Effects\" tab)."},
    {10120, "Custom Size"},
    {12001, "Invalid DEVMODE structure"},
    {12002, "Invalid resolution"},
    {12003, "Paper size not supported on the device"},
    {12004, "Mismatch: User selected a tray that has not been installed."},
    {12005, "Mismatch: User selected duplexing when duplex unit not installed."},
    {12006, "Mismatch: User selected collation when Printer Based Collation not enabled."},
    {13620, "Quvantis ColourLaser"},
    {11014, "The paper size you selected will require setting \"% of Normal Size\" to 100,\n\"Pages Per Sheet\" to 1 and \"Booklet Printing\" to Off.\nContinue?"},
    {11015, "Version "},
    {11016, "5.50.12"},
    {11020, " by "},
    {11021, " mm."},
    {11022, " inches"},
    {11023, "All Pages"},
    {11024, "First Page"},
    {11025, "Other Pages"},
    {11098, "Back Cover"},
    {14110, "Administrator Preferences"},
    {14111, "Administrator Preferences Not Applied"},
    {14112, "No Administrator Preferences"},
    {14114, "Not Auto-Configured"},
    {14115, "Auto-Configuration Not Attempted"},
    {14116, "Last Configured"},
    {14117, "Default Configuration"},
    /* The Color tab: title, the colour-control choices, the setting text
       and the labels of the tab-strip variant. */
    {1056, "Color"},
    {11351, "Smooth"},
    {11352, "Detail"},
    {11353, "Basic"},
    {11354, "Black Only"},
    {11355, "4 Colors"},
    {11356, "Off"},
    {11357, "Light"},
    {11358, "Maximum"},
    {11359, "Default (sRGB)"},
    {11360, "This is the \"Automatic\" setting"},
    {11361, "This is a \"Custom\" setting"},
    {11362, "Photo (sRGB)"},
    {11363, "Vivid"},
    {13551, "Text"},
    {13552, "Graphics"},
    {13553, "Photos"},
    /* The Destination tab and the Job Retention Options dialog. */
    {1054, "Destination"},
    {11041, "Job Retention"},
    {11200, "Top Bin (Face-Down)"},
    {12101, "The job prints and is not kept."},
    {12102, "The job prints and is kept for more copies."},
    {12103, "One copy prints; the rest wait at the printer."},
    {12104, "The job is kept on the printer's disk."},
    {12105, "The job prints when its PIN is typed."},
    {12106, "Retention off: the job prints at once."},
    {12107, "Quick Copy: prints and stays for copies."},
    {12108, "Proof and Hold: one copy, the rest wait."},
    {12109, "Stored Job: waits at the printer's panel."},
    {12110, "Private Job: prints after its PIN is typed."},
    {12111, "UNTITLED"},
    {12112, "Characters the printer's control panel cannot show have been replaced by \"~\"."},
    {12113, "Type a PIN of four digits (0-9) for this job. The printer releases the job only with this PIN."},
    /* Font DIMM dialogs and the font installer. */
    {13100, "&Enable Font"},
    {13101, "&Disable Font"},
    {13102, " (Enabled)"},
    {13103, " (Disabled)"},
    {13104, "Font DIMM Files"},
    {13105, "Font Files (*.pfm; *.pcm; *.qfd)"},
    {13106, "PFM Files (*.pfm)"},
    {13107, "QV Font Data Files (*.qfd)"},
    {13109, "PCM Files (*.pcm)"},
    {13110, "fontrel32.DLL"},
    {13111, "This driver could not install a system font. Please upgrade your driver with the latest version, available on the QV web site."},
    {13112, "Driver Upgrade Required"},
    {13200, "DIMM Fonts 1"},
    {13201, "DIMM Fonts 2"},
    {13202, "DIMM Fonts 3"},
    {13203, "DIMM Fonts 4"},
    {0, 0},
};

/* One row of the bitmap table, closed by an all-zero row like the string table. The row only
   points at the pixels, so the array behind it must live as long as the module. */
struct PrnBitmapEntry {
  uint32_t id;
  /* Width and height are in pixels, and their product is the number of elements that pixels must
     provide. */
  int32_t width;
  int32_t height;
  /* Rows run from top to bottom without padding, so pixel (x, y) is at y * width + x. Each value
     is 0x00RRGGBB: the logo's blue 0x1F4E9A has red 1F, green 4E and blue 9A. */
  const uint32_t* pixels;
};

/* Short names that keep the two small tables below readable as pictures. They are undefined again
   right after them, so that such brief macros cannot replace identifiers further down. */
#define W 0xFFFFFFu
#define R 0xCC0000u
/* A frame on a white background with a white hole that the background does
   not reach. */
static const uint32_t kFrame[6 * 5] = {
    W, W, W, W, W, W,
    W, R, R, R, R, W,
    W, R, W, W, R, W,
    W, R, R, R, R, W,
    W, W, W, W, W, W,
};
/* Its mask: set (white) where the window shows through, the hole included. */
static const uint32_t kFrameMask[6 * 5] = {
    W, W, W, W, W, W,
    W, 0, 0, 0, 0, W,
    W, 0, W, W, 0, W,
    W, 0, 0, 0, 0, W,
    W, W, W, W, W, W,
};
#undef W
#undef R


/* Artwork drawn when the module loads: the printer picture (the paper
   sources sit in slanted bands, as the tray picture's hit test expects),
   the optional lower tray overlay, the hint buttons and the logos. */
enum { kPictureWidth = 124, kPictureHeight = 184, kHintSide = 12 };
/* DrawLogo needs a width of at least the height, because it rounds both ends with half circles of
   the full height. The bars also need at least 16 rows, as explained there. */
enum { kSmallLogoWidth = 40, kSmallLogoHeight = 18, kLogoWidth = 120, kLogoHeight = 48 };
/* The printer and the lower tray have the same size and the same origin, so the overlay falls into
   place when both are drawn at one position. The arrays are zero, which is black, until
   DrawArtwork has run. */
static uint32_t gPrinter[kPictureWidth * kPictureHeight];
static uint32_t gLowerTray[kPictureWidth * kPictureHeight];
/* Four buttons of the same shape that differ only in the disc colour. */
static uint32_t gHint[4][kHintSide * kHintSide];
static uint32_t gSmallLogo[kSmallLogoWidth * kSmallLogoHeight];
/* A mask has the size of its image, and DrawLogo fills both in one pass, so that they agree pixel
   by pixel. */
static uint32_t gSmallLogoMask[kSmallLogoWidth * kSmallLogoHeight];
static uint32_t gLogo[kLogoWidth * kLogoHeight];
static uint32_t gLogoMask[kLogoWidth * kLogoHeight];

/* The ink colour draws outlines, the post and the tray handles; the other three are fills. None of
   them equals the white background, so drawn parts stay distinct from it. */
#define INK 0x3A3F47u
#define BODY 0xB8BCC4u
#define TRAY 0xD0D4DAu
#define FEEDER 0xE4E6EAu

/* Sets one pixel and silently drops a point outside the image, so shapes may run over the border
   without damaging memory. With a width of 124, the point (50, 40) lands at 40 * 124 + 50 = 5010. */
static void Put(uint32_t* image, int width, int height, int x, int y, uint32_t colour) {
  if (x >= 0 && y >= 0 && x < width && y < height) image[y * width + x] = colour;
}

/* Gives the row of a slanted edge at column x, where offset is the row the edge would have at
   column 0. The cast drops the fraction: Slant(36, 112) is 10.76 + 112, so 122, and Slant(116,
   112) is 146. Every slanted edge must come from here with the same slope, or neighbouring parts
   would no longer run parallel. */
static int Slant(int x, int offset) { return (int)((float)x * 0.2989973f + (float)offset); }

/* A band between two slanted edges over columns left..right, outlined. */
static void Band(uint32_t* image, int left, int right, int top, int bottom, uint32_t fill) {
  /* Both end columns are included. The rows are worked out anew for each column, which shears the
     band and keeps its sides vertical. */
  for (int x = left; x <= right; ++x) {
    /* Both edges have the same slope and whole-number offsets, so each column has the same height.
       For offsets 59 and 93, column 44 covers rows 72 to 106 and column 108 covers rows 91 to 125,
       which is 35 pixels in both. */
    const int y0 = Slant(x, top), y1 = Slant(x, bottom);
    for (int y = y0; y <= y1; ++y)
      Put(image, kPictureWidth, kPictureHeight, x, y, x == left || x == right || y == y0 || y == y1 ? INK : fill);
  }
}

/* Paints from back to front: a later shape overwrites what lies beneath it, so the body has to
   come before the slot, the panel and the trays. */
static void DrawPrinter(void) {
  /* Static arrays start as black, so both pictures are made white first. One index serves both
     because they have the same size. */
  for (int i = 0; i < kPictureWidth * kPictureHeight; ++i) gPrinter[i] = gLowerTray[i] = 0xFFFFFFu;
  /* The body: flat top, bottom edge slanted like the trays. */
  for (int x = 36; x <= 116; ++x)
    for (int y = 30; y <= Slant(x, 112); ++y)
      Put(gPrinter, kPictureWidth, kPictureHeight, x, y,
          x == 36 || x == 116 || y == 30 || y == Slant(x, 112) ? INK : BODY);
  /* Output slot with a sheet in it, and the control panel. */
  for (int x = 46; x <= 100; ++x)
    for (int y = 36; y <= 44; ++y) Put(gPrinter, kPictureWidth, kPictureHeight, x, y, y == 36 ? INK : 0x7E838Cu);
  /* The sheet is a single white row in the middle of the slot, which covers rows 36 to 44. It must
     follow the slot's fill. */
  for (int x = 54; x <= 92; ++x) Put(gPrinter, kPictureWidth, kPictureHeight, x, 40, 0xFFFFFFu);
  /* The panel is a green square with an outline, right of the slot, whose last column is 100. */
  for (int x = 104; x <= 112; ++x)
    for (int y = 48; y <= 56; ++y)
      Put(gPrinter, kPictureWidth, kPictureHeight, x, y, x == 104 || x == 112 || y == 48 || y == 56 ? INK : 0x4CAF50u);
  /* The top bin (face down): a catch tray on a post above the body. */
  for (int x = 100; x <= 122; ++x)
    for (int y = 3; y <= 14; ++y)
      Put(gPrinter, kPictureWidth, kPictureHeight, x, y, x == 100 || x == 122 || y == 3 || y == 14 ? INK : FEEDER);
  /* The post fills rows 15 to 29, exactly the gap between the bin's lower edge at row 14 and the
     body's top edge at row 30. Moving either of them means changing these limits too. */
  for (int x = 109; x <= 112; ++x)
    for (int y = 15; y <= 29; ++y) Put(gPrinter, kPictureWidth, kPictureHeight, x, y, INK);
  /* Multipurpose feeder and tray 2. */
  Band(gPrinter, 44, 108, 59, 93, FEEDER);
  /* Tray 2 starts at offset 93, where the feeder ends, so the two share one ink line instead of
     showing a double one. Its lower offset of 108 keeps it above the body's bottom edge at 112. */
  Band(gPrinter, 43, 111, 93, 108, TRAY);
  /* The handle is a line that follows the slope, from row 121 at column 70 to row 127 at column
     90, between the tray's edges at offsets 93 and 108. */
  for (int x = 70; x <= 90; ++x) Put(gPrinter, kPictureWidth, kPictureHeight, x, Slant(x, 101), INK);
  /* The optional lower tray: a cabinet below the body with its tray. */
  for (int x = 36; x <= 116; ++x)
    for (int y = Slant(x, 112); y <= Slant(x, 140); ++y)
      Put(gLowerTray, kPictureWidth, kPictureHeight, x, y,
          x == 36 || x == 116 || y == Slant(x, 112) || y == Slant(x, 140) ? INK : BODY);
  /* The cabinet starts at offset 112, the body's bottom edge, so the overlay joins the printer
     without a gap. Its lowest pixel is Slant(116, 140) = 174, still inside the 184 rows. The tray
     has to be drawn after the cabinet, whose fill would otherwise cover it. */
  Band(gLowerTray, 43, 111, 115, 133, TRAY);
  /* The second handle uses the same columns as the one on tray 2, so the two line up. */
  for (int x = 70; x <= 90; ++x) Put(gLowerTray, kPictureWidth, kPictureHeight, x, Slant(x, 125), INK);
}

/* Draws a disc with a letter "i" on it. The image must have room for kHintSide * kHintSide pixels;
   they are written directly, without Put, since no index here leaves that range. */
static void DrawHint(uint32_t* image, uint32_t colour) {
  for (int y = 0; y < kHintSide; ++y)
    for (int x = 0; x < kHintSide; ++x) {
      /* The centre 5.5 is the midpoint of 0 to 11, which makes the disc symmetric. */
      const float dx = (float)x - 5.5f, dy = (float)y - 5.5f;
      /* In row 0 dy * dy is already 30.25, above the limit of 30, so the outermost rows and
         columns stay white. In row 1 it is 20.25, which leaves columns 3 to 8 inside. */
      image[y * kHintSide + x] = dx * dx + dy * dy <= 30.0f ? colour : 0xFFFFFFu;
    }
  /* The letter is two columns wide around the centre: a dot in row 2, a gap in row 3 and a stem in
     rows 4 to 9. It comes last because the loop above writes every pixel. */
  for (int x = 5; x <= 6; ++x) {
    /* One step off pure white: it looks white, yet an exact comparison with the background value
       0xFFFFFF still tells the letter from the surroundings. */
    image[2 * kHintSide + x] = 0xFFFFFEu;
    for (int y = 4; y <= 9; ++y) image[y * kHintSide + x] = 0xFFFFFEu;
  }
}

/* A rounded blue plate with a white ring and tail (the maker's "Q") and
   bars beside it; the mask is white where the window shows through. */
static void DrawLogo(uint32_t* image, uint32_t* mask, int width, int height) {
  /* The radius of the rounded ends, one less than half the height: 23 for the large logo and 8 for
     the small one. This keeps row 0 and column 0 outside the plate. */
  const float r = (float)height / 2.0f - 1.0f;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      /* Picks the nearest point on the plate's centre line. In the large logo columns below 24
         measure from 24, columns above 96 measure from 96, and those between measure from
         themselves, so there only the vertical distance counts. The result is a bar with
         half-circle ends. */
      const float cx = x < height / 2 ? (float)height / 2.0f : x > width - height / 2 ? (float)(width - height / 2) : (float)x;
      const float dx = (float)x - cx, dy = (float)y - (float)height / 2.0f;
      const int inside = dx * dx + dy * dy <= r * r;
      /* The ring is centred on the left rounded end, so qx is counted from column height / 2,
         whichever part of the plate x is in. */
      const float qx = (float)x - (float)height / 2.0f, qy = dy;
      const float d = qx * qx + qy * qy;
      /* Both radii scale with the plate. The large logo gets 17.25 and 10.35, so in the middle row
         columns 35 to 41 are white on the ring's right side. */
      const float outer = r * 0.75f, inner = r * 0.45f;
      int white = d <= outer * outer && d >= inner * inner;
      /* The tail is a diagonal stroke to the lower right: qx and qy may differ by at most 1, since
         a difference of 2 gives 4, which is not below 4. It starts at the inner radius, leaving
         the hole blue, and reaches 18 in both directions on the large logo, beyond the ring's
         outer edge. */
      if (qx > 0 && qy > 0 && qx < outer * 1.05f && qy < outer * 1.05f && (qx - qy) * (qx - qy) < 4.0f && d >= inner * inner)
        white = 1;
      /* The bars begin right of the square that holds the ring and stop before the right rounded
         end. Both row limits are exclusive: the large logo gets rows 13 to 17 and 25 to 29, the
         small one only rows 5 and 10. Below a height of 16, height / 8 is at most 1 and no row
         would be left. */
      if (x > height && x < width - height / 2 && ((y > height / 4 && y < height / 4 + height / 8) ||
                                                   (y > height / 2 && y < height / 2 + height / 8)))
        white = 1;
      /* The ring and the bars have the same white as the area outside the plate, so the image
         alone cannot tell them apart. */
      image[y * width + x] = !inside ? 0xFFFFFFu : white ? 0xFFFFFFu : 0x1F4E9Au;
      /* Only the plate's shape counts here, so the white marks are masked as solid and the window
         does not show through them. */
      mask[y * width + x] = inside ? 0u : 0xFFFFFFu;
    }
}


/* The preview's binding icons: a round badge with a spine and the page
   lines beside it, vertical for the long edge, horizontal for the short
   edge; the right-to-left forms are mirrored and share one mask. */
enum { kBindingSide = 16 };
/* The index is shortEdge + 2 * mirrored, as the calls in DrawArtwork fill it. */
static uint32_t gBinding[4][kBindingSide * kBindingSide];
static uint32_t gBindingMask[kBindingSide * kBindingSide];

/* Draws one badge. The pattern is described once in the turned coordinates u and v, while the disc
   is tested in plain x and y, so its outline is the same for all variants. */
static void DrawBinding(uint32_t* image, int shortEdge, int mirrored) {
  for (int y = 0; y < kBindingSide; ++y)
    for (int x = 0; x < kBindingSide; ++x) {
      const float dx = (float)x - 7.5f, dy = (float)y - 7.5f;
      /* The limit of 56 lies just below 7.5 squared, 56.25, so the outermost rows and columns stay
         outside, as with the hint disc. */
      const int inside = dx * dx + dy * dy <= 56.0f;
      /* u runs across the spine and v along it. For the short edge the two swap axes, which lays
         the spine flat; mirroring always reverses x, whichever of the two it feeds. */
      const int u = shortEdge ? y : (mirrored ? kBindingSide - 1 - x : x);
      const int v = shortEdge ? (mirrored ? kBindingSide - 1 - x : x) : y;
      /* The spine is two pixels thick, at the middle of the 16, and stops three pixels short of
         either side. */
      const int spine = (u == 7 || u == 8) && v >= 3 && v <= 12;
      /* Three short lines on each side of the spine, with one free pixel between them and it. On
         the short edge they become upright strokes at columns 5, 8 and 11, which mirroring moves
         to 10, 7 and 4. */
      const int lines = (v == 5 || v == 8 || v == 11) && ((u >= 3 && u <= 5) || (u >= 10 && u <= 12));
      /* The marks use the near-white value, as in DrawHint, so they differ from the white outside
         the disc. */
      image[y * kBindingSide + x] = !inside ? 0xFFFFFFu : spine || lines ? 0xFFFFFEu : 0x3A6EA5u;
      /* The mask depends on the disc alone, so each call that writes it stores the same values. A
         call with both flags zero leaves it untouched, so at least one other variant must be drawn
         for the mask to be filled. */
      if (mirrored || shortEdge) gBindingMask[y * kBindingSide + x] = inside ? 0u : 0xFFFFFFu;
    }
}

/* The constructor attribute runs this while the module is being loaded, before main or before
   dlopen returns, so a program that looks up the table afterwards finds finished pictures. The
   routines share no output arrays, so their order does not matter. */
__attribute__((constructor)) static void DrawArtwork(void) {
  DrawPrinter();
  /* Two pairs, blue and amber, each with the brighter shade first and the darker one second. */
  DrawHint(gHint[0], 0x2F6FD0u);
  DrawHint(gHint[1], 0x1B3F80u);
  DrawHint(gHint[2], 0xD99A1Eu);
  DrawHint(gHint[3], 0x9A6A10u);
  /* The sizes passed must be those the arrays were declared with, since DrawLogo writes width *
     height pixels to both without any check. */
  DrawLogo(gSmallLogo, gSmallLogoMask, kSmallLogoWidth, kSmallLogoHeight);
  DrawLogo(gLogo, gLogoMask, kLogoWidth, kLogoHeight);
  /* The arguments after the image are shortEdge and mirrored: the first two badges are the plain
     forms, the last two the mirrored ones. */
  DrawBinding(gBinding[0], 0, 0);
  DrawBinding(gBinding[1], 1, 0);
  DrawBinding(gBinding[2], 0, 1);
  DrawBinding(gBinding[3], 1, 1);
}

/* The addresses are fixed when the module is built, while most of the pixels behind them are drawn
   at load; only kFrame and its mask are constant data. Sizes are given through the same constants
   as the arrays, so both change together, except for the first two rows, whose 6 and 5 must be
   kept equal to the declarations by hand. A mask is an entry of its own with its own id, and 11264
   serves all four binding icons. New rows go before the closing zero row. */
__attribute__((visibility("default"))) const struct PrnBitmapEntry PrnBitmapTable[] = {
    {20001, 6, 5, kFrame},
    {20002, 6, 5, kFrameMask},
    {2217, kPictureWidth, kPictureHeight, gPrinter},
    {2218, kPictureWidth, kPictureHeight, gLowerTray},
    {11280, kHintSide, kHintSide, gHint[0]},
    {11281, kHintSide, kHintSide, gHint[1]},
    {11282, kHintSide, kHintSide, gHint[2]},
    {11283, kHintSide, kHintSide, gHint[3]},
    {11251, kSmallLogoWidth, kSmallLogoHeight, gSmallLogo},
    {11252, kSmallLogoWidth, kSmallLogoHeight, gSmallLogoMask},
    {11255, kLogoWidth, kLogoHeight, gLogo},
    {11256, kLogoWidth, kLogoHeight, gLogoMask},
    {11260, kBindingSide, kBindingSide, gBinding[0]},
    {11261, kBindingSide, kBindingSide, gBinding[1]},
    {11262, kBindingSide, kBindingSide, gBinding[2]},
    {11263, kBindingSide, kBindingSide, gBinding[3]},
    {11264, kBindingSide, kBindingSide, gBindingMask},
    {0, 0, 0, 0},
};

/* Count, then (language id | code page << 16) entries. */
__attribute__((visibility("default"))) const uint32_t PrnVersionTranslation[] = {1, 1033u | (1252u << 16)};

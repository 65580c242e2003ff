/* The sample model's resource module: the display texts the interface library
   loads by string id (tab titles, paper list, print-query messages), a bitmap for owner-
   drawn controls and the module's version translation (US English, 1252). */
#include <stdint.h>

struct PrnStringEntry {
  uint32_t id;
  const char* text;
};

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
    {13601, "Warning"},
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
    {10120, "Custom Size"},
    {12001, "Invalid DEVMODE structure"},
    {12002, "Invalid resolution"},
    {12003, "Paper size not supported on the device"},
    {12004, "Mismatch: User selected a tray that has not been installed."},
    {12005, "Mismatch: User selected duplexing when duplex unit not installed."},
    {12006, "Mismatch: User selected collation when Printer Based Collation not enabled."},
    {13620, "Quvantis ColourLaser"},
    {0, 0},
};

struct PrnBitmapEntry {
  uint32_t id;
  int32_t width;
  int32_t height;
  const uint32_t* pixels;
};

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

__attribute__((visibility("default"))) const struct PrnBitmapEntry PrnBitmapTable[] = {
    {20001, 6, 5, kFrame},
    {20002, 6, 5, kFrameMask},
    {0, 0, 0, 0},
};

/* Count, then (language id | code page << 16) entries. */
__attribute__((visibility("default"))) const uint32_t PrnVersionTranslation[] = {1, 1033u | (1252u << 16)};

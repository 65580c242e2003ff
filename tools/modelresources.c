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

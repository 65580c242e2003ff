/* The sample model's resource module: the display texts the interface library
   loads by string id (paper list, print-query messages). */
#include <stdint.h>

struct PrnStringEntry {
  uint32_t id;
  const char* text;
};

__attribute__((visibility("default"))) const struct PrnStringEntry PrnStringTable[] = {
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

/* Its version resource's translation: US English, code page 1252. */
__attribute__((visibility("default"))) const uint32_t PrnVersionTranslation = 0x04090000u | 1252u;

/* The interface between the driver and driver extension modules: the record
   an extension describes itself with, its device lists, the three interface
   tables its one entry point "QVExt_QueryInterface" fills, and the callback
   table the driver hands out. Plain C, so extension modules can share it.
   Results are 16-bit, 0 meaning success. */
#ifndef PRN_PIPELINE_DRIVEREXTENSIONAPI_H
#define PRN_PIPELINE_DRIVEREXTENSIONAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Filled by the extension: zero-terminated narrow strings in fixed fields
   (the driver reads each one bounded by its field). */
typedef struct DriverExtensionRecord {
  char name[40];          /* identifies the registration with the unique name */
  char uniqueName[40];    /* identifies it in the settings calls */
  char thirdText[32];
  uint32_t flags;         /* DriverExtensionFlag */
  char uiModule[30];      /* file name of the UI module */
  char printModule[30];   /* file name of the print-time module (flag 8) */
  char sixthText[40];
  char seventhText[60];
} DriverExtensionRecord;

enum DriverExtensionFlag {
  kExtensionAddsInputs = 1,
  kExtensionAddsOutputs = 2,
  kExtensionHasPages = 4,
  kExtensionHasPrintModule = 8
};

/* One device: its name and entry count, followed by the entries. */
typedef struct DriverExtensionDeviceHead {
  const char* name;
  uint16_t count;
  uint16_t unused;
} DriverExtensionDeviceHead;

typedef struct DriverExtensionTray {
  const char* name;
  uint16_t number;    /* tray n: Windows paper source n + 28 */
  uint16_t pdlCode;   /* the printer language's tray code */
} DriverExtensionTray;

typedef struct DriverExtensionBin {
  const char* name;
  uint16_t number;    /* bin n: bin code n + 41 */
  uint16_t unused;
  const char* pjlName;
} DriverExtensionBin;

typedef struct DriverExtensionInputList {
  DriverExtensionDeviceHead head;
  DriverExtensionTray entries[1];
} DriverExtensionInputList;

typedef struct DriverExtensionOutputList {
  DriverExtensionDeviceHead head;
  DriverExtensionBin entries[1];
} DriverExtensionOutputList;

/* Event mask bits of the document table. */
enum DriverExtensionEvent {
  kExtensionEventDefault = 16,
  kExtensionPjlAtStart = 32,
  kExtensionPjlAtEnd = 64,
  kExtensionPdlAtStart = 128,
  kExtensionPdlAtEnd = 256,
  kExtensionBeforePageEarly = 512,
  kExtensionAfterPageEarly = 1024,
  kExtensionBeforePageLate = 2048,
  kExtensionAfterPageLate = 4096
};

/* The driver's callbacks (interface 50). */
typedef uint16_t (*QVDrvGetValueFn)(int32_t valueId, uint16_t* out, void* context);
typedef uint16_t (*QVDrvExtSettingsFn)(uint8_t* buffer, uint16_t length, const char* uniqueName, void* context);
typedef struct QVDrvInterface {
  QVDrvGetValueFn getValue;
  QVDrvExtSettingsFn getExtSettings;
  QVDrvExtSettingsFn setExtSettings;
} QVDrvInterface;
typedef uint16_t (*QVDrvQueryInterfaceFn)(int32_t interfaceId, void* table);
enum { kQVDrvInterface = 50 };

/* Kind 0: registration. */
typedef uint16_t (*ExtensionDescribe)(DriverExtensionRecord* record, int32_t generatorKind);
typedef uint16_t (*ExtensionGetInputDevices)(const DriverExtensionInputList** list, uint16_t* count,
                                             int32_t generatorKind);
typedef uint16_t (*ExtensionGetOutputDevices)(const DriverExtensionOutputList** list, uint16_t* count,
                                              int32_t generatorKind);
typedef uint16_t (*ExtensionOnRegistered)(void);
typedef uint16_t (*ExtensionOnUnregistered)(void);
typedef uint16_t (*ExtensionGetDefaultSettings)(const uint8_t** bytes, uint16_t* size);
typedef struct DriverExtensionRegistrationTable {
  ExtensionDescribe describe;
  ExtensionGetInputDevices getInputDevices;
  ExtensionGetOutputDevices getOutputDevices;
  ExtensionOnRegistered onRegistered;
  ExtensionOnUnregistered onUnregistered;
  ExtensionGetDefaultSettings getDefaultSettings;
} DriverExtensionRegistrationTable;

/* Kind 1: property-sheet pages. */
typedef struct ExtensionPageDescriptor {
  uint32_t flags;
  uint32_t unused;
  const void* dialogTemplate;
  const void* dialogProcedure;
} ExtensionPageDescriptor;

/* count in: the descriptors' capacity (0 with no descriptors); out: pages */
typedef uint16_t (*ExtensionGetPages)(uint16_t* count, ExtensionPageDescriptor* pages, QVDrvQueryInterfaceFn query,
                                      void* host);
typedef uint16_t (*ExtensionEndUI)(void* host);
typedef struct DriverExtensionUITable {
  ExtensionGetPages getPages;
  ExtensionEndUI endUI;
} DriverExtensionUITable;

/* Kind 2: print time. */
typedef uint16_t (*ExtensionBeginJob)(QVDrvQueryInterfaceFn query, int32_t* mask, void* context);
typedef uint16_t (*ExtensionEndJob)(void* context);
typedef uint16_t (*ExtensionGetData)(int32_t event, const uint8_t** bytes, uint16_t* length, void* context);
typedef uint16_t (*ExtensionFreeData)(const uint8_t* bytes, void* context);
typedef struct DriverExtensionDocumentTable {
  ExtensionBeginJob beginJob;
  ExtensionEndJob endJob;
  ExtensionGetData getData;
  ExtensionFreeData freeData;
} DriverExtensionDocumentTable;

enum DriverExtensionKind { kExtensionRegistration = 0, kExtensionUI = 1, kExtensionDocument = 2 };
typedef uint16_t (*QVExtQueryInterfaceFn)(int32_t kind, void* table);

#ifdef __cplusplus
}
#endif

#endif

// DEVMODE conversion, the print query and the driver upgrade through the
// exported functions, on the sample model.
#include <cstring>
#include <string>
#include <vector>

#include "core/osfactry.h"
#include "settings/attributecomposite.h"
#include "platform/classlib/rwobjectio.h"
#include "platform/classlib/rwpstream.h"
#include "platform/os/lasterror.h"
#include "platform/os/printerdata.h"
#include "platform/os/registry.h"
#include "settings/devmodebuffer.h"
#include "settings/devmodefields.h"
#include "settings/massstorage.h"
#include "tests/settings/goldenbytes.h"
#include "tests/winnt40/uidriver/uifixture.h"

namespace uitest {
namespace {

using namespace DevmodeLayout;

class Convert : public UiTest {
 protected:
  // The printer's default DEVMODE as the spooler asks for it.
  std::vector<uint8_t> DriverDefault() {
    std::vector<uint8_t> out(kTotalSize);
    int32_t needed = static_cast<int32_t>(out.size());
    EXPECT_EQ(DrvConvertDevMode(kPrinterW, nullptr, out.data(), &needed, kDriverDefaultDevmode), 1);
    EXPECT_EQ(needed, 1172);
    return out;
  }
  // A DEVMODE handed out ends its private driver name with a 0, the stored
  // one keeps the name's 32nd byte.
  static std::vector<uint8_t> WithoutNameEnd(std::vector<uint8_t> dm) {
    if (dm.size() == kTotalSize) {
      EXPECT_TRUE(dm[kDriverNameOffset + kDriverNameLength - 1] == 0 || dm[kDriverNameOffset + kDriverNameLength - 1] == 's');
      dm[kDriverNameOffset + kDriverNameLength - 1] = 0;
    }
    return dm;
  }
  std::vector<uint8_t> StoredDevmode() {
    SpoolerPrinterRecord record;
    EXPECT_TRUE(SpoolerGetPrinterRecord(kPrinter, &record));
    return record.defaultDevmode;
  }
};

TEST_F(Convert, TooSmallABufferAsksFor1172Bytes) {
  int32_t needed = 0;
  SetLastSystemError(0);
  EXPECT_EQ(DrvConvertDevMode(kPrinterW, nullptr, nullptr, &needed, kDriverDefaultDevmode), 0);
  EXPECT_EQ(LastSystemError(), 122u);
  EXPECT_EQ(needed, 1172);
}

TEST_F(Convert, UnknownModesFailWithoutAnError) {
  std::vector<uint8_t> out(kTotalSize);
  int32_t needed = 1172;
  for (uint32_t mode : {kConvertDevmode351, 3u, 99u}) {
    SetLastSystemError(1234);
    EXPECT_EQ(DrvConvertDevMode(kPrinterW, nullptr, out.data(), &needed, mode), 0) << mode;
    EXPECT_EQ(LastSystemError(), 1234u) << mode;
  }
}

TEST_F(Convert, DriverDefaultIsStoredAsThePrinterDevmode) {
  ASSERT_TRUE(StoredDevmode().empty());
  const std::vector<uint8_t> out = DriverDefault();
  EXPECT_EQ(GetU16(out, kSizeOffset), 220);
  EXPECT_EQ(GetU16(out, kDriverExtraOffset), 952);
  EXPECT_EQ(GetU16(out, kSpecVersionOffset), 0x401);
  EXPECT_EQ(WithoutNameEnd(StoredDevmode()), WithoutNameEnd(out));
  // Asked again, the stored one is handed out unchanged.
  EXPECT_EQ(DriverDefault(), out);
}

TEST_F(Convert, AStoredDevmodeOfAnotherLayoutIsReplacedByTheDefaults) {
  std::vector<uint8_t> foreign(300, 0);
  foreign[kSizeOffset] = 220;
  foreign[kDriverExtraOffset] = 80;
  AddPrinter(kPrinterAccessUse | kPrinterAccessAdminister, foreign);
  const std::vector<uint8_t> out = DriverDefault();
  EXPECT_EQ(WithoutNameEnd(StoredDevmode()), WithoutNameEnd(out));
  EXPECT_EQ(GetU16(out, kDriverExtraOffset), 952);
}

TEST_F(Convert, ConvertTakesTheCallersPublicFields) {
  std::vector<uint8_t> in = DriverDefault();
  PutU16(in, DevmodeFields::kCopies.offset, 3);
  // The target is a DEVMODE of this driver, as the spooler got it by asking
  // for the driver's default.
  std::vector<uint8_t> out = DriverDefault();
  int32_t needed = 1172;
  ASSERT_EQ(DrvConvertDevMode(kPrinterW, in.data(), out.data(), &needed, kConvertDevmode), 1);
  EXPECT_EQ(GetU16(out, DevmodeFields::kCopies.offset), 3);
  // A DEVMODE of another layout is refused with ERROR_INVALID_PARAMETER.
  std::vector<uint8_t> small(in.begin(), in.begin() + 220);
  PutU16(small, kDriverExtraOffset, 0);
  SetLastSystemError(0);
  EXPECT_EQ(DrvConvertDevMode(kPrinterW, small.data(), out.data(), &needed, kConvertDevmode), 0);
  EXPECT_EQ(LastSystemError(), 87u);
}

// Bytes 0..269 of the sample model's default DEVMODE as the spooler gets it:
// the public part and the private header (blob length at 266 as found).
std::vector<uint8_t> GoldenPublicAndHeader(uint16_t blobLength) {
  golden::Bytes e;
  for (char16_t ch : std::u16string(u"Colour 1")) e.u16(ch);  // dmDeviceName: the printer
  while (e.get().size() < 64) e.u8(0);
  e.u16(0x401).u16(24).u16(220).u16(952);  // spec and driver versions, dmSize, dmDriverExtra
  e.u32(0x1 | 0x2 | 0x100 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x8000);  // dmFields
  e.i16(1).i16(1).i16(0).i16(0).i16(100).i16(1);  // portrait, Letter, no length or width, 100 %, one copy
  // Source, quality, colour, duplex (2: vertical, the long edge of a
  // portrait page), y, TT, collate.
  e.i16(0).i16(600).i16(2).i16(2).i16(600).i16(0).i16(1);
  for (char16_t ch : std::u16string(u"Letter")) e.u16(ch);
  while (e.get().size() < 220) e.u8(0);
  // The private driver name: the driver's, cut to 31 characters and ended.
  e.u16(1172).u16(46).raw("Quvantis ColourLaser 5500 Serie").u8(0);
  e.u32(0).u16(0);  // application flags and time bias: stamped only for a device context
  e.u16(4).u16(50).u16(blobLength).u16(902);
  return e.get();
}

TEST_F(Convert, TheDriverDefaultIsTheModelsDefaultDevmodeAndConvertsToItself) {
  const std::vector<uint8_t> out = DriverDefault();
  const uint16_t blob = GetU16(out, 266);
  ASSERT_GT(blob, 0);
  ASSERT_LE(blob, 902);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 270), GoldenPublicAndHeader(blob));
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 270 + blob, out.end()), std::vector<uint8_t>(902 - blob, 0));
  std::vector<uint8_t> converted = out;
  std::fill(converted.begin() + 270, converted.end(), 0);  // the target's settings are replaced
  int32_t needed = 1172;
  ASSERT_EQ(DrvConvertDevMode(kPrinterW, out.data(), converted.data(), &needed, kConvertDevmode), 1);
  EXPECT_EQ(converted, out);
}

TEST_F(Convert, ConvertRefusesDevmodesWithoutThisDriversMarks) {
  const std::vector<uint8_t> ours = DriverDefault();
  struct Mark {
    size_t offset;
    uint16_t value;
  };
  // Spec version, then the private words: total size, header size, format
  // mark and blob capacity.
  for (const Mark& mark : {Mark{64, 0x400}, Mark{220, 1000}, Mark{222, 0}, Mark{262, 5}, Mark{268, 0}}) {
    std::vector<uint8_t> foreign = ours;
    PutU16(foreign, mark.offset, mark.value);
    std::vector<uint8_t> out = ours;
    int32_t needed = 1172;
    SetLastSystemError(0);
    EXPECT_EQ(DrvConvertDevMode(kPrinterW, foreign.data(), out.data(), &needed, kConvertDevmode), 0) << mark.offset;
    EXPECT_EQ(LastSystemError(), 87u) << mark.offset;
    SetLastSystemError(0);
    EXPECT_EQ(DrvConvertDevMode(kPrinterW, ours.data(), foreign.data(), &needed, kConvertDevmode), 0) << mark.offset;
    EXPECT_EQ(LastSystemError(), 87u) << mark.offset;
  }
}

TEST_F(Convert, PublicOnlyApplicationsGetThePublicPartWithoutExtra) {
  ASSERT_TRUE(RegistrySetDword(kRegRootCurrentUser, "SOFTWARE\\Quvantis\\QV FA Drivers", "EnableDevmodeAppflag", 1));
  for (uint32_t flags : {0x40100u, 0x100u, 0x40000u}) {
    GetDriverServer()->FlushCache();
    GDevmodeHolder::SetProcessAppFlags(flags);
    std::vector<uint8_t> out(kTotalSize, 0xEE);
    int32_t needed = 1172;
    const int32_t answer = DrvConvertDevMode(kPrinterW, nullptr, out.data(), &needed, kDriverDefaultDevmode);
    GDevmodeHolder::SetProcessAppFlags(0);
    ASSERT_EQ(answer, 1) << std::hex << flags;
    EXPECT_EQ(needed, 1172);
    EXPECT_EQ(GetU16(out, kSizeOffset), 220) << std::hex << flags;
    EXPECT_EQ(GetU16(out, kDriverExtraOffset), 0) << std::hex << flags;
    EXPECT_EQ(out[kPublicSize], 0xEE) << std::hex << flags;  // nothing past the public part
  }
}

// ---- print query --------------------------------------------------------------------

class Query : public Convert {
 protected:
  DevQueryPrintInfo Info(const uint8_t* devmode, char16_t* text, uint32_t room) {
    return DevQueryPrintInfo{sizeof(DevQueryPrintInfo), 1, Open(), devmode, text, room, 0};
  }
};

TEST_F(Query, APrintableDevmodePasses) {
  const std::vector<uint8_t> dm = DriverDefault();
  DevQueryPrintInfo info = Info(dm.data(), nullptr, 0);
  EXPECT_EQ(DevQueryPrintEx(&info), 1);
  DevQueryPrintInfo none = Info(nullptr, nullptr, 0);
  EXPECT_EQ(DevQueryPrintEx(&none), 1);
}

TEST_F(Query, ABadResolutionIsNamedWithinTheCallersRoom) {
  std::vector<uint8_t> dm = DriverDefault();
  PutU16(dm, DevmodeFields::kPrintQuality.offset, 333);
  PutU16(dm, DevmodeFields::kYResolution.offset, 333);
  PutU32(dm, DevmodeFields::kFields.offset,
         GetU32(dm, DevmodeFields::kFields.offset) | DevmodeFields::kDmPrintQuality | DevmodeFields::kDmYResolution);
  std::u16string text(16, u'#');
  DevQueryPrintInfo info = Info(dm.data(), text.data(), 10);
  EXPECT_EQ(DevQueryPrintEx(&info), 0);
  EXPECT_EQ(info.neededChars, std::u16string(u"Invalid resolution").size() + 1);
  EXPECT_EQ(std::u16string(text.data()), u"Invalid r");
  EXPECT_EQ(text[10], u'#');  // nothing past the room
  // No room: nothing is written, the needed size still comes back.
  std::u16string untouched(4, u'#');
  DevQueryPrintInfo zero = Info(dm.data(), untouched.data(), 0);
  EXPECT_EQ(DevQueryPrintEx(&zero), 0);
  EXPECT_EQ(untouched, u"####");
  DevQueryPrintInfo null = Info(dm.data(), nullptr, 40);
  EXPECT_EQ(DevQueryPrintEx(&null), 0);
}

TEST_F(Query, AMalformedRecordIsRefusedUntouched) {
  const std::vector<uint8_t> dm = DriverDefault();
  DevQueryPrintInfo info = Info(dm.data(), nullptr, 0);
  info.cbSize = 24;
  info.neededChars = 77;
  EXPECT_EQ(DevQueryPrintEx(&info), 0);
  EXPECT_EQ(info.neededChars, 77u);
  EXPECT_EQ(DevQueryPrintEx(nullptr), 0);
}

// ---- upgrade ------------------------------------------------------------------------

TEST_F(Convert, UpgradeNeedsLevelOneAndItsRecord) {
  const DriverUpgradeInfo1 info{kPrinterW, u"/old"};
  SetLastSystemError(0);
  EXPECT_EQ(DrvUpgradePrinter(2, &info), 0);
  EXPECT_EQ(LastSystemError(), 87u);
  SetLastSystemError(0);
  EXPECT_EQ(DrvUpgradePrinter(1, nullptr), 0);
  EXPECT_EQ(LastSystemError(), 87u);
}

TEST_F(Convert, UpgradeStoresThePrinterLevelGroupsOfANewPrinter) {
  const DriverUpgradeInfo1 info{kPrinterW, u"/old"};
  EXPECT_EQ(DrvUpgradePrinter(1, &info), 1);
  const PrinterHandle printer = Open();
  for (const char* pool : {"365", "366", "368"}) {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    EXPECT_EQ(PrinterDataGet(printer, pool, &type, &data), kSpoolOk) << pool;
  }
  // No DEVMODE is written to the printer by an upgrade.
  EXPECT_TRUE(StoredDevmode().empty());
}

TEST_F(Convert, UpgradeKeepsAStoredDevmodeOfThisLayout) {
  const std::vector<uint8_t> before = DriverDefault();
  const std::vector<uint8_t> stored = StoredDevmode();
  const DriverUpgradeInfo1 info{kPrinterW, u"/old"};
  EXPECT_EQ(DrvUpgradePrinter(1, &info), 1);
  EXPECT_EQ(StoredDevmode(), stored);
  EXPECT_EQ(DriverDefault(), before);
}

// Pools as the previous driver left them: the printer-level groups of the
// defaults in the older portable-text form.
void StoreOlderPools(GUIDriver* driver) {
  MPersistentComponent* defaults = driver->BuildDefaults();
  ASSERT_NE(defaults, nullptr);
  for (int32_t id : {365, 366, 368}) {
    MPersistentComponent* group = defaults->FindById(id);
    ASSERT_NE(group, nullptr) << id;
    RWVectorSink sink;
    RWpostream stream(sink);
    RWWriteObject(stream, group);
    const std::vector<uint8_t> bytes = sink.Take();
    ASSERT_EQ(GetOSFactory()->SetPrinterBlob(driver, std::to_string(id), bytes.data(),
                                             static_cast<uint32_t>(bytes.size())), 1);
  }
  DeleteIfUnreferenced(defaults);
}

TEST_F(Convert, UpgradeEnablesMassStorageDevicesByTheirTwoBitStates) {
  const PrinterHandle printer = Open();
  {
    Driver driver(printer);
    ASSERT_TRUE(driver);
    StoreOlderPools(driver.operator->());
  }
  // Device 6 disabled (state 2), device 3 state 1: bit 6 belongs to device 3.
  const uint32_t before = (2u << 12) | (1u << 6);
  const uint8_t bytes[4] = {static_cast<uint8_t>(before), static_cast<uint8_t>(before >> 8),
                            static_cast<uint8_t>(before >> 16), static_cast<uint8_t>(before >> 24)};
  ASSERT_EQ(PrinterDataSet(printer, "DisabledMSDs", kRegDword, bytes, 4), kSpoolOk);
  const DriverUpgradeInfo1 info{kPrinterW, u"/old"};
  EXPECT_EQ(DrvUpgradePrinter(1, &info), 1);
  Driver driver(printer);
  ASSERT_TRUE(driver);
  GDriverContext* context = driver.operator->();
  EXPECT_EQ(GetMassStorageDeviceState(context, 3), 1);
  EXPECT_EQ(GetMassStorageDeviceState(context, 6), 2);
  for (int32_t slot : {7, 8, 9}) EXPECT_EQ(GetMassStorageDeviceState(context, slot), 1) << slot;
  // The pools are in the current form now.
  MPersistentComponent* physical = driver->LoadPool("365", 0);
  EXPECT_NE(physical, nullptr);
  if (physical != nullptr) DeleteIfUnreferenced(physical);
}

}  // namespace
}  // namespace uitest

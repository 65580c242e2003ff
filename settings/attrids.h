// Attribute and group ids: the keys of every settings tree.
//
// The printer model file, the DEVMODE blob, the printer-data pools and every
// reader of a setting share these numbers, so they are part of the stored
// formats and never change meaning. Leaves are keyed by attribute ids, groups
// and lists by group ids; both come from one number space, so the group ids are
// repeated in AttributeGroupId for readability. Lookups search depth first: an
// id is unique within the subtree where it is searched, not in the whole model.
#pragma once

#include <cstdint>

namespace AttributeId {

inline constexpr int32_t PrinterNode = 76;
inline constexpr int32_t SourceMapping = 84;
inline constexpr int32_t PdlTrayMap = 85;
inline constexpr int32_t BinPool = 90;
inline constexpr int32_t PjlBinMap = 93;
inline constexpr int32_t PdlNode = 101;
inline constexpr int32_t PjlNode = 106;
inline constexpr int32_t DuplexPaperKeys = 188;
inline constexpr int32_t MediaPool = 189;
inline constexpr int32_t PaperMapping = 191;
inline constexpr int32_t SupportedPaperKeys = 192;
inline constexpr int32_t ResourceMappings = 194;
inline constexpr int32_t EmulatedMarginsMediaPool = 195;
inline constexpr int32_t UseSourceNames = 197;
inline constexpr int32_t PeripheralConfiguration = 198;
inline constexpr int32_t CopiesRange = 199;
inline constexpr int32_t DeviceMemory = 201;
inline constexpr int32_t WorkSpace = 202;
inline constexpr int32_t DuplexRange = 203;
inline constexpr int32_t DuplexUnitInstalled = 204;
inline constexpr int32_t SupportedOrientations = 205;
inline constexpr int32_t ResolutionPairs = 206;
inline constexpr int32_t OutputDeviceDefaultBin = 213;
inline constexpr int32_t HardDiskInstalled = 226;
inline constexpr int32_t DeviceOptions = 228;
inline constexpr int32_t CollateCapable = 231;
inline constexpr int32_t PrinterHardDisk = 239;
inline constexpr int32_t PeripheralSettings = 243;
inline constexpr int32_t GraphicStateGroup = 244;
inline constexpr int32_t ManualDuplex = 245;
inline constexpr int32_t DocumentGroup = 246;
inline constexpr int32_t Collate247 = 247;
inline constexpr int32_t OutputBin = 248;
inline constexpr int32_t Resolution = 249;
inline constexpr int32_t XavChoice = 250;
inline constexpr int32_t KovChoice = 251;
inline constexpr int32_t Morlex = 252;
inline constexpr int32_t Duplex = 253;
inline constexpr int32_t RasterizationChoice = 255;
inline constexpr int32_t PageGroup = 256;
inline constexpr int32_t PaperSource = 258;
inline constexpr int32_t CurrentMedia = 259;
inline constexpr int32_t PaperSizeKey = 260;
inline constexpr int32_t PaperSourceName = 261;
inline constexpr int32_t MediaType = 262;
inline constexpr int32_t InputBin = 263;
inline constexpr int32_t UseDiffFirstPage = 264;
inline constexpr int32_t Orientation = 265;
inline constexpr int32_t NupPages = 266;
inline constexpr int32_t NupBorder = 267;
inline constexpr int32_t NupOrder = 268;
inline constexpr int32_t ScaleChoice = 269;
inline constexpr int32_t FitToOtherSize = 270;
inline constexpr int32_t ScalePage = 271;
inline constexpr int32_t TargetPaperSize = 272;
inline constexpr int32_t DefaultTray274 = 274;
inline constexpr int32_t EnvelopeFeeder = 275;
inline constexpr int32_t UserCustomSizes = 276;
inline constexpr int32_t PatternScaling = 277;
inline constexpr int32_t StaplerChoice = 278;
inline constexpr int32_t BookletPrinting = 279;
inline constexpr int32_t BookletTargetSize = 280;
inline constexpr int32_t DeviceSettingsGroup = 283;
inline constexpr int32_t JobRetentionMode = 287;
inline constexpr int32_t Stapling = 289;
inline constexpr int32_t Copies = 291;
inline constexpr int32_t Collate = 292;
inline constexpr int32_t TrueTypeAsBitmap = 293;
inline constexpr int32_t ColorCapable = 294;
inline constexpr int32_t VermaroTable = 295;
inline constexpr int32_t PrintColorAsGray = 296;
inline constexpr int32_t IcmEnable = 298;
inline constexpr int32_t VermaroSettings = 304;
inline constexpr int32_t WorkSpaceOption = 307;
inline constexpr int32_t DuplexUnit = 308;
inline constexpr int32_t CollationUnit = 310;
inline constexpr int32_t AccessoryOutputBins = 311;
inline constexpr int32_t OptionalPaperSources = 315;
inline constexpr int32_t InstalledOutputDevices = 316;
inline constexpr int32_t FontDimmInstalled = 317;
inline constexpr int32_t DefaultOptionalTray = 318;
inline constexpr int32_t ResolutionX = 323;
inline constexpr int32_t ResolutionY = 324;
inline constexpr int32_t ResolutionDepth = 325;
inline constexpr int32_t SavedQualitySettings = 328;
inline constexpr int32_t NupGroup = 329;
inline constexpr int32_t ModelColorMode = 339;
inline constexpr int32_t IcmMethod = 350;
inline constexpr int32_t IcmIntent = 351;
inline constexpr int32_t ModelRoot = 353;
inline constexpr int32_t SerializationGroup = 359;
inline constexpr int32_t DefaultsGroup = 360;
inline constexpr int32_t PrintingGroup = 362;
inline constexpr int32_t PrintingGroup2 = 364;
inline constexpr int32_t PhysicalGroup = 365;
inline constexpr int32_t StorageGroup = 366;
inline constexpr int32_t Group368 = 368;
inline constexpr int32_t Presets = 369;
inline constexpr int32_t PresetName = 370;
inline constexpr int32_t QuickSetTemplate = 375;
inline constexpr int32_t QuickSetName = 376;
inline constexpr int32_t WatermarkList = 378;
inline constexpr int32_t CurrentWatermark = 379;
inline constexpr int32_t ModelString = 401;
inline constexpr int32_t JobRetentionAvailable = 441;
inline constexpr int32_t EdgeToEdge = 442;
inline constexpr int32_t IgnoreCollation = 451;
inline constexpr int32_t FormToTrayDatabase = 510;
inline constexpr int32_t MonochromeChoice = 518;
inline constexpr int32_t JobRetention = 520;
inline constexpr int32_t PsTrueTypeMode = 570;
inline constexpr int32_t TextAsBlack = 585;
inline constexpr int32_t BinderChoice = 612;
inline constexpr int32_t BinderUnit = 613;
inline constexpr int32_t UserSourceList = 701;
inline constexpr int32_t PageOrder = 710;
inline constexpr int32_t EmulateMargins = 711;
inline constexpr int32_t SymmetricMargins = 713;
inline constexpr int32_t PrintQualityIndex = 902;
inline constexpr int32_t ResolutionPresets = 903;
inline constexpr int32_t StraightPaperPath = 905;
inline constexpr int32_t BookletLayouts = 909;
inline constexpr int32_t ResolutionMode = 911;
inline constexpr int32_t ScaleFromLargePaper = 915;
inline constexpr int32_t ScannerChoice = 918;
inline constexpr int32_t InputBin921 = 921;
inline constexpr int32_t Memory = 925;
inline constexpr int32_t ConfigurationChoice = 927;
inline constexpr int32_t RotateOrientations = 929;
inline constexpr int32_t SerializationKind = 940;
inline constexpr int32_t PsTrueTypeDefault = 958;
inline constexpr int32_t MediaType973 = 973;
inline constexpr int32_t Attribute976 = 976;
inline constexpr int32_t OptionalMediaLists = 978;
inline constexpr int32_t AutoDuplexScaling = 983;
inline constexpr int32_t ExtensionsAllowed = 984;
inline constexpr int32_t ScannerInstalled = 1011;
inline constexpr int32_t PaperSize1111 = 1111;
inline constexpr int32_t SourceOrder = 1114;
inline constexpr int32_t NameList1132 = 1132;
inline constexpr int32_t DryTime = 1133;
inline constexpr int32_t CustomWidth = 1260;
inline constexpr int32_t CustomLength = 1261;

// Ids that the code uses beyond the list above, with where they are used.

// Add-on module names in a peripheral's configuration (the default add-on
// list id of every peripheral).
inline constexpr int32_t AddOnModules = 64;
// Paper-source names of the settings: associations of internal source codes
// and source names, read by the DEVMODE's source-name conversion.
inline constexpr int32_t SourceNameMap = 193;
// Print-quality copy kept by the document dialogs inside group 328 (group 222
// holds copies of 323, 324, 325 and 911 under 223, 224, 225 and 912).
inline constexpr int32_t SavedQualityGroup = 222;
inline constexpr int32_t SavedResolutionX = 223;
inline constexpr int32_t SavedResolutionY = 224;
inline constexpr int32_t SavedResolutionDepth = 225;
inline constexpr int32_t SavedResolutionMode = 912;
// Page copies of page group 256, read by generators at page end.
inline constexpr int32_t PageCopies = 257;
// The default page group built beside printing group 362 for new settings.
inline constexpr int32_t PageDefaultsGroup = 363;
// A job group read by the configuration mappers beside 362, 364-368.
inline constexpr int32_t Group367 = 367;
// The generator's name, a string attribute that the printer peripheral puts
// into a newly inserted generator's working settings.
inline constexpr int32_t GeneratorName = 373;
// Watermark selection: mode (2 means none), the selected name, and the name of
// each entry of the watermark list 378; the watermark font name.
inline constexpr int32_t WatermarkSelectionMode = 382;
inline constexpr int32_t WatermarkSelectedName = 383;
inline constexpr int32_t WatermarkEntryName = 384;
inline constexpr int32_t WatermarkFontName = 386;
// Font-table file name and device handle (base 16) that the booklet filter
// hands to its spooled bundle.
inline constexpr int32_t FontTableFileName = 407;
inline constexpr int32_t FontTableDeviceHandle = 408;
// Device-font lists of a generator's configuration.
inline constexpr int32_t DeviceFontLists = 414;
// Resident-font reserve in KB, read at document start by the generators.
inline constexpr int32_t FontMemoryReserve = 932;
// List of (attribute id, printer-data value name) pairs that fill group 365.
inline constexpr int32_t PrinterDataValueMap = 950;
// Administrator-locked settings list inside storage group 366.
inline constexpr int32_t AdminLockedList = 1102;
// Saved configurations of the configuration exchange.
inline constexpr int32_t SavedConfigurations = 1120;
// Device configuration flag: apply the preset named after the driver.
inline constexpr int32_t PresetByDriverName = 1122;
// Per-user mark of a quick set.
inline constexpr int32_t QuickSetUserMark = 1124;
// The user interface's custom media record in group 283.
inline constexpr int32_t UiCustomMedia = 0x40000017;
// The list of quick sets, stored as the pool "QuicksetPool".
inline constexpr int32_t QuickSetList = 0x4000005C;

}  // namespace AttributeId

// The group ids among the attribute ids.
namespace AttributeGroupId {

inline constexpr int32_t PrinterNode = AttributeId::PrinterNode;
inline constexpr int32_t SourceMapping = AttributeId::SourceMapping;
inline constexpr int32_t PdlTrayMap = AttributeId::PdlTrayMap;
inline constexpr int32_t BinPool = AttributeId::BinPool;
inline constexpr int32_t PjlBinMap = AttributeId::PjlBinMap;
inline constexpr int32_t PdlNode = AttributeId::PdlNode;
inline constexpr int32_t PjlNode = AttributeId::PjlNode;
inline constexpr int32_t MediaPool = AttributeId::MediaPool;
inline constexpr int32_t PaperMapping = AttributeId::PaperMapping;
inline constexpr int32_t SupportedPaperKeys = AttributeId::SupportedPaperKeys;
inline constexpr int32_t ResourceMappings = AttributeId::ResourceMappings;
inline constexpr int32_t EmulatedMarginsMediaPool = AttributeId::EmulatedMarginsMediaPool;
inline constexpr int32_t PeripheralConfiguration = AttributeId::PeripheralConfiguration;
inline constexpr int32_t SupportedOrientations = AttributeId::SupportedOrientations;
inline constexpr int32_t ResolutionPairs = AttributeId::ResolutionPairs;
inline constexpr int32_t DeviceOptions = AttributeId::DeviceOptions;
inline constexpr int32_t PeripheralSettings = AttributeId::PeripheralSettings;
inline constexpr int32_t GraphicStateGroup = AttributeId::GraphicStateGroup;
inline constexpr int32_t DocumentGroup = AttributeId::DocumentGroup;
inline constexpr int32_t Resolution = AttributeId::Resolution;
inline constexpr int32_t PageGroup = AttributeId::PageGroup;
inline constexpr int32_t UserCustomSizes = AttributeId::UserCustomSizes;
inline constexpr int32_t DeviceSettingsGroup = AttributeId::DeviceSettingsGroup;
inline constexpr int32_t VermaroTable = AttributeId::VermaroTable;
inline constexpr int32_t VermaroSettings = AttributeId::VermaroSettings;
inline constexpr int32_t NupGroup = AttributeId::NupGroup;
inline constexpr int32_t ModelRoot = AttributeId::ModelRoot;
inline constexpr int32_t SerializationGroup = AttributeId::SerializationGroup;
inline constexpr int32_t DefaultsGroup = AttributeId::DefaultsGroup;
inline constexpr int32_t PrintingGroup = AttributeId::PrintingGroup;
inline constexpr int32_t PrintingGroup2 = AttributeId::PrintingGroup2;
inline constexpr int32_t PhysicalGroup = AttributeId::PhysicalGroup;
inline constexpr int32_t StorageGroup = AttributeId::StorageGroup;
inline constexpr int32_t Group368 = AttributeId::Group368;
inline constexpr int32_t Presets = AttributeId::Presets;
inline constexpr int32_t QuickSetTemplate = AttributeId::QuickSetTemplate;
inline constexpr int32_t WatermarkList = AttributeId::WatermarkList;
inline constexpr int32_t FormToTrayDatabase = AttributeId::FormToTrayDatabase;
inline constexpr int32_t UserSourceList = AttributeId::UserSourceList;
inline constexpr int32_t ResolutionPresets = AttributeId::ResolutionPresets;
inline constexpr int32_t BookletLayouts = AttributeId::BookletLayouts;
inline constexpr int32_t OptionalMediaLists = AttributeId::OptionalMediaLists;
inline constexpr int32_t SourceOrder = AttributeId::SourceOrder;
inline constexpr int32_t NameList1132 = AttributeId::NameList1132;

// Groups used beyond the list above (see AttributeId for their use).
inline constexpr int32_t SavedQualitySettings = AttributeId::SavedQualitySettings;
inline constexpr int32_t SavedQualityGroup = AttributeId::SavedQualityGroup;
inline constexpr int32_t PageDefaultsGroup = AttributeId::PageDefaultsGroup;
inline constexpr int32_t Group367 = AttributeId::Group367;
inline constexpr int32_t CurrentWatermark = AttributeId::CurrentWatermark;
inline constexpr int32_t AddOnModules = AttributeId::AddOnModules;
inline constexpr int32_t DeviceFontLists = AttributeId::DeviceFontLists;
inline constexpr int32_t QuickSetList = AttributeId::QuickSetList;

}  // namespace AttributeGroupId

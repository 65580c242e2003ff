// The configuration importer: moves a printer's settings between the companion
// configuration module and the driver's settings tree. Import lets one mapper
// per feature that the module lists under "physical" (installed options) and
// "printing" (job options) write the tree; export does the reverse for the
// features under a path. What a printing import changes is kept as the
// administrator's configured quick set ("ZRMQuickset").
//
// An update reports what happened in the status value "ZRMLastUpdate": the
// date when its imports changed settings, "ERROR" when they changed nothing
// or the exchange could not be opened; imports that failed leave the value.
// An exchange is closed only when it was opened.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/configmodulebinding.h"

class GAttributeComposite;
class GDriverContext;
class GSettingMapper;

// The mapper of a feature's leaf name, or null (the caller deletes it).
GSettingMapper* CreateSettingMapper(const std::u16string& name, GConfigModuleBinding* binding,
                                    GDriverContext* context);

class GConfigImporter {
 public:
  static constexpr char16_t kContextName[] = u"ZRM_DRIVER";
  static constexpr uint32_t kFeatureListBytes = 2048;
  static constexpr uint32_t kNameUnits = 255;  // 254 characters and the terminator

  // Update modes.
  enum Mode : int32_t { kLocal = 0, kLocalRefresh = 1, kConnection = 2 };

  GConfigImporter(GAttributeComposite* settings, GDriverContext* context);
  virtual ~GConfigImporter();
  GConfigImporter(const GConfigImporter&) = delete;
  GConfigImporter& operator=(const GConfigImporter&) = delete;

  // 1 when the module listed the features, else 0.
  virtual int32_t ImportPhysical();
  virtual int32_t ImportPrinting();
  virtual int32_t Export(const std::u16string& path);
  // Brings the settings up to date from the module for the source printer;
  // the result of the last import, 0 when nothing was imported.
  virtual int32_t Update(const std::u16string& source, int32_t mode);
  // Exports "factory/physical" and then "factory/printing" in one exchange;
  // 1 when both were exported.
  virtual int32_t ExportAll(const std::u16string& printerName);

  virtual bool IsSourceStale();
  virtual void SetSource(const std::u16string& source);
  virtual bool IsAgentConfigured();
  virtual int32_t SaveQuickSet(GAttributeComposite* collector);

  GConfigModuleBinding& Binding() { return *binding_; }
  GAttributeComposite* Collector() const { return collector_; }
  const std::u16string& Source() const { return source_; }
  bool PhysicalChanged() const { return physicalChanged_; }
  bool PrintingChanged() const { return printingChanged_; }

 protected:
  // After the imports: nothing for a result 0, else the date or "ERROR".
  void WriteUpdateStatus(int32_t result);
  void WriteStatus(const std::u16string& status);
  void FixResolution();
  // Runs every listed feature's mapper; false when the module listed nothing.
  bool ImportFeatures(const std::u16string& path, bool* changed);

 private:
  GAttributeComposite* settings_;  // not owned
  GDriverContext* context_;        // not owned
  std::u16string source_;
  int32_t mode_ = 0;
  std::unique_ptr<GConfigModuleBinding> binding_;
  // Forms of the source: backslashes as commas; without the part up to the
  // first backslash; as given.
  std::u16string commaForm_, tailForm_, plainForm_;
  bool printingChanged_ = false;
  bool physicalChanged_ = false;
  GAttributeComposite* collector_;  // owned
};

// Photo papers of the product line: a printing import that selects one of
// them also selects photo rendering (362/1029).
bool IsPhotoPaperName(const std::string& mediaName);

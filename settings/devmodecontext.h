// What a DEVMODE needs of its printer's driver context. The driver context
// implements it; tests use a fake. The schema queries come from the compact
// codec's own interface.
//
// Every question past the names has a safe answer here ("missing", "not
// available", or one read from the device configuration), so a context that
// knows less than the full driver still yields a consistent DEVMODE.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/compactcodec.h"

class GMediaPool;

class GDevmodeContext : public GCompactSchemaSource {
 public:
  ~GDevmodeContext() override = default;
  virtual std::u16string PrinterName() const = 0;
  virtual std::u16string DriverName() const = 0;
  virtual uint32_t ApplicationFlags() const = 0;
  // Value of configuration attribute 940 in group 366 of group 359; 0 when missing.
  virtual int16_t SerialisationKind() const = 0;

  // Answers for the public-field mapping; the defaults answer "missing".
  // A 16-bit configuration value; false when the node is missing.
  virtual bool ConfigurationValue(int32_t /*id*/, int16_t* /*value*/) const { return false; }
  // The model colour mode (attribute 339).
  virtual int16_t ModelColourMode() const { return 0; }
  virtual bool MediaKeyToWindowsPaper(int16_t /*key*/, int16_t* /*code*/) const { return false; }
  virtual bool WindowsPaperToMediaKey(int16_t /*code*/, int16_t* /*key*/) const { return false; }
  virtual int16_t DefaultPaperKey() const { return 0; }
  // Windows bin code of a source value, and back (the source mapping).
  virtual bool SourceToWindowsBin(int16_t /*source*/, int16_t* /*bin*/) const { return false; }
  virtual bool WindowsBinToSource(int16_t /*bin*/, int16_t* /*source*/) const { return false; }

  // Media. The pool of the device configuration (node 189) by default; the
  // effective pool adds the job's margin emulation.
  virtual GMediaPool* MediaPool() const;
  virtual GMediaPool* EffectiveMediaPool() const { return MediaPool(); }
  // The model key for a job key (user forms may stand for model papers).
  virtual int16_t MapJobPaperKey(MPersistentComponent* /*settings*/, int16_t key) const { return key; }
  // Whether the Windows paper code can be printed; by default when it maps to a key.
  virtual bool PaperCodeAvailable(int32_t orientation, int16_t resolution, int32_t strict, int16_t code) const;
  // Whether a pair of configuration 206 has 323 = x and 324 = y.
  virtual bool ResolutionPairSupported(int16_t x, int16_t y) const;

  // Sources. By default a bin code is available when the source mapping has it.
  virtual bool SourceCodeAvailable(int16_t bin) const;
  virtual bool SourceCodeIsUser(int16_t /*bin*/) const { return false; }
  // Whether the job names its source (attribute 197 of the physical group).
  virtual bool SourceNamesInUse() const { return false; }
  // The resource mappings (194): source value of a Windows bin code and back.
  virtual bool ResourceSourceValue(int16_t /*bin*/, int16_t* /*source*/) const { return false; }
  virtual bool ResourceBinCode(int16_t /*source*/, int16_t* /*bin*/) const { return false; }
  // Names of the user sources (group 701), bin codes 50, 51, ... in order.
  virtual std::vector<std::string> UserSourceNames() const { return {}; }

  // The printer's spooler forms, in list order (form n is element n - 1).
  virtual std::vector<std::u16string> SpoolerForms() const { return {}; }
  // Whether form `index` (0-based) of the list can be printed.
  virtual bool AcceptsForm(const std::vector<std::u16string>& /*forms*/, size_t /*index*/, int32_t /*orientation*/,
                           int16_t /*x*/, int16_t /*y*/, int32_t /*strict*/) const {
    return true;
  }

  // The printer's stored default DEVMODE and data type; by default from the
  // spooler's record of the open printer.
  virtual bool PrinterDefaults(uint32_t printer, std::vector<uint8_t>* devmode, std::string* dataType) const;
};

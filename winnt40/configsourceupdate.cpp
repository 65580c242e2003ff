#include "winnt40/configsourceupdate.h"

#include "core/osfactry.h"

GConfigSourceUpdate::GConfigSourceUpdate(GAttributeComposite*, GDriverContext* context) : context_(context) {}

GConfigSourceUpdate::~GConfigSourceUpdate() = default;

int32_t GConfigSourceUpdate::Run(const std::u16string&, int32_t mode) {
  mode_ = mode;
  if (!ModuleLoaded()) {
    if (GOSFactory* factory = GetOSFactory()) factory->SetPrinterString(context_, "ZRMLastUpdate", u"ERROR");
    return 0;
  }
  return 0;
}

int32_t GConfigSourceUpdate::Export(const std::u16string&) { return 0; }

// Fills the interface library's configuration-exchange hooks with this
// layer's device-query provider, mini installer and companion-module importer.
#include <new>

#include "config/configimporter.h"
#include "config/miniinstaller.h"
#include "config/qrlprovider.h"
#include "winnt40/configexchange.h"

namespace {

// An allocation that fails gives a null pointer instead of throwing through the hook.
GLoadableModule* CreateMiniInstaller(const std::u16string& printerName, uint32_t printerHandle) {
  return new (std::nothrow) GMiniInstaller(printerName, printerHandle);
}

// Each call gets its own importer, so change flags and collected settings never carry over from an
// earlier exchange. The importer's destructor runs before the caller has the result back, and that
// is where changed print settings are saved.
int32_t Update(GAttributeComposite* settings, GDriverContext* context, const std::u16string& source, int32_t mode) {
  GConfigImporter importer(settings, context);
  return importer.Update(source, mode);
}

int32_t ExportAll(GAttributeComposite* settings, GDriverContext* context, const std::u16string& printerName) {
  GConfigImporter importer(settings, context);
  return importer.ExportAll(printerName);
}

GConfigExchangeHooks Hooks() {
  GConfigExchangeHooks hooks;
  hooks.attach = &RegisterDeviceQueryProvider;
  hooks.detach = &UnregisterDeviceQueryProvider;
  hooks.createMiniInstaller = &CreateMiniInstaller;
  hooks.update = &Update;
  hooks.exportAll = &ExportAll;
  return hooks;
}

// The initializer exists for its call: it installs the hooks during static initialization, and
// nothing here reads the constant.
const bool kInstalled = SetConfigExchangeHooks(Hooks());

}  // namespace

/*
 * Ties one driver context to one factory and passes each call on with that context, handing back
 * the factory's answer unchanged. Nothing is cached here, so defaults, result codes and failures
 * are the factory's own.
 */
#include "core/printerdatastore.h"

#include <string>

#include "core/osfactry.h"

// Keeps both pointers as given and never deletes them, so context and factory must outlive the
// store. The factory is used without a null check.
GPrinterDataStore::GPrinterDataStore(GDriverContext* context, GOSFactory* factory)
    : context_(context), factory_(factory) {}

int32_t GPrinterDataStore::SetDword(const std::string& name, uint32_t value) {
  return factory_->SetPrinterDword(context_, name, value);
}

int32_t GPrinterDataStore::SetString(const std::string& name, const std::u16string& text) {
  return factory_->SetPrinterString(context_, name, text);
}

int32_t GPrinterDataStore::SetBlob(const std::string& name, const void* data, uint32_t length) {
  return factory_->SetPrinterBlob(context_, name, data, length);
}

int32_t GPrinterDataStore::SavePool(const std::string& name, const MPersistentComponent* tree) {
  return factory_->SavePool(context_, name, tree);
}

// The number 12 becomes the name "12", so this writes the same pool as the text form called with
// "12".
int32_t GPrinterDataStore::SavePool(int32_t number, const MPersistentComponent* tree) {
  return factory_->SavePool(context_, std::to_string(number), tree);
}

uint32_t GPrinterDataStore::GetDword(const std::string& name, uint32_t defaultValue) {
  return factory_->GetPrinterDword(context_, name, defaultValue);
}

std::u16string GPrinterDataStore::GetString(const std::string& name, const std::u16string& defaultText) {
  return factory_->GetPrinterString(context_, name, defaultText);
}

int32_t GPrinterDataStore::GetBlob(const std::string& name, void* buffer, uint32_t size, uint32_t* length) {
  return factory_->GetPrinterBlob(context_, name, buffer, size, length);
}

MPersistentComponent* GPrinterDataStore::LoadPool(const std::string& name) {
  return factory_->LoadPool(context_, name, 0);
}

// Must convert the number exactly as SavePool does, or a pool saved by number would not be found
// again.
MPersistentComponent* GPrinterDataStore::LoadPool(int32_t number) {
  return factory_->LoadPool(context_, std::to_string(number), 0);
}

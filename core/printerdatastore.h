// The printer-data store of one printer context: forwards every operation to
// the OS-services factory, which knows how the running library stores printer
// data. Number forms use the decimal text of the number as the pool name.
#pragma once

#include "core/datastore.h"

class GDriverContext;
class GOSFactory;

class GPrinterDataStore : public GDataStore {
 public:
  GPrinterDataStore(GDriverContext* context, GOSFactory* factory);

  int32_t SetDword(const std::string& name, uint32_t value) override;
  int32_t SetString(const std::string& name, const std::u16string& text) override;
  int32_t SetBlob(const std::string& name, const void* data, uint32_t length) override;
  int32_t SavePool(const std::string& name, const MPersistentComponent* tree) override;
  int32_t SavePool(int32_t number, const MPersistentComponent* tree) override;
  uint32_t GetDword(const std::string& name, uint32_t defaultValue) override;
  std::u16string GetString(const std::string& name, const std::u16string& defaultText) override;
  int32_t GetBlob(const std::string& name, void* buffer, uint32_t size, uint32_t* length) override;
  MPersistentComponent* LoadPool(const std::string& name) override;
  MPersistentComponent* LoadPool(int32_t number) override;

 private:
  GDriverContext* context_;
  GOSFactory* factory_;
};

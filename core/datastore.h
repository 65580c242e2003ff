// The printer-data store interface: how settings code reads and writes the
// printer data of one printer (values, strings, blobs and whole settings
// pools) without knowing how each library stores them. Pool numbers name the
// pool by their decimal text, so group 365 is pool "365".
#pragma once

#include <cstdint>
#include <string>

class MPersistentComponent;

class GDataStore {
 public:
  virtual ~GDataStore() = default;
  virtual int32_t SetDword(const std::string& name, uint32_t value) = 0;
  virtual int32_t SetString(const std::string& name, const std::u16string& text) = 0;
  virtual int32_t SetBlob(const std::string& name, const void* data, uint32_t length) = 0;
  virtual int32_t SavePool(const std::string& name, const MPersistentComponent* tree) = 0;
  virtual int32_t SavePool(int32_t number, const MPersistentComponent* tree) = 0;
  virtual uint32_t GetDword(const std::string& name, uint32_t defaultValue) = 0;
  virtual std::u16string GetString(const std::string& name, const std::u16string& defaultText) = 0;
  // As GOSFactory::GetPrinterBlob: *length receives the bytes read or needed.
  virtual int32_t GetBlob(const std::string& name, void* buffer, uint32_t size, uint32_t* length) = 0;
  // The pool's tree, owned by the caller, or null.
  virtual MPersistentComponent* LoadPool(const std::string& name) = 0;
  virtual MPersistentComponent* LoadPool(int32_t number) = 0;
};

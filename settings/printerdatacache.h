// What a settings holder reads and decodes from its printer's stored data:
// the printer-level pools, the spooler's forms, the DEVMODE object made
// from the printer's default DEVMODE and single values the defaults read.
// Every export call loads a DEVMODE and rebuilds the job settings, and each
// rebuild read and decoded the same stored bytes again; the cache keeps them
// for the next call while nothing they came from has changed.
//
// An entry is valid under one key: the state store's change stamp (it moves
// with every change to the registry, printer data, forms or printer records,
// made here or by another process), the printer and the spooler handle the
// data is read through, the driver, the model (its root and generation) and
// the application flags. Any difference drops every entry. The holder that
// owns the cache is used by one caller at a time; a holder re-targeted to
// another printer, or deleted with the library, takes its entries with it.
// Entries are handed out as copies, which callers own and may change.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os/forms.h"

class GDevmode;
class MPersistentComponent;

class GPrinterDataCache {
 public:
  // The names are the caller's: they are compared at every use and copied
  // only when the entries are dropped.
  struct Key {
    uint64_t store = 0;
    uint64_t model = 0;
    const void* modelRoot = nullptr;
    uint32_t handle = 0;
    uint32_t appFlags = 0;
    int16_t colourMode = 0;
    std::u16string_view printer;
    std::u16string_view driver;
  };

  GPrinterDataCache();
  ~GPrinterDataCache();
  GPrinterDataCache(const GPrinterDataCache&) = delete;
  GPrinterDataCache& operator=(const GPrinterDataCache&) = delete;

  // Keeps the entries only when they were made under `key`.
  void Validate(const Key& key);
  void Clear();

  // How a pool was read: the settings group of a printer-level pool, or the
  // driver context's pool in its binary or text form.
  enum class PoolKind { kSettings, kBinary, kText };
  // A stored pool: nullopt when not kept; else a copy (null when the printer
  // has no readable pool of that name).
  std::optional<MPersistentComponent*> Pool(PoolKind kind, const std::string& name) const;
  void KeepPool(PoolKind kind, const std::string& name, const MPersistentComponent* tree);

  const std::vector<FormInfo1>* Forms() const { return forms_ ? &*forms_ : nullptr; }
  void KeepForms(std::vector<FormInfo1> forms) { forms_ = std::move(forms); }

  // A value read from the printer's data or the machine's registry, under a
  // name that says which (each read with one fallback); null when not kept.
  const std::u16string* Text(const std::string& name) const;
  void KeepText(const std::string& name, const std::u16string& value);
  std::optional<uint32_t> Number(const std::string& name) const;
  void KeepNumber(const std::string& name, uint32_t value);

  // A copy of the DEVMODE object made from the printer's default DEVMODE;
  // null when not kept.
  GDevmode* NewPrinterDevmode() const;
  void KeepPrinterDevmode(const GDevmode& devmode);

 private:
  // The key the entries were made under (its names held in the strings below).
  std::optional<Key> key_;
  std::u16string printer_;
  std::u16string driver_;
  using Tree = std::unique_ptr<MPersistentComponent, void (*)(MPersistentComponent*)>;
  std::map<std::pair<PoolKind, std::string>, Tree> pools_;
  std::optional<std::vector<FormInfo1>> forms_;
  std::map<std::string, std::u16string> texts_;
  std::map<std::string, uint32_t> numbers_;
  std::unique_ptr<GDevmode> devmode_;
};

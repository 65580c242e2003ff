// Spooler forms stand-in: the forms database that EnumForms, GetForm, AddForm,
// SetForm and DeleteForm reach through a printer handle.
//
// As on the real spooler the database belongs to the print server, so every
// printer sees the same list: the built-in forms first, each at the position
// of its Windows paper code (1..kBuiltInFormCount), then the user and printer
// forms in the order they were added. Built-in forms are constants and can be
// neither changed nor deleted; added forms live in the shared state store, so
// a form added by one process is listed by the next call of another. Names
// compare without regard to ASCII case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/spooler.h"

// Form flags.
inline constexpr uint32_t kFormUser = 0;
inline constexpr uint32_t kFormBuiltIn = 1;
inline constexpr uint32_t kFormPrinter = 2;

// A further result beyond those of spooler.h.
inline constexpr uint32_t kSpoolFileExists = 80;

// Longest form name accepted, in UTF-16 units.
inline constexpr size_t kMaxFormName = 255;

// A level-1 form record. Sizes and the imageable area are in thousandths of a
// millimetre.
struct FormInfo1 {
  uint32_t flags = kFormUser;
  std::u16string name;
  int32_t width = 0;
  int32_t height = 0;
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const FormInfo1&) const = default;
};

// The built-in forms in paper-code order (entry i has code i + 1).
const std::vector<FormInfo1>& BuiltInForms();
inline constexpr uint32_t kBuiltInFormCount = 68;

// Every form of the printer's server in list order. kSpoolOk, or
// kSpoolInvalidHandle / kSpoolWriteFault (store unreadable: list left empty).
uint32_t FormsEnum(PrinterHandle handle, std::vector<FormInfo1>* forms);
// The form of that name: kSpoolOk, kSpoolNotFound or kSpoolInvalidHandle.
uint32_t FormsGet(PrinterHandle handle, const std::u16string& name, FormInfo1* form);
// Adds a user or printer form: kSpoolOk, kSpoolFileExists (name taken),
// kSpoolInvalidParameter (bad name, flags, size or area), kSpoolInvalidHandle
// or kSpoolWriteFault.
uint32_t FormsAdd(PrinterHandle handle, const FormInfo1& form);
// Replaces size and area of the added form `name` (its name and flags stay):
// kSpoolOk, kSpoolNotFound, kSpoolAccessDenied (built-in form),
// kSpoolInvalidParameter, kSpoolInvalidHandle or kSpoolWriteFault.
uint32_t FormsSet(PrinterHandle handle, const std::u16string& name, const FormInfo1& form);
// kSpoolOk, kSpoolNotFound, kSpoolAccessDenied (built-in form),
// kSpoolInvalidHandle or kSpoolWriteFault.
uint32_t FormsDelete(PrinterHandle handle, const std::u16string& name);

// ASCII case-insensitive equality of two form names.
bool FormNamesEqual(const std::u16string& a, const std::u16string& b);

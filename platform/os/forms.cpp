// Added forms are rows of one table in the state store, in insertion order;
// the built-in list is a constant in front of them. The table is created by
// the first change, so a store that has never held a form reads as "no added
// forms" without being written to. Names are kept as UTF-16LE bytes and
// compared here, where the case folding is under our control; each change
// runs in one transaction so a name check and its insert cannot interleave
// with another process's.
#include "platform/os/forms.h"


#include "platform/os/store.h"

namespace {

// Both helpers give thousandths of a millimetre. Adding 0.5 before the truncating cast rounds to
// the nearest unit, so a product that lands just under a whole number does not lose one: In(8.5)
// is 215900 and Mm(210) is 210000. This works for positive sizes only.
constexpr int32_t Mm(double millimetres) { return static_cast<int32_t>(millimetres * 1000.0 + 0.5); }
constexpr int32_t In(double inches) { return static_cast<int32_t>(inches * 25400.0 + 0.5); }

// Narrow names and plain integers let the whole table be a compile-time constant; BuiltInForms
// widens it into full records at run time.
struct BuiltIn {
  const char* name;
  int32_t width;
  int32_t height;
};

// Position i + 1 is the Windows paper code of entry i.
constexpr BuiltIn kBuiltIns[] = {
    {"Letter", In(8.5), In(11)},
    {"Letter Small", In(8.5), In(11)},
    {"Tabloid", In(11), In(17)},
    {"Ledger", In(17), In(11)},
    {"Legal", In(8.5), In(14)},
    {"Statement", In(5.5), In(8.5)},
    {"Executive", In(7.25), In(10.5)},
    {"A3", Mm(297), Mm(420)},
    {"A4", Mm(210), Mm(297)},
    {"A4 Small", Mm(210), Mm(297)},
    {"A5", Mm(148), Mm(210)},
    {"B4 (JIS)", Mm(257), Mm(364)},
    {"B5 (JIS)", Mm(182), Mm(257)},
    {"Folio", In(8.5), In(13)},
    {"Quarto", Mm(215), Mm(275)},
    {"10x14", In(10), In(14)},
    {"11x17", In(11), In(17)},
    {"Note", In(8.5), In(11)},
    {"Envelope #9", In(3.875), In(8.875)},
    {"Envelope #10", In(4.125), In(9.5)},
    {"Envelope #11", In(4.5), In(10.375)},
    {"Envelope #12", In(4.75), In(11)},
    {"Envelope #14", In(5), In(11.5)},
    {"C size sheet", In(17), In(22)},
    {"D size sheet", In(22), In(34)},
    {"E size sheet", In(34), In(44)},
    {"Envelope DL", Mm(110), Mm(220)},
    {"Envelope C5", Mm(162), Mm(229)},
    {"Envelope C3", Mm(324), Mm(458)},
    {"Envelope C4", Mm(229), Mm(324)},
    {"Envelope C6", Mm(114), Mm(162)},
    {"Envelope C65", Mm(114), Mm(229)},
    {"Envelope B4", Mm(250), Mm(353)},
    {"Envelope B5", Mm(176), Mm(250)},
    {"Envelope B6", Mm(176), Mm(125)},
    {"Envelope", Mm(110), Mm(230)},
    {"Envelope Monarch", In(3.875), In(7.5)},
    {"6 3/4 Envelope", In(3.625), In(6.5)},
    {"US Std Fanfold", In(14.875), In(11)},
    {"German Std Fanfold", In(8.5), In(12)},
    {"German Legal Fanfold", In(8.5), In(13)},
    {"B4 (ISO)", Mm(250), Mm(353)},
    {"Japanese Postcard", Mm(100), Mm(148)},
    {"9x11", In(9), In(11)},
    {"10x11", In(10), In(11)},
    {"15x11", In(15), In(11)},
    {"Envelope Invite", Mm(220), Mm(220)},
    // Codes 48 and 49 are reserved; their places are kept so positions stay codes.
    {"Reserved48", Mm(1), Mm(1)},
    {"Reserved49", Mm(1), Mm(1)},
    {"Letter Extra", In(9.5), In(12)},
    {"Legal Extra", In(9.5), In(15)},
    {"Tabloid Extra", In(11.69), In(18)},
    {"A4 Extra", Mm(235), Mm(322)},
    {"Letter Transverse", In(8.5), In(11)},
    {"A4 Transverse", Mm(210), Mm(297)},
    {"Letter Extra Transverse", In(9.5), In(12)},
    {"Super A", Mm(227), Mm(356)},
    {"Super B", Mm(305), Mm(487)},
    {"Letter Plus", In(8.5), In(12.69)},
    {"A4 Plus", Mm(210), Mm(330)},
    {"A5 Transverse", Mm(148), Mm(210)},
    {"B5 (JIS) Transverse", Mm(182), Mm(257)},
    {"A3 Extra", Mm(322), Mm(445)},
    {"A5 Extra", Mm(174), Mm(235)},
    {"B5 (ISO) Extra", Mm(201), Mm(276)},
    {"A2", Mm(420), Mm(594)},
    {"A3 Transverse", Mm(297), Mm(420)},
    {"A3 Extra Transverse", Mm(322), Mm(445)},
};
// Paper codes are positions, so an entry inserted or removed in the middle would renumber those
// after it. This catches a changed count, but not a changed order.
static_assert(sizeof(kBuiltIns) / sizeof(kBuiltIns[0]) == kBuiltInFormCount);

// Maps each byte to one UTF-16 unit, which suits the ASCII names above but does not decode UTF-8.
// The cast through unsigned char stops a high byte from being sign-extended.
std::u16string Widen(const char* text) {
  std::u16string out;
  for (; *text != '\0'; ++text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
  return out;
}

// Only a to z change; other letters, accented ones included, match just themselves, whatever the
// locale.
char16_t Fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// Writes the low byte first on any host, so "A4" is stored as 41 00 34 00. NameFromBytes must
// mirror this order.
std::vector<uint8_t> NameBytes(const std::u16string& name) {
  std::vector<uint8_t> bytes;
  bytes.reserve(name.size() * 2);
  for (char16_t c : name) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

std::u16string NameFromBytes(const std::vector<uint8_t>& bytes) {
  std::u16string name;
  // Requiring a full pair means an odd last byte is dropped rather than read past the end.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    name.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  return name;
}

// Asks SQLite's own catalogue, so looking for the table neither creates it nor fails because it is
// absent.
bool HasTable() {
  bool found = false;
  StoreQuery("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'forms'", {}, [&](const StoreRow&) {
    found = true;
    return false;
  });
  return found;
}

// FormsAdd calls this inside its transaction. AUTOINCREMENT keeps seq from reusing the number of a
// deleted row, which is what makes ORDER BY seq the insertion order.
bool EnsureTable() {
  return HasTable() ||
         StoreExecute(
             "CREATE TABLE IF NOT EXISTS forms(seq INTEGER PRIMARY KEY AUTOINCREMENT, name BLOB NOT NULL,"
             " flags INTEGER NOT NULL, width INTEGER, height INTEGER, area_left INTEGER, area_top INTEGER,"
             " area_right INTEGER, area_bottom INTEGER)",
             {});
}

// Only the handle's validity matters. The printer name is discarded because the list does not
// depend on the printer.
bool ValidHandle(PrinterHandle handle) {
  std::string printer;
  return SpoolerHandlePrinterName(handle, &printer);
}

// The added forms with their row numbers; false when the store cannot be read.
bool ReadAdded(std::vector<FormInfo1>* forms, std::vector<int64_t>* rows) {
  // A missing table counts as an empty list, not as a failure.
  if (!HasTable()) return true;
  return StoreQuery(
      "SELECT seq, name, flags, width, height, area_left, area_top, area_right, area_bottom FROM forms ORDER BY seq",
      {}, [&](const StoreRow& row) {
        FormInfo1 form;
        // Column numbers follow the SELECT list, where seq is 0, so the two must be changed
        // together.
        form.name = NameFromBytes(row.Blob(1));
        form.flags = static_cast<uint32_t>(row.Integer(2));
        form.width = static_cast<int32_t>(row.Integer(3));
        form.height = static_cast<int32_t>(row.Integer(4));
        form.left = static_cast<int32_t>(row.Integer(5));
        form.top = static_cast<int32_t>(row.Integer(6));
        form.right = static_cast<int32_t>(row.Integer(7));
        form.bottom = static_cast<int32_t>(row.Integer(8));
        forms->push_back(form);
        // Pushed in step with the form, so rows[i] belongs to forms[i] as long as both vectors
        // start empty.
        if (rows != nullptr) rows->push_back(row.Integer(0));
        return true;
      });
}

const FormInfo1* FindBuiltIn(const std::u16string& name) {
  for (const FormInfo1& form : BuiltInForms())
    if (FormNamesEqual(form.name, name)) return &form;
  return nullptr;
}

// Accepts 1 to kMaxFormName units and rejects an embedded NUL, which a std::u16string could
// otherwise carry.
bool ValidName(const std::u16string& name) {
  if (name.empty() || name.size() > kMaxFormName) return false;
  for (char16_t c : name)
    if (c == 0) return false;
  return true;
}

// The imageable area must be non-empty and lie within the sheet; touching the edges is allowed. On
// a 210000 by 297000 sheet, an area of 5000, 5000, 205000, 292000 passes, while a right edge of
// 210001 fails.
bool ValidGeometry(const FormInfo1& form) {
  return form.width > 0 && form.height > 0 && form.left >= 0 && form.top >= 0 && form.left < form.right &&
         form.top < form.bottom && form.right <= form.width && form.bottom <= form.height;
}

}  // namespace

bool FormNamesEqual(const std::u16string& a, const std::u16string& b) {
  // Beyond being a quick answer, equal lengths keep b[i] in range in the loop.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

const std::vector<FormInfo1>& BuiltInForms() {
  // Built once, on the first call, and then kept, so pointers such as the one FindBuiltIn returns
  // stay valid. Each imageable area is the full sheet: A4, at index 8 for code 9, gets 0, 0,
  // 210000, 297000.
  static const std::vector<FormInfo1> forms = [] {
    std::vector<FormInfo1> list;
    for (const BuiltIn& b : kBuiltIns)
      list.push_back({kFormBuiltIn, Widen(b.name), b.width, b.height, 0, 0, b.width, b.height});
    return list;
  }();
  return forms;
}

uint32_t FormsEnum(PrinterHandle handle, std::vector<FormInfo1>* forms) {
  forms->clear();
  if (!ValidHandle(handle)) return kSpoolInvalidHandle;
  // Read into a local list first, so that a store failure part way through leaves the caller's
  // list empty, not half filled.
  std::vector<FormInfo1> added;
  if (!ReadAdded(&added, nullptr)) return kSpoolWriteFault;
  *forms = BuiltInForms();
  forms->insert(forms->end(), added.begin(), added.end());
  return kSpoolOk;
}

// Searches the list FormsEnum builds, so each call reads the store again and passes on its errors,
// a write fault included. The output is written only when a name matches.
uint32_t FormsGet(PrinterHandle handle, const std::u16string& name, FormInfo1* form) {
  std::vector<FormInfo1> forms;
  uint32_t result = FormsEnum(handle, &forms);
  if (result != kSpoolOk) return result;
  for (const FormInfo1& f : forms) {
    if (FormNamesEqual(f.name, name)) {
      *form = f;
      return kSpoolOk;
    }
  }
  return kSpoolNotFound;
}

uint32_t FormsAdd(PrinterHandle handle, const FormInfo1& form) {
  if (!ValidHandle(handle)) return kSpoolInvalidHandle;
  // Refusing kFormBuiltIn here keeps stored forms distinguishable from the constant ones by their
  // flags.
  if (!ValidName(form.name) || (form.flags != kFormUser && form.flags != kFormPrinter) || !ValidGeometry(form))
    return kSpoolInvalidParameter;
  // Built-in names are not in the table, so they need a check of their own; it can run before the
  // transaction because that list never changes.
  if (FindBuiltIn(form.name) != nullptr) return kSpoolFileExists;
  StoreTransaction transaction;
  if (!transaction.Ok() || !EnsureTable()) return kSpoolWriteFault;
  std::vector<FormInfo1> added;
  if (!ReadAdded(&added, nullptr)) return kSpoolWriteFault;
  // The table has no unique constraint on names, so this loop is what enforces uniqueness. It also
  // catches names that differ only in case, such as "Label" and "LABEL", whose stored bytes
  // differ.
  for (const FormInfo1& f : added)
    if (FormNamesEqual(f.name, form.name)) return kSpoolFileExists;
  std::vector<uint8_t> name = NameBytes(form.name);
  bool ok = StoreExecute(
      "INSERT INTO forms(name, flags, width, height, area_left, area_top, area_right, area_bottom)"
      " VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
      {StoreArg(name.data(), name.size()), form.flags, form.width, form.height, form.left, form.top, form.right,
       form.bottom});
  // A failed insert skips the commit, and success is reported only once the commit itself has
  // succeeded.
  return ok && transaction.Commit() ? kSpoolOk : kSpoolWriteFault;
}

// The store row of the added form of that name: kSpoolOk, kSpoolNotFound or a
// write fault when the list cannot be read.
static uint32_t FindAddedRow(const std::u16string& name, int64_t* row) {
  std::vector<FormInfo1> added;
  std::vector<int64_t> rows;
  if (!ReadAdded(&added, &rows)) return kSpoolWriteFault;
  for (size_t i = 0; i < added.size(); ++i) {
    if (FormNamesEqual(added[i].name, name)) {
      *row = rows[i];
      return kSpoolOk;
    }
  }
  return kSpoolNotFound;
}

// The order of checks decides the answer: a bad size for "A4" gives kSpoolAccessDenied, not
// kSpoolInvalidParameter. The name and flags inside the passed form are ignored.
uint32_t FormsSet(PrinterHandle handle, const std::u16string& name, const FormInfo1& form) {
  if (!ValidHandle(handle)) return kSpoolInvalidHandle;
  if (FindBuiltIn(name) != nullptr) return kSpoolAccessDenied;
  if (!ValidGeometry(form)) return kSpoolInvalidParameter;
  StoreTransaction transaction;
  if (!transaction.Ok()) return kSpoolWriteFault;
  int64_t row = 0;
  // EnsureTable is not called here: with no table the lookup finds nothing and returns
  // kSpoolNotFound, so a failed change does not create one.
  if (uint32_t found = FindAddedRow(name, &row); found != kSpoolOk) return found;
  // Addressed by seq because SQL would compare the name's bytes exactly, while the lookup ignores
  // ASCII case.
  bool ok = StoreExecute(
      "UPDATE forms SET width = ?, height = ?, area_left = ?, area_top = ?, area_right = ?, area_bottom = ?"
      " WHERE seq = ?",
      {form.width, form.height, form.left, form.top, form.right, form.bottom, row});
  return ok && transaction.Commit() ? kSpoolOk : kSpoolWriteFault;
}

// The remaining rows keep their numbers and so their order; a form deleted and added again moves
// to the end of the list.
uint32_t FormsDelete(PrinterHandle handle, const std::u16string& name) {
  if (!ValidHandle(handle)) return kSpoolInvalidHandle;
  if (FindBuiltIn(name) != nullptr) return kSpoolAccessDenied;
  StoreTransaction transaction;
  if (!transaction.Ok()) return kSpoolWriteFault;
  int64_t row = 0;
  if (uint32_t found = FindAddedRow(name, &row); found != kSpoolOk) return found;
  bool ok = StoreExecute("DELETE FROM forms WHERE seq = ?", {row});
  return ok && transaction.Commit() ? kSpoolOk : kSpoolWriteFault;
}

// The abstract identity of a printer: the driver server's printer key in the
// interface library and the kernel printer identity derive from it, and the
// server compares identities to reuse a released host object.
#pragma once

#include <string>

class GPrinterIdentity {
 public:
  virtual ~GPrinterIdentity() = default;
  // 1 when both name the same printer; the base knows nothing and answers 0.
  virtual int IsSamePrinter(const GPrinterIdentity& other) const;
  // 1 when both name the same driver.
  virtual int IsSameDriver(const GPrinterIdentity& other) const = 0;
  // The printer model file that the printer's record named when the identity
  // was made (the server then need not read the record again); null when the
  // identity does not know it.
  virtual const std::string* ModelFile() const { return nullptr; }
};

inline int GPrinterIdentity::IsSamePrinter(const GPrinterIdentity&) const { return 0; }

// The interface library's OS services: printer data through the spooler
// stand-in, chunked blobs and pools that may live directly in the registry,
// the temporary directory, local time and registry values. The library's own
// subclass adds the UI-driver creation and the context's printer handle.
//
// A chunked blob is rewritten in one store transaction, chunks first and the
// count last, so a write that fails part-way leaves the previous value whole.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>

#include "core/osfactry.h"

// A lock with the semantics of a semaphore of count 1: not re-entrant, and a
// release without a holder fails.
class GSemaphoreLock : public GLock {
 public:
  int32_t Release() override;
  int32_t Acquire() override;

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
};

// The key prefix under the current user's root that direct pool names may use.
inline constexpr const char* kDriverRegistryPrefix = "Software\\Quvantis\\QVMonolithicPrinters";

class GOSFactoryWin32 : public GOSFactory {
 public:
  GOSFactoryWin32();
  ~GOSFactoryWin32() override;

  int32_t GetLocalTimes(GLocalTime* local, GLocalTime* shifted, int32_t* bias) override;
  void SetTimeBias(int32_t minutes) override;
  std::string GetTempDirectory(GDriverContext* context) override;
  void SeedRandom() override;
  int32_t Random() override;

  int32_t SetPrinterDword(GDriverContext* context, const std::string& name, uint32_t value) override;
  int32_t SetPrinterString(GDriverContext* context, const std::string& name,
                           const std::u16string& text) override;
  int32_t SetPrinterBlob(GDriverContext* context, const std::string& name, const void* data,
                         uint32_t length) override;
  uint32_t GetPrinterDword(GDriverContext* context, const std::string& name, uint32_t defaultValue) override;
  std::u16string GetPrinterString(GDriverContext* context, const std::string& name,
                                  const std::u16string& defaultText) override;
  int32_t GetPrinterBlob(GDriverContext* context, const std::string& name, void* buffer, uint32_t size,
                         uint32_t* length) override;
  int32_t SetPrinterKeyString(GDriverContext* context, const std::string& subkey, const std::string& valueName,
                              const std::u16string& text) override;
  std::u16string GetPrinterKeyString(GDriverContext* context, const std::string& subkey,
                                     const std::string& valueName, const std::u16string& defaultText) override;
  int32_t DeletePrinterData(GDriverContext* context, const std::string& name) override;

  std::u16string ReadMachineString(const std::string& key, const std::string& name,
                                   const std::u16string& defaultText) override;
  uint32_t ReadMachineDword(const std::string& key, const std::string& name, uint32_t defaultValue) override;
  int32_t WriteMachineDwordIfMissing(const std::string& key, const std::string& name, uint32_t value) override;
  int32_t MachineKeyExists(const std::string& key) override;
  std::u16string ReadUserString(const std::string& key, const std::string& name,
                                const std::u16string& defaultText) override;
  uint32_t ReadUserDword(const std::string& key, const std::string& name, uint32_t defaultValue) override;
  int32_t UserKeyExists(const std::string& key) override;

  GLock* NewLock() override;

  // Splits a direct name "???\<root>\<key path>\<value name>". Only the current
  // user's root under kDriverRegistryPrefix is accepted; 1 on success.
  virtual int32_t OpenDirectRegistryKey(const std::string& name, uint32_t* root, std::string* key,
                                        std::string* valueName);
  // 1 when the name is longer than 2 characters and starts with "???".
  virtual int32_t IsDirectRegistryName(const std::string& name);
  // The printer handle that the context holds, or 0 (the library's subclass).
  virtual uint32_t GetPrinterHandle(GDriverContext* context);

  // An existing absolute directory that is not a link and, when others may
  // write to it, has the sticky bit.
  static bool IsUsableTempDirectory(const std::string& path);

 private:
  class PrinterAccess;
  bool ReadBlobCount(GDriverContext* context, const std::string& name, uint32_t* count);

  // Set by whichever printer loads a DEVMODE, read by every job's PJL writer.
  std::atomic<int32_t> timeBias_{0};
  std::mutex randomMutex_;
  std::minstd_rand random_;
};

// UTF-16 to UTF-8 and back for the layers above (platform/base/utf.h:
// what is not well formed becomes U+FFFD).
std::string Utf16ToUtf8(const std::u16string& text);
std::u16string Utf8ToUtf16(const std::string& text);

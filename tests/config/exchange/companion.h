// The test's hold on the fixture companion module: keeps it loaded (so the
// importer's binding sees the same instance and its features) and fills and
// reads it through the fixture's own exports.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/os/module.h"

namespace configtest {

class Companion {
 public:
  Companion() : module_(OpenModule(GModuleArea::kDriver, "zetrcfg32")) {
    if (module_ == nullptr) return;
    Resolve(reset_, "ZetrFixtureReset");
    Resolve(set_, "ZetrFixtureSet");
    Resolve(setLock_, "ZetrFixtureSetLock");
    Resolve(refuse_, "ZetrFixtureRefuse");
    Resolve(startResult_, "ZetrFixtureSetStartResult");
    Resolve(exported_, "ZetrFixtureExported");
    Resolve(calls_, "ZetrFixtureCalls");
    Resolve(lastMode_, "ZetrFixtureLastMode");
    reset_();
  }
  ~Companion() {
    if (module_ != nullptr) CloseModule(module_);
  }
  Companion(const Companion&) = delete;
  Companion& operator=(const Companion&) = delete;

  bool Loaded() const { return module_ != nullptr && reset_ != nullptr; }
  void Set(const std::string& path, const std::string& value) { set_(path.c_str(), value.c_str()); }
  void SetLock(const std::string& path, const std::string& lock) { setLock_(path.c_str(), lock.c_str()); }
  void Refuse(const std::string& path) { refuse_(path.c_str()); }
  void SetStartResult(int result) { startResult_(result); }
  // The token last exported to the path, or "(none)".
  std::string Exported(const std::string& path) const {
    char text[256];
    return exported_(path.c_str(), text, sizeof text) != 0 ? std::string(text) : std::string("(none)");
  }
  int Calls(const std::string& name) const { return calls_(name.c_str()); }
  int LastMode(std::string* source) const {
    char text[256];
    const int mode = lastMode_(text, sizeof text);
    if (source != nullptr) *source = text;
    return mode;
  }

 private:
  template <class F>
  void Resolve(F& f, const char* name) {
    f = reinterpret_cast<F>(FindModuleExport(module_, name));
  }

  void* module_;
  void (*reset_)() = nullptr;
  void (*set_)(const char*, const char*) = nullptr;
  void (*setLock_)(const char*, const char*) = nullptr;
  void (*refuse_)(const char*) = nullptr;
  void (*startResult_)(int) = nullptr;
  int (*exported_)(const char*, char*, int) = nullptr;
  int (*calls_)(const char*) = nullptr;
  int (*lastMode_)(char*, int) = nullptr;
};

}  // namespace configtest

#include "fonts/fontlock.h"

#include <mutex>

namespace {

// Used only when there is no factory to make locks.
class GPlainLock : public GLock {
 public:
  int32_t Release() override {
    mutex_.unlock();
    return 0;
  }
  int32_t Acquire() override {
    mutex_.lock();
    return 0;
  }

 private:
  std::mutex mutex_;
};

}  // namespace

GLock* NewFontLock() {
  GLock* lock = nullptr;
  if (GOSFactory* factory = GetOSFactory()) factory->CreateLockOnce(&lock);
  if (lock == nullptr) lock = new GPlainLock;
  return lock;
}

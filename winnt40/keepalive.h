// Keeps the interface library loaded while it is busy.
//
// The library holds one extra reference on its own module while a call was
// made in the last interval or a device context made through it exists. A
// background thread gives that reference back once a whole interval passed
// without a call and without a hold, or at once when the thread that started
// it has ended. A thread cannot unload the code it runs on Linux, so it hands
// the reference to the host (GKeepAliveHost::ReleaseReference), which unloads
// the library from its own thread when that was the last reference. The
// thread is still returning through library code then; the library's unload
// hook joins it before the loader unmaps the code (ReleaseLibraryKeepAlive).
// The watched thread's end is seen from outside it, so nothing of the library
// runs when a caller's thread ends (it may be the end that unloads it).
//
// Every field but the path is read and written under one lock; the thread
// never waits for the watched thread while it holds that lock, so Touch and
// Hold are never blocked for a whole interval.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// What the keep-alive object needs of the system; the default one uses the
// dynamic loader and threads, tests give a virtual clock.
class GKeepAliveHost {
 public:
  enum class WaitResult { kTimeout, kEnded };
  struct Watch;  // the state of one watched thread

  GKeepAliveHost() = default;
  // Joins the thread it started (see JoinThread).
  virtual ~GKeepAliveHost();
  GKeepAliveHost(const GKeepAliveHost&) = delete;
  GKeepAliveHost& operator=(const GKeepAliveHost&) = delete;
  // The file of the module that holds `address`; empty when unknown.
  virtual std::string ModulePath(const void* address);
  // One more reference on the module file; null on failure.
  virtual void* AddReference(const std::string& path);
  virtual void ReleaseReference(void* module);
  // The calling thread, to be told when it ends.
  virtual std::shared_ptr<Watch> WatchCallingThread();
  // Waits up to `milliseconds` for the watched thread to end (or just sleeps
  // without one).
  virtual WaitResult Wait(const std::shared_ptr<Watch>& watch, uint32_t milliseconds);
  // Runs `body` on a new thread, after joining the one it started before
  // (which has ended its work); false when none could be made.
  virtual bool StartThread(void (*body)(void*), void* argument);
  // Waits for the thread it started to return. Called only once that thread
  // has given its reference back; a thread cannot join itself, so one that
  // asks is left to end on its own.
  virtual void JoinThread();

 private:
  std::thread thread_;
};

class GModuleKeepAlive {
 public:
  static constexpr uint32_t kDefaultInterval = 500;

  explicit GModuleKeepAlive(uint32_t interval = kDefaultInterval, GKeepAliveHost* host = nullptr);
  ~GModuleKeepAlive();
  GModuleKeepAlive(const GModuleKeepAlive&) = delete;
  GModuleKeepAlive& operator=(const GModuleKeepAlive&) = delete;

  // Records the module's path and launches the thread; 0 when a thread runs
  // already or the path cannot be had.
  int32_t Start(const void* moduleAddress);
  int32_t Touch();
  // Sets the hold; a non-zero hold with no thread running launches one that
  // watches the caller.
  int32_t Hold(int32_t flag);
  // The thread body; tests run it on their own thread with a virtual clock.
  static void ThreadProc(void* object);

  bool Running() const;
  int32_t HoldFlag() const;
  uint32_t Interval() const { return interval_; }

 private:
  int32_t Launch();  // with the lock held
  void Exit(std::unique_lock<std::mutex>& lock);

  GKeepAliveHost* host_;
  std::unique_ptr<GKeepAliveHost> ownHost_;
  std::string path_;
  void* module_ = nullptr;
  mutable std::mutex lock_;
  int32_t activity_ = 0;
  int32_t hold_ = 0;
  std::shared_ptr<GKeepAliveHost::Watch> watched_;
  uint32_t interval_;
};

// The library's own keep-alive object.
GModuleKeepAlive& LibraryKeepAlive();
// Deletes it, once its thread has returned, when that thread has given its
// reference back (the library is being unloaded); while a thread still holds
// the reference (the process is ending) it stays.
void ReleaseLibraryKeepAlive();
// The host's unloader: gets the library's extra reference when the
// keep-alive thread ends, and must unload it from another thread (a thread
// cannot unmap the code it returns into). Without one the reference is kept.
void SetKeepAliveUnloader(void (*unloader)(void* module));

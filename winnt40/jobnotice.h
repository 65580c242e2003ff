// The held-job notice: a timed notification with the job's name, shown on a
// thread of its own from document start to document end.
//
// The notice thread reads the notice it shows, never the UI driver, so the
// end of the document waits for it at most its time value: a notice nobody
// clicks is told to close and left behind, and printing goes on. Its thread
// runs library code, so it is always joined, never detached: by Finish, or
// for a notice left behind by a later notice's start once it has closed, and
// at the latest by the library's unload (JoinLeftBehindNotices). Headless
// hosts have no presenter and show nothing; the dialog layer sets one.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct GJobNoticeInfo {
  int32_t templateId = 11540;
  int32_t seconds = 10;  // the time value
  std::u16string printerName, portName, userName, jobName, location, helpPath, resourceModule;
};

// Shows the notice until it closes or `cancel` is set; answers 1 when its
// "show again" check box stayed set, 0 when the user cleared it.
using JobNoticePresenter = int32_t (*)(const GJobNoticeInfo& info, const std::atomic<bool>& cancel);
void SetJobNoticePresenter(JobNoticePresenter presenter);
// Waits for the notices left behind to close (the library is being unloaded).
void JoinLeftBehindNotices();

struct GJobNotice : std::enable_shared_from_this<GJobNotice> {
  GJobNoticeInfo info;
  std::atomic<bool> cancel{false};
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  int32_t checked = 1;
  std::thread thread;

  // Waits for the thread when nobody did (it never runs on that thread).
  ~GJobNotice();
  // Starts the thread; null when none could be started.
  static std::shared_ptr<GJobNotice> Start(GJobNoticeInfo info);
  // Waits at most the time value (from now) for the notice to close; the
  // check box's state when it closed, or -1 when it was left behind.
  int32_t Finish();
  // Tells the notice to close and leaves it behind without waiting (its
  // document went without an end).
  void Abandon();
};

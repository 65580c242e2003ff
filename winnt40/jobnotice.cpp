#include "winnt40/jobnotice.h"

#include <memory>
#include <new>
#include <vector>

namespace {
std::atomic<JobNoticePresenter> gPresenter{nullptr};

// Notices left behind, told to close: their threads run library code, so the
// library joins them before it goes (JoinLeftBehindNotices).
std::mutex gLeftBehindLock;
std::vector<std::thread>* gLeftBehind = nullptr;
}  // namespace

void JoinLeftBehindNotices() {
  std::vector<std::thread>* threads = nullptr;
  {
    std::lock_guard<std::mutex> hold(gLeftBehindLock);
    std::swap(threads, gLeftBehind);
  }
  if (threads == nullptr) return;
  for (std::thread& thread : *threads)
    if (thread.joinable()) thread.join();
  delete threads;
}

void SetJobNoticePresenter(JobNoticePresenter presenter) { gPresenter.store(presenter); }

GJobNotice::~GJobNotice() {
  // Only a notice left behind reaches here with its thread, from that thread.
  if (thread.joinable()) thread.detach();
}

std::shared_ptr<GJobNotice> GJobNotice::Start(GJobNoticeInfo info) {
  auto notice = std::make_shared<GJobNotice>();
  notice->info = std::move(info);
  const JobNoticePresenter presenter = gPresenter.load();
  try {
    notice->thread = std::thread([notice, presenter] {
      const int32_t checked = presenter != nullptr ? presenter(notice->info, notice->cancel) : 1;
      std::lock_guard<std::mutex> hold(notice->lock);
      notice->checked = checked;
      notice->done = true;
      notice->finished.notify_all();
    });
  } catch (...) {
    return nullptr;
  }
  return notice;
}

int32_t GJobNotice::Finish() {
  std::unique_lock<std::mutex> hold(lock);
  const bool closed =
      finished.wait_for(hold, std::chrono::seconds(info.seconds > 0 ? info.seconds : 0), [this] { return done; });
  hold.unlock();
  if (!closed) {
    cancel.store(true);
    // The thread keeps its own reference and ends when the notice closes.
    std::lock_guard<std::mutex> keep(gLeftBehindLock);
    try {
      if (gLeftBehind == nullptr) gLeftBehind = new std::vector<std::thread>;
      gLeftBehind->push_back(std::move(thread));
    } catch (const std::bad_alloc&) {
      thread.detach();
    }
    return -1;
  }
  thread.join();
  return checked;
}

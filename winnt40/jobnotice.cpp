#include "winnt40/jobnotice.h"

#include <memory>

namespace {
std::atomic<JobNoticePresenter> gPresenter{nullptr};
}  // namespace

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
    thread.detach();
    return -1;
  }
  thread.join();
  return checked;
}

#include "winnt40/jobnotice.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <vector>

namespace {
std::atomic<JobNoticePresenter> gPresenter{nullptr};

// Notices left behind, told to close. The list keeps each notice until its
// thread is joined, so a notice is never destroyed on its own thread.
std::mutex gLeftBehindLock;
std::vector<std::shared_ptr<GJobNotice>>* gLeftBehind = nullptr;

bool Closed(GJobNotice& notice) {
  std::lock_guard<std::mutex> hold(notice.lock);
  return notice.done;
}

// Joins the notices left behind that have closed since.
void JoinClosedNotices() {
  std::vector<std::shared_ptr<GJobNotice>> closed;
  {
    std::lock_guard<std::mutex> hold(gLeftBehindLock);
    if (gLeftBehind == nullptr) return;
    auto open = std::stable_partition(gLeftBehind->begin(), gLeftBehind->end(),
                                      [](const std::shared_ptr<GJobNotice>& notice) { return !Closed(*notice); });
    std::move(open, gLeftBehind->end(), std::back_inserter(closed));
    gLeftBehind->erase(open, gLeftBehind->end());
  }
  for (auto& notice : closed) notice->thread.join();
}

}  // namespace

void JoinLeftBehindNotices() {
  std::vector<std::shared_ptr<GJobNotice>>* notices = nullptr;
  {
    std::lock_guard<std::mutex> hold(gLeftBehindLock);
    std::swap(notices, gLeftBehind);
  }
  if (notices == nullptr) return;
  for (auto& notice : *notices) {
    notice->cancel.store(true);
    if (notice->thread.joinable()) notice->thread.join();
  }
  delete notices;
}

void SetJobNoticePresenter(JobNoticePresenter presenter) { gPresenter.store(presenter); }

GJobNotice::~GJobNotice() {
  if (thread.joinable()) thread.join();
}

std::shared_ptr<GJobNotice> GJobNotice::Start(GJobNoticeInfo info) {
  JoinClosedNotices();
  try {
    auto notice = std::make_shared<GJobNotice>();
    notice->info = std::move(info);
    const JobNoticePresenter presenter = gPresenter.load();
    // The thread holds no reference: whoever holds the last one joins it
    // first (Finish, the left-behind list, or the destructor).
    GJobNotice* self = notice.get();
    notice->thread = std::thread([self, presenter] {
      const int32_t checked = presenter != nullptr ? presenter(self->info, self->cancel) : 1;
      std::lock_guard<std::mutex> hold(self->lock);
      self->checked = checked;
      self->done = true;
      self->finished.notify_all();
    });
    return notice;
  } catch (...) {
    return nullptr;
  }
}

int32_t GJobNotice::Finish() {
  std::unique_lock<std::mutex> hold(lock);
  const bool closed =
      finished.wait_for(hold, std::chrono::seconds(info.seconds > 0 ? info.seconds : 0), [this] { return done; });
  hold.unlock();
  if (!closed) {
    Abandon();
    return -1;
  }
  thread.join();
  return checked;
}

void GJobNotice::Abandon() {
  cancel.store(true);
  if (!thread.joinable()) return;
  std::shared_ptr<GJobNotice> self = weak_from_this().lock();
  if (!self) return;  // not shared: its owner's release waits for the thread
  std::lock_guard<std::mutex> keep(gLeftBehindLock);
  try {
    if (gLeftBehind == nullptr) gLeftBehind = new std::vector<std::shared_ptr<GJobNotice>>;
    if (std::find(gLeftBehind->begin(), gLeftBehind->end(), self) == gLeftBehind->end())
      gLeftBehind->push_back(std::move(self));
  } catch (const std::bad_alloc&) {
    // Kept by its owner, whose release then waits for the thread.
  }
}

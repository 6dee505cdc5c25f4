#include "WaveDecoding.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform::audio {
namespace {

// About 20 ms of decoding and converting on a slow machine: a word of a number callout, a
// chime or an alert is decoded at once, so it starts in the same turn of the event loop as
// before; a long ambient loop or an odd file goes to the worker.
constexpr int64_t kInlineSamples = int64_t{1} << 20;

TDecodeSeam& seam() {
  static TDecodeSeam current;
  return current;
}

// The decodings that have ended, on their way to the main thread.
class TFinished {
 public:
  void Add(std::function<void()> deliver) {
    const std::lock_guard lock(lock_);
    deliveries_.push_back(std::move(deliver));
  }
  // Main thread.
  void DeliverAll() {
    std::vector<std::function<void()>> deliveries;
    {
      const std::lock_guard lock(lock_);
      deliveries.swap(deliveries_);
    }
    for (const auto& deliver : deliveries) deliver();
  }

 private:
  std::mutex lock_;
  std::vector<std::function<void()>> deliveries_;
};

TFinished& finished() {
  static TFinished list;
  return list;
}

}  // namespace

bool DecodeInline(const TSoundFile& file, TSoundFormat format) {
  if (QCoreApplication::instance() == nullptr) return true;
  const std::optional<int64_t> frames = file.Frames();
  if (!frames) return false;
  const int64_t fileSamples = *frames * file.Format().channels;
  const int64_t keptSamples = FrameAtRate(*frames, file.Format().rate, format.rate) * format.channels;
  return fileSamples <= kInlineSamples && keptSamples <= kInlineSamples;
}

struct TWaveDecoding::TJob : std::enable_shared_from_this<TJob> {
  std::unique_ptr<TSoundFile> file;
  TSoundFormat format;
  bool looped = false;
  bool urgent = false;
  TDone done;  // main thread
  std::function<void(const std::string& path)> asked;
  std::atomic<bool> cancelled{false};
  // Held by the worker while it posts its result, and by whoever cancels: once cancelled,
  // nothing is posted, so no result outlives its player or the application.
  std::mutex posting;
  std::shared_ptr<const TSampleBuffer> decoded;
  int64_t fileFrames = 0;
  std::exception_ptr error;

  // The worker's side. between: called after each block (and before the first), where the
  // decoding may pause for another.
  void Run(const std::function<void()>& between) {
    try {
      decoded = DecodeSoundFile(*file, format, looped, [&] {
        if (between) between();
        if (asked) asked(file->Path());
        return cancelled.load(std::memory_order_relaxed);
      });
      fileFrames = file->Frames().value_or(0);
    } catch (...) {
      error = std::current_exception();
    }
    file.reset();
    const std::lock_guard lock(posting);
    if (cancelled.load(std::memory_order_relaxed)) {
      decoded.reset();
      return;
    }
    finished().Add([job = shared_from_this()] { job->Deliver(); });
    // What is posted carries nothing: the job goes through the list, whose lock the sanitizer
    // sees, not through Qt's queue, whose lock it does not.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { finished().DeliverAll(); }, Qt::QueuedConnection);
  }

  void Deliver() {
    std::shared_ptr<const TSampleBuffer> result = std::move(decoded);
    if (!cancelled.load(std::memory_order_relaxed)) done(std::move(result), fileFrames, error);
  }

  void Cancel() {
    const std::lock_guard lock(posting);
    cancelled.store(true, std::memory_order_relaxed);
  }
};

namespace {

using TJobPtr = std::shared_ptr<TWaveDecoding::TJob>;

// The worker and the decodings that wait for it. A decoding that waits is dropped as soon as it
// is cancelled, so that the queue holds at most one decoding for each player. The urgent ones
// wait ahead of the others, each kind in the order it came.
class TDecoder {
 public:
  // The list of finished decodings is made first, so that it outlives the worker, which may
  // post to it until it is joined.
  TDecoder() { finished(); }
  // At the process's exit: what waits is dropped, what runs is cancelled and ends at its next
  // block.
  ~TDecoder() {
    {
      const std::lock_guard lock(lock_);
      stopping_ = true;
      waiting_.clear();
      for (const TJobPtr& job : running_) job->Cancel();
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  // Throws std::system_error when the worker cannot be started.
  void Queue(TJobPtr job) {
    {
      const std::lock_guard lock(lock_);
      if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
      const auto place = job->urgent ? std::find_if(waiting_.begin(), waiting_.end(),
                                                    [](const TJobPtr& waiting) { return !waiting->urgent; })
                                     : waiting_.end();
      waiting_.insert(place, std::move(job));
    }
    wake_.notify_one();
  }

  void Drop(const TWaveDecoding::TJob& job) {
    const std::lock_guard lock(lock_);
    std::erase_if(waiting_, [&](const TJobPtr& waiting) { return waiting.get() == &job; });
  }

 private:
  void work() {
    std::unique_lock lock(lock_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      runFirst(lock);
    }
  }

  // Runs the decoding that waits first, with lock_ released meanwhile. One that is not urgent
  // lets the urgent ones that came meanwhile run between its blocks.
  void runFirst(std::unique_lock<std::mutex>& lock) {
    TJobPtr job = std::move(waiting_.front());
    waiting_.pop_front();
    running_.push_back(job);
    lock.unlock();
    job->Run(job->urgent ? std::function<void()>() : [this] { runUrgent(); });
    lock.lock();
    std::erase(running_, job);
  }

  void runUrgent() {
    std::unique_lock lock(lock_);
    while (!stopping_ && !waiting_.empty() && waiting_.front()->urgent) runFirst(lock);
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<TJobPtr> waiting_;
  // The decoding that runs, after the one it paused, if any.
  std::vector<TJobPtr> running_;
  bool stopping_ = false;
  std::thread thread_;
};

TDecoder& decoder() {
  static TDecoder worker;
  return worker;
}

}  // namespace

TWaveDecoding::TWaveDecoding(std::unique_ptr<TSoundFile> file, TSoundFormat format, bool looped, bool urgent,
                             TDone done)
    : job_(std::make_shared<TJob>()) {
  const std::string path = file->Path();
  job_->file = std::move(file);
  job_->format = format;
  job_->looped = looped;
  job_->urgent = urgent;
  job_->done = std::move(done);
  job_->asked = seam().asked;
  if (seam().run) {
    seam().run([job = job_] { job->Run({}); });
    return;
  }
  NamingFile(path, [&] { decoder().Queue(job_); });
}

TWaveDecoding::~TWaveDecoding() {
  job_->Cancel();
  decoder().Drop(*job_);
}

void SetDecodeSeamForTest(TDecodeSeam seam) { audio::seam() = std::move(seam); }

}  // namespace platform::audio

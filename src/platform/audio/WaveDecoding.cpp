#include "WaveDecoding.h"

#include <QCoreApplication>
#include <atomic>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace platform::audio {
namespace {

// About 20 ms of decoding and converting on a slow machine: a word of a number callout, a
// chime or an alert is decoded at once, so it starts in the same turn of the event loop as
// before; a long ambient loop or an odd file goes to a worker.
constexpr int64_t kInlineSamples = int64_t{1} << 20;

TDecodeSeam& seam() {
  static TDecodeSeam current;
  return current;
}

}  // namespace

bool DecodeInline(const TSoundFile& file, TSoundFormat format) {
  if (QCoreApplication::instance() == nullptr) return true;
  const int64_t fileSamples = file.Frames() * file.Format().channels;
  const int64_t keptSamples = FrameAtRate(file.Frames(), file.Format().rate, format.rate) * format.channels;
  return fileSamples <= kInlineSamples && keptSamples <= kInlineSamples;
}

// The decodings that have ended, on their way to the main thread.
class TFinished {
 public:
  void Add(std::function<void()> deliver) {
    const std::lock_guard lock(lock_);
    deliveries_.push_back(std::move(deliver));
  }
  // Main thread.
  void DeliverAll();

 private:
  std::mutex lock_;
  std::vector<std::function<void()>> deliveries_;
};

TFinished& finished() {
  static TFinished list;
  return list;
}

struct TWaveDecoding::TJob : std::enable_shared_from_this<TJob> {
  std::unique_ptr<TSoundFile> file;
  TSoundFormat format;
  bool looped = false;
  TDone done;  // main thread
  std::function<void()> afterBlock;
  std::atomic<bool> cancelled{false};
  // Held by the worker while it posts its result, and by the main thread as it cancels: once
  // cancelled, nothing is posted, so no result outlives its player or the application.
  std::mutex posting;
  std::shared_ptr<const TSampleBuffer> decoded;
  std::string error;

  // The worker's side.
  void Run() {
    try {
      decoded = DecodeSoundFile(*file, format, looped, [this] {
        if (afterBlock) afterBlock();
        return cancelled.load(std::memory_order_relaxed);
      });
    } catch (const std::exception& e) {
      error = e.what();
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
    if (!cancelled.load(std::memory_order_relaxed)) done(std::move(result), error);
  }

  void Cancel() {
    const std::lock_guard lock(posting);
    cancelled.store(true, std::memory_order_relaxed);
  }
};

void TFinished::DeliverAll() {
  std::vector<std::function<void()>> deliveries;
  {
    const std::lock_guard lock(lock_);
    deliveries.swap(deliveries_);
  }
  for (const auto& deliver : deliveries) deliver();
}

TWaveDecoding::TWaveDecoding(std::unique_ptr<TSoundFile> file, TSoundFormat format, bool looped, TDone done)
    : job_(std::make_shared<TJob>()) {
  const std::string path = file->Path();
  job_->file = std::move(file);
  job_->format = format;
  job_->looped = looped;
  job_->done = std::move(done);
  job_->afterBlock = seam().afterBlock;
  auto decode = [job = job_] { job->Run(); };
  if (seam().run) {
    seam().run(std::move(decode));
    return;
  }
  try {
    std::thread(std::move(decode)).detach();
  } catch (const std::system_error& e) {
    throw SoundFileError(path, std::string("cannot start decoding it: ") + e.what());
  }
}

TWaveDecoding::~TWaveDecoding() { job_->Cancel(); }

void SetDecodeSeamForTest(TDecodeSeam seam) { audio::seam() = std::move(seam); }

}  // namespace platform::audio

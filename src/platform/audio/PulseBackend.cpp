#include "PulseBackend.h"

#include <pulse/pulseaudio.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioOut.h"
#include "platform/SignalClose.h"

namespace platform::audio {
namespace {

// Any thread: a test's stand-in for a server that reports no latency for its devices.
std::atomic<bool> sinkLatencyUnreported{false};

// The main thread's hold on the loop; the loop's thread holds it while it runs callbacks.
class TLoopLock {
 public:
  explicit TLoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~TLoopLock() { pa_threaded_mainloop_unlock(loop_); }
  TLoopLock(const TLoopLock&) = delete;
  TLoopLock& operator=(const TLoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

void signalLoop(pa_threaded_mainloop* loop) noexcept { pa_threaded_mainloop_signal(loop, 0); }

// A timer of the loop, in microseconds from now.
pa_time_event* timerIn(pa_mainloop_api* api, pa_usec_t usec, pa_time_event_cb_t callback, void* userdata) {
  timeval when{};
  return api->time_new(api, pa_timeval_add(pa_gettimeofday(&when), usec), callback, userdata);
}

void restartIn(pa_mainloop_api* api, pa_time_event* event, pa_usec_t usec) {
  timeval when{};
  api->time_restart(event, pa_timeval_add(pa_gettimeofday(&when), usec));
}

// The main thread's waits on the server. A server that is stopped, or a socket that accepts and
// never answers, must not hold the module: a wait gives up after kPatience, or at once when a
// close signal has come, and one that gave up leaves the server unanswering, so that no wait
// follows until the server has answered again. Such a server costs the main thread that much
// once, and its outputs play on their silent clocks meanwhile.
class TServerWaits {
 public:
  explicit TServerWaits(pa_threaded_mainloop* loop) : loop_(loop) {}

  // Main thread, holding the loop's lock once: waits (the lock released meanwhile) until
  // done(); false when it gave up.
  template <typename Done>
  bool Wait(Done done) {
    if (done() || unanswered_) return done();
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    pa_time_event* look = timerIn(api, kLook, &TServerWaits::onLook, loop_);
    while (!done() && !unanswered_) {
      if (std::chrono::steady_clock::now() >= deadline || CloseSignalled())
        unanswered_ = true;
      else
        pa_threaded_mainloop_wait(loop_);
    }
    api->time_free(look);
    return done();
  }
  // Holding the loop's lock.
  bool Unanswered() const { return unanswered_; }
  void Answered() { unanswered_ = false; }

 private:
  static constexpr auto kPatience = std::chrono::milliseconds(750);
  // How often a waiting main thread looks at its deadline and for a close signal.
  static constexpr pa_usec_t kLook = 50 * PA_USEC_PER_MSEC;

  static void onLook(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* loop) noexcept {
    restartIn(api, event, kLook);
    signalLoop(static_cast<pa_threaded_mainloop*>(loop));
  }

  pa_threaded_mainloop* const loop_;
  bool unanswered_ = false;  // under the loop's lock
};

// Why an opening failed: a server that is connected but did not answer in time (stopped, hung)
// is told apart from no connection at all (the server gone, restarting, or never there).
constexpr const char* kNoAnswer = "the sound server does not answer";

// Nothing waits for these: the server carries them out in its own time.
void dropOperation(pa_operation* operation) {
  if (operation != nullptr) pa_operation_unref(operation);
}

std::runtime_error serverError(pa_context* context, const std::string& what) {
  return std::runtime_error(what + ": " + pa_strerror(pa_context_errno(context)));
}

// Where refused (no right to real-time scheduling), the loop runs on at normal priority.
void raisePriority(pa_mainloop_api*, void*) noexcept {
  sched_param param{};
  param.sched_priority = 10;
  sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param);
}

// The server's sinks, as the loop's thread lists them: in storage of their own, since the loop
// must not allocate while it holds the lock that the streams' refills need. A sink whose names
// do not fit is not listed.
struct TSinkNames {
  char description[256];  // what users see and choose
  char name[256];         // what the server opens
};

struct TSinkList {
  std::array<TSinkNames, 64> sinks;
  size_t count = 0;

  // Loop thread.
  void Add(const char* description, const char* name) noexcept {
    if (count == sinks.size()) return;
    TSinkNames& sink = sinks[count];
    if (!copyName(sink.description, description) || !copyName(sink.name, name)) return;
    ++count;
  }

 private:
  template <size_t N>
  static bool copyName(char (&to)[N], const char* from) noexcept {
    const size_t length = std::strlen(from);
    if (length >= N) return false;
    std::memcpy(to, from, length + 1);
    return true;
  }
};

// A stream holds a reference of the context that carries it, so that a reconnection meanwhile
// (which drops the backend's own) leaves it a context to fail in rather than freed memory.
class TPulseStream : public TAudioDevice {
 public:
  // Holding the loop's lock once (the waits for the server release it).
  TPulseStream(pa_threaded_mainloop* loop, TServerWaits& waits, pa_context* context, const std::string& owner,
               const std::string& sink, TDeviceFormat wanted, int bufferFrames, TRenderTarget& target)
      : loop_(loop),
        waits_(waits),
        api_(pa_threaded_mainloop_get_api(loop)),
        context_(pa_context_ref(context)),
        target_(target),
        frameBytes_(sizeof(float) * static_cast<size_t>(wanted.channels)),
        askedBytes_(static_cast<size_t>(bufferFrames) * frameBytes_),
        deviceFormat_(wanted) {
    try {
      connect(owner, sink);
    } catch (...) {
      release();
      throw;
    }
  }
  ~TPulseStream() override {
    TLoopLock lock(loop_);
    release();
  }
  TPulseStream(const TPulseStream&) = delete;
  TPulseStream& operator=(const TPulseStream&) = delete;

  TDeviceFormat DeviceFormat() const override { return deviceFormat_; }
  // The stream asks for samples once it is active.
  void Start() override {}
  bool Lost() const override { return lost_.load(std::memory_order_relaxed); }
  int QueuedFrames() const override { return queuedFrames_.load(std::memory_order_relaxed); }
  // From the server's latest timing report; each call asks for the next one.
  TDeviceProgress Progress() override {
    TLoopLock lock(loop_);
    if (progressQuery_ != nullptr && pa_operation_get_state(progressQuery_) != PA_OPERATION_RUNNING) {
      pa_operation_unref(progressQuery_);
      progressQuery_ = nullptr;
    }
    // A corked stream plays nothing to account for.
    if (progressQuery_ == nullptr && active_)
      progressQuery_ = pa_stream_update_timing_info(stream_, &TPulseStream::onProgressTimed, this);
    return {taken_, draining_, latencyMs_};
  }
  void SetRendering(bool rendering) override {
    TLoopLock lock(loop_);
    rendering_ = rendering;
    if (rendering) target_.SetQueuedFrames(QueuedFrames());
  }

  // A corked stream costs neither the server nor this process anything; what it held is
  // silence by now and is dropped, so that the next sound is the first thing it plays. The
  // loop's thread uncorks it (onWake).
  void SetActive(bool active) override {
    TLoopLock lock(loop_);
    if (active == active_) return;
    active_ = active;
    if (active) {
      api_->defer_enable(wake_, 1);
      return;
    }
    resuming_ = false;
    dropOperation(pa_stream_cork(stream_, 1, nullptr, nullptr));
    dropOperation(pa_stream_flush(stream_, nullptr, nullptr));
  }

 private:
  void connect(const std::string& owner, const std::string& sink) {
    const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(deviceFormat_.rate),
                              static_cast<uint8_t>(deviceFormat_.channels)};
    stream_ = pa_stream_new(context_, ("Sound: " + owner).c_str(), &sampleFormat, nullptr);
    if (stream_ == nullptr) throw serverError(context_, "cannot create a stream");
    pa_stream_set_state_callback(stream_, &TPulseStream::onState, this);
    pa_stream_set_write_callback(stream_, &TPulseStream::onWrite, this);
    pa_stream_set_suspended_callback(stream_, &TPulseStream::onSuspended, this);
    pa_stream_set_moved_callback(stream_, &TPulseStream::onMoved, this);
    pa_stream_set_buffer_attr_callback(stream_, &TPulseStream::onBufferChanged, this);
    // The whole latency, the server's share included, is the buffer asked for; refills come in
    // quarters of it, so that an underrun needs a stall of three quarters.
    const auto target = static_cast<uint32_t>(askedBytes_);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = target;
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = target / 4;
    attr.fragsize = static_cast<uint32_t>(-1);
    // A named device that goes away is lost rather than replaced by another; its output comes
    // back to it when it returns.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                      (sink.empty() ? 0 : PA_STREAM_DONT_MOVE));
    if (pa_stream_connect_playback(stream_, sink.empty() ? nullptr : sink.c_str(), &attr, flags, nullptr,
                                   nullptr) < 0)
      throw serverError(context_, "cannot connect a stream");
    if (!waits_.Wait([&] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; }))
      throw std::runtime_error(kNoAnswer);
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) throw serverError(context_, "the stream failed");
    readBuffer();
    wake_ = api_->defer_new(api_, &TPulseStream::onWake, this);
    api_->defer_enable(wake_, 0);
  }

  void release() {
    if (wake_ != nullptr) api_->defer_free(wake_);
    for (pa_operation* operation : {timing_, progressQuery_}) {
      if (operation == nullptr) continue;
      pa_operation_cancel(operation);
      pa_operation_unref(operation);
    }
    if (stream_ != nullptr) {
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      pa_stream_set_suspended_callback(stream_, nullptr, nullptr);
      pa_stream_set_moved_callback(stream_, nullptr, nullptr);
      pa_stream_set_buffer_attr_callback(stream_, nullptr, nullptr);
      // The context's own reference keeps a stream that the server is still making until it ends.
      pa_stream_set_state_callback(stream_, &TPulseStream::onAbandoned, nullptr);
      onAbandoned(stream_, nullptr);
      pa_stream_unref(stream_);
    }
    pa_context_unref(context_);
  }

  // Holding the loop's lock. A stream that the server is still making cannot be disconnected
  // yet; left so, the server would make it once it answers and keep it for the life of the
  // connection. It is disconnected as soon as it is made; a dropped connection takes it along.
  static void onAbandoned(pa_stream* stream, void*) noexcept {
    if (pa_stream_get_state(stream) == PA_STREAM_READY) pa_stream_disconnect(stream);
  }

  // Holding the loop's lock: the frames of the buffer that the server set up for the device.
  void readBuffer() noexcept {
    const pa_buffer_attr* have = pa_stream_get_buffer_attr(stream_);
    if (have != nullptr) queuedFrames_.store(static_cast<int>(have->tlength / frameBytes_), std::memory_order_relaxed);
  }
  // Loop thread: the buffer changes when the stream moves to another device; the output that
  // this stream renders learns it at once, one that it will render when it renders again.
  void followBuffer() noexcept {
    readBuffer();
    if (rendering_) target_.SetQueuedFrames(QueuedFrames());
  }

  // Loop thread, holding the loop's lock.
  void writeSilence(size_t bytes) noexcept {
    void* data = nullptr;
    if (bytes == 0 || pa_stream_begin_write(stream_, &data, &bytes) < 0 || data == nullptr) return;
    std::memset(data, 0, bytes);
    pa_stream_write(stream_, data, bytes / frameBytes_ * frameBytes_, nullptr, 0, PA_SEEK_RELATIVE);
  }

  void fill() noexcept {
    while (active_) {
      const size_t bytes = pa_stream_writable_size(stream_);
      if (bytes < frameBytes_ || bytes == static_cast<size_t>(-1) || !write(bytes)) return;
    }
  }

  // Writes up to bytes of what the target renders (silence while the device resumes); false
  // when nothing could be written.
  bool write(size_t bytes) noexcept {
    void* data = nullptr;
    if (pa_stream_begin_write(stream_, &data, &bytes) < 0 || data == nullptr) return false;
    const size_t frames = bytes / frameBytes_;
    if (frames == 0) {
      pa_stream_cancel_write(stream_);
      return false;
    }
    if (resuming_ || !rendering_)
      std::memset(data, 0, frames * frameBytes_);
    else
      target_.Render(static_cast<float*>(data), static_cast<int>(frames));
    return pa_stream_write(stream_, data, frames * frameBytes_, nullptr, 0, PA_SEEK_RELATIVE) == 0;
  }

  static void onState(pa_stream* stream, void* self) noexcept {
    auto* device = static_cast<TPulseStream*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) device->lost_.store(true, std::memory_order_relaxed);
    signalLoop(device->loop_);
  }
  // Only the server's own requests count: a stalled server makes none. The output's are those
  // of an uncorked stream that it fills, not with silence of its own while its device resumes.
  static void onWrite(pa_stream* stream, size_t, void* self) noexcept {
    auto* device = static_cast<TPulseStream*>(self);
    ++device->requests_;
    if (device->active_ && !device->resuming_ && pa_stream_is_corked(stream) == 0) ++device->taken_;
    device->fill();
  }
  // The position that the device plays now, in the stream's bytes: what the server took of the
  // stream less what the sink holds of it ahead. A sink that rendered ahead before the stream
  // started plays a position before the stream's own (below 0) that advances towards it, and a
  // stream that is asked meanwhile plays what it is asked for; a position that advances without
  // a request is the sink draining what it took of the stream before, or what it rendered ahead
  // of the stream's first frame.
  static void onProgressTimed(pa_stream* stream, int success, void* self) noexcept {
    auto* device = static_cast<TPulseStream*>(self);
    pa_operation_unref(device->progressQuery_);
    device->progressQuery_ = nullptr;
    const pa_timing_info* timing = success != 0 ? pa_stream_get_timing_info(stream) : nullptr;
    if (timing == nullptr) return;
    const int64_t heard =
        timing->read_index - static_cast<int64_t>(pa_usec_to_bytes(timing->sink_usec, pa_stream_get_sample_spec(stream)));
    const uint64_t requests = device->requests_;
    if (heard > device->heard_ && requests == device->requestsAtReport_ && pa_stream_is_corked(stream) == 0)
      device->draining_ += static_cast<uint64_t>(heard - device->heard_) / device->frameBytes_;
    device->heard_ = heard;
    device->requestsAtReport_ = requests;
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) == 0)
      device->latencyMs_ = negative != 0 ? 0 : static_cast<int>(latency / PA_USEC_PER_MSEC);
  }
  // The server tells a stream that its device runs again only once the device's monitor runs
  // too; what the device played before that, the monitor never had. The sound then follows the
  // silence queued so far, after a lead and as much of it as a woken stream holds, so that a
  // stall right after does not make its start the end of an underrun (which the device's
  // monitor misses like the part it played ahead).
  static void onSuspended(pa_stream* stream, void* self) noexcept {
    auto* device = static_cast<TPulseStream*>(self);
    if (pa_stream_is_suspended(stream) != 0 || !device->resuming_) return;
    device->resuming_ = false;
    device->writeSilence(device->leadBytes_);
    if (device->bufferBytes() > device->leadBytes_) device->write(device->bufferBytes() - device->leadBytes_);
  }
  // The server moves a stream that follows the default when the default changes or its device
  // goes away, and wherever a user moves it. The new device's buffer holds other frames, and a
  // device that runs already tells no resume: a stream woken on a suspended device plays from
  // here when its new one runs.
  static void onMoved(pa_stream* stream, void* self) noexcept {
    static_cast<TPulseStream*>(self)->followBuffer();
    onSuspended(stream, self);
  }
  // The server sets up another buffer when the device's latency changes.
  static void onBufferChanged(pa_stream*, void* self) noexcept { static_cast<TPulseStream*>(self)->followBuffer(); }
  // A stream that starts makes the device play it from now on. PulseAudio takes back what the
  // device had rendered ahead and not yet played, up to its latency, to mix the new stream into
  // it: a listener on the device's monitor has heard that part already and misses as much of
  // the new samples. So a woken stream leads with as much silence as the device may hold ahead
  // for it (leadBytes), never with its whole buffer: PipeWire mixes cycle by cycle and takes
  // nothing back, and there the lead only costs time. The timing information carries the
  // device's latency once brought up to date (onTimed).
  static void onWake(pa_mainloop_api* api, pa_defer_event* event, void* self) noexcept {
    api->defer_enable(event, 0);
    auto* device = static_cast<TPulseStream*>(self);
    if (!device->active_ || device->timing_ != nullptr) return;
    device->timing_ = pa_stream_update_timing_info(device->stream_, &TPulseStream::onTimed, device);
    if (device->timing_ == nullptr) device->begin(device->leadBytes(nullptr));
  }
  static void onTimed(pa_stream* stream, int success, void* self) noexcept {
    auto* device = static_cast<TPulseStream*>(self);
    pa_operation_unref(device->timing_);
    device->timing_ = nullptr;
    if (!device->active_) return;
    device->begin(device->leadBytes(success != 0 ? pa_stream_get_timing_info(stream) : nullptr));
  }
  // The server splits the latency asked for (connect) between the stream's buffer and the
  // device, so the device holds ahead at most the part that the buffer did not get; PulseAudio
  // tells the device's latency too (its configured latency), which is lower where another stream
  // on the device asks for less. PipeWire's split leaves a few milliseconds, and the device
  // latency that it reports is none that the device holds ahead (0 in some versions; in others
  // twice its cycle, over twice the latency asked for): the lower of the two serves both.
  size_t leadBytes(const pa_timing_info* timing) const {
    const size_t buffer = bufferBytes();
    const size_t split = askedBytes_ > buffer ? askedBytes_ - buffer : 0;
    const pa_usec_t configured =
        timing == nullptr || sinkLatencyUnreported.load(std::memory_order_relaxed) ? 0 : timing->configured_sink_usec;
    if (configured == 0) return split;
    return std::min(split, pa_usec_to_bytes(configured, pa_stream_get_sample_spec(stream_)));
  }
  // Brings the stream its first samples after the lead without waiting for the server to ask,
  // and only then uncorks it: uncorked empty, the server would play on into silence and skip the
  // start of the samples that come after.
  // A stream whose device was suspended wakes it, and plays silence until the device runs again.
  void begin(size_t lead) noexcept {
    resuming_ = pa_stream_is_suspended(stream_) == 1;
    leadBytes_ = lead / frameBytes_ * frameBytes_;
    writeSilence(leadBytes_);
    fill();
    dropOperation(pa_stream_cork(stream_, 0, nullptr, nullptr));
  }
  // What the stream holds with its buffer full.
  size_t bufferBytes() const { return static_cast<size_t>(queuedFrames_) * frameBytes_; }

  pa_threaded_mainloop* const loop_;
  TServerWaits& waits_;
  pa_mainloop_api* const api_;
  pa_context* const context_;
  TRenderTarget& target_;
  const size_t frameBytes_;
  const size_t askedBytes_;  // the whole latency asked for
  const TDeviceFormat deviceFormat_;
  pa_stream* stream_ = nullptr;
  pa_defer_event* wake_ = nullptr;
  bool active_ = false;     // under the loop's lock
  bool rendering_ = true;   // under the loop's lock
  std::atomic<int> queuedFrames_{0};  // written under the loop's lock
  pa_operation* timing_ = nullptr;  // the woken stream's question for the device's latency
  bool resuming_ = false;           // under the loop's lock: woke on a suspended device
  size_t leadBytes_ = 0;            // under the loop's lock: the woken stream's lead
  std::atomic<bool> lost_{false};
  // Under the loop's lock: the stream's account of its playing (see Progress).
  uint64_t requests_ = 0;  // the server's, filled or not
  uint64_t taken_ = 0;
  uint64_t draining_ = 0;
  int latencyMs_ = 0;
  pa_operation* progressQuery_ = nullptr;
  int64_t heard_ = std::numeric_limits<int64_t>::max();  // at the last report (none yet)
  uint64_t requestsAtReport_ = 0;
};

// The connection lives on the loop's thread: it is made anew 50 ms after the server
// dropped it (a restart), and it keeps the sink list current from the server's sink events.
// The main thread reads the list and opens streams, waiting on the server only through
// TServerWaits.
class TPulseBackend : public TAudioBackend {
 public:
  TPulseBackend() : loop_(pa_threaded_mainloop_new()), waits_(loop_) {}
  ~TPulseBackend() override {
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_stop(loop_);
    dropContext();
    pa_threaded_mainloop_free(loop_);
  }
  TPulseBackend(const TPulseBackend&) = delete;
  TPulseBackend& operator=(const TPulseBackend&) = delete;

  // Main thread, once: false when no server is there. A server that is there but does not
  // answer in time keeps the backend, whose outputs play silently until it answers.
  bool Start() {
    if (loop_ == nullptr || pa_threaded_mainloop_start(loop_) < 0) return false;
    TLoopLock lock(loop_);
    api_ = pa_threaded_mainloop_get_api(loop_);
    pa_mainloop_api_once(api_, &raisePriority, nullptr);
    connect();
    waits_.Wait([&] { return generation_ > 0 || refused_; });
    return !refused_;
  }

  std::vector<std::string> DeviceNames() override {
    TLoopLock lock(loop_);
    const TSinkList& list = lists_[published_];
    std::vector<std::string> names;
    for (size_t i = 0; i < list.count; ++i) names.emplace_back(list.sinks[i].description);
    return names;
  }

  uint64_t ListGeneration() override {
    TLoopLock lock(loop_);
    return generation_;
  }

  std::unique_ptr<TAudioDevice> OpenDevice(const TALAudioOut& owner, const std::string& name, TDeviceFormat wanted,
                                           int bufferFrames, TRenderTarget& target) override {
    // Held once only: waiting for the loop releases a single hold.
    TLoopLock lock(loop_);
    if (waits_.Unanswered()) throw std::runtime_error(kNoAnswer);
    if (context_ == nullptr || pa_context_get_state(context_) != PA_CONTEXT_READY)
      throw std::runtime_error("not connected to any sound server");
    std::string sink;
    const TSinkList& list = lists_[published_];
    for (size_t i = 0; i < list.count && sink.empty() && !name.empty(); ++i)
      if (name == list.sinks[i].description) sink = list.sinks[i].name;
    try {
      return std::make_unique<TPulseStream>(loop_, waits_, context_, owner.Name(), sink, wanted, bufferFrames, target);
    } catch (...) {
      // A listing tells when the server answers again.
      if (waits_.Unanswered()) requestListing();
      throw;
    }
  }

 private:
  // A server that comes back is found within this, so that a sound that starts right after it
  // answers finds its device; a refused connection to a local socket costs next to nothing.
  static constexpr pa_usec_t kReconnectDelay = 50 * PA_USEC_PER_MSEC;

  // Holding the loop's lock (the loop's thread, or the main thread at the start).
  void connect() {
    listing_ = relist_ = false;
    context_ = pa_context_new(api_, "Sound");
    if (context_ == nullptr) {
      lose();
      return;
    }
    pa_context_set_state_callback(context_, &TPulseBackend::onContextState, this);
    pa_context_set_subscribe_callback(context_, &TPulseBackend::onSinkEvent, this);
    // Never start a server of our own: without one, SDL2 serves.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) lose();
  }

  void dropContext() {
    if (context_ == nullptr) return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }

  // Loop thread: the connection failed or dropped. Its devices are gone with it.
  void lose() {
    if (generation_ == 0) refused_ = true;
    if (lists_[published_].count > 0) {
      lists_[published_].count = 0;
      ++generation_;
    }
    if (reconnect_ == nullptr)
      reconnect_ = timerIn(api_, kReconnectDelay, &TPulseBackend::onReconnect, this);
    else
      restartIn(api_, reconnect_, kReconnectDelay);
    signalLoop(loop_);
  }

  void requestListing() {
    if (listing_) {
      relist_ = true;
      return;
    }
    pa_operation* operation = pa_context_get_sink_info_list(context_, &TPulseBackend::onSink, this);
    if (operation == nullptr) return;
    pa_operation_unref(operation);
    listing_ = true;
    relist_ = false;
    lists_[1 - published_].count = 0;
  }

  static void onContextState(pa_context* context, void* self) noexcept {
    auto* backend = static_cast<TPulseBackend*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
      dropOperation(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr));
      backend->requestListing();
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
      backend->lose();
    }
  }

  static void onReconnect(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) noexcept {
    auto* backend = static_cast<TPulseBackend*>(self);
    backend->dropContext();
    backend->connect();
  }

  // A sink that comes or goes changes the list; other changes (volumes, states) leave it.
  static void onSinkEvent(pa_context*, pa_subscription_event_type_t event, uint32_t, void* self) noexcept {
    const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK &&
        (type == PA_SUBSCRIPTION_EVENT_NEW || type == PA_SUBSCRIPTION_EVENT_REMOVE))
      static_cast<TPulseBackend*>(self)->requestListing();
  }

  // A complete listing replaces the published one; any answer means the server answers again.
  static void onSink(pa_context* context, const pa_sink_info* info, int last, void* self) noexcept {
    auto* backend = static_cast<TPulseBackend*>(self);
    if (context != backend->context_) return;
    if (last == 0 && info != nullptr) {
      backend->lists_[1 - backend->published_].Add(info->description != nullptr ? info->description : info->name,
                                                   info->name);
      return;
    }
    backend->listing_ = false;
    if (last > 0) {
      backend->published_ = 1 - backend->published_;
      ++backend->generation_;
      backend->waits_.Answered();
    }
    // A listing that failed (the server's reply timed out) is asked again while waits give up.
    if (backend->relist_ || (last < 0 && backend->waits_.Unanswered())) backend->requestListing();
    signalLoop(backend->loop_);
  }

  pa_threaded_mainloop* const loop_;
  TServerWaits waits_;
  pa_mainloop_api* api_ = nullptr;
  // Under the loop's lock:
  pa_context* context_ = nullptr;
  pa_time_event* reconnect_ = nullptr;
  std::array<TSinkList, 2> lists_;
  int published_ = 0;      // the list that the main thread reads; the other fills
  bool listing_ = false;   // a listing is on its way
  bool relist_ = false;    // the sinks changed meanwhile
  bool refused_ = false;   // the first connection failed: no server is there
  uint64_t generation_ = 0;  // complete listings, and lost connections that emptied the list
};

}  // namespace

void SetSinkLatencyUnreportedForTest(bool unreported) {
  sinkLatencyUnreported.store(unreported, std::memory_order_relaxed);
}

std::unique_ptr<TAudioBackend> ConnectPulseBackend() {
  auto backend = std::make_unique<TPulseBackend>();
  if (!backend->Start()) return nullptr;
  return backend;
}

}  // namespace platform::audio

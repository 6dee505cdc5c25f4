#pragma once
// A recording of a source (a sink's monitor) through the sound server's own client library, as
// 16-bit stereo frames at 48 kHz, for tests that compare what a sink played with what was sent,
// frame by frame. Unlike parec it leaves the sink free to suspend while nothing plays, and it
// asks for a long fragment, so that it never lowers the latency that the sink runs at.
#include <pulse/pulseaudio.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace pulsetest {

class TMonitorRecorder {
 public:
  // source: the server's name of the source, e.g. "<sink>.monitor"; the server is the one that
  // PULSE_SERVER names.
  explicit TMonitorRecorder(const std::string& source) : loop_(pa_threaded_mainloop_new()) {
    if (loop_ == nullptr || pa_threaded_mainloop_start(loop_) < 0) return;
    pa_threaded_mainloop_lock(loop_);
    connect(source);
    pa_threaded_mainloop_unlock(loop_);
  }
  ~TMonitorRecorder() {
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_stop(loop_);
    if (stream_ != nullptr) {
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (context_ != nullptr) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_free(loop_);
  }
  TMonitorRecorder(const TMonitorRecorder&) = delete;
  TMonitorRecorder& operator=(const TMonitorRecorder&) = delete;

  bool Recording() const { return recording_; }
  // The samples so far, left and right interleaved.
  std::vector<int16_t> Samples() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return samples_;
  }

 private:
  static constexpr uint32_t kRate = 48000;
  static constexpr uint32_t kFrameBytes = 2 * sizeof(int16_t);

  // Holding the loop's lock.
  void connect(const std::string& source) {
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "monitor recorder");
    pa_context_set_state_callback(context_, &TMonitorRecorder::onContext, loop_);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
    while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) && pa_context_get_state(context_) != PA_CONTEXT_READY)
      pa_threaded_mainloop_wait(loop_);
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) return;
    const pa_sample_spec format{PA_SAMPLE_S16LE, kRate, 2};
    stream_ = pa_stream_new(context_, "monitor recorder", &format, nullptr);
    pa_stream_set_state_callback(stream_, &TMonitorRecorder::onStream, loop_);
    pa_stream_set_read_callback(stream_, &TMonitorRecorder::onRead, this);
    pa_buffer_attr attr{};
    attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = kRate / 10 * kFrameBytes;
    if (pa_stream_connect_record(stream_, source.c_str(), &attr, PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND) < 0) return;
    while (pa_stream_get_state(stream_) == PA_STREAM_CREATING) pa_threaded_mainloop_wait(loop_);
    recording_ = pa_stream_get_state(stream_) == PA_STREAM_READY;
  }

  static void onContext(pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }
  static void onStream(pa_stream*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

  // A hole (data the server dropped) is kept as silence, so that positions stay true.
  static void onRead(pa_stream* stream, size_t, void* self) {
    auto* recorder = static_cast<TMonitorRecorder*>(self);
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
      std::lock_guard<std::mutex> hold(recorder->mutex_);
      const size_t at = recorder->samples_.size();
      recorder->samples_.resize(at + bytes / sizeof(int16_t));
      if (data != nullptr) std::memcpy(recorder->samples_.data() + at, data, bytes / sizeof(int16_t) * sizeof(int16_t));
      pa_stream_drop(stream);
    }
  }

  pa_threaded_mainloop* const loop_;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  bool recording_ = false;
  mutable std::mutex mutex_;
  std::vector<int16_t> samples_;
};

}  // namespace pulsetest

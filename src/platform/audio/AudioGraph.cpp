/*
 * Keeps the single graph of live outputs: the first RegisterOutput creates it, and the last
 * UnregisterOutput frees it. The graph owns an eventfd that the audio threads write to. On the
 * main thread, a QSocketNotifier watching it runs DeliverProgress, and a QTimer runs CheckDevices
 * every kCheckMs. Every free function that finds no graph does nothing.
 */
#include "AudioGraph.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "AudioOut.h"
#include "OutputRenderer.h"
#include "WavePlayer.h"

namespace platform::audio {
namespace {

class TAudioGraph {
 public:
  TAudioGraph() : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (wakeFd_ < 0) throw std::runtime_error("Cannot create the audio wake-up");
    // Without a Qt application the eventfd still exists, but nothing watches it, and no device
    // check runs.
    if (QCoreApplication::instance() == nullptr) return;
    notifier_ = std::make_unique<QSocketNotifier>(wakeFd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] { DeliverProgress(); });
    deviceCheck_ = std::make_unique<QTimer>();
    QObject::connect(deviceCheck_.get(), &QTimer::timeout, [] { CheckDevices(); });
    deviceCheck_->start(kCheckMs);
  }
  ~TAudioGraph() { close(wakeFd_); }

  int WakeFd() const { return wakeFd_; }
  std::vector<TALAudioOut*> outputs;

 private:
  const int wakeFd_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::unique_ptr<QTimer> deviceCheck_;
};

std::unique_ptr<TAudioGraph> graph;

}  // namespace

void ReplanAll() {
  if (!graph) return;
  for (TALAudioOut* output : graph->outputs) output->replan();
}

void DeliverProgress() {
  if (!graph) return;
  uint64_t count = 0;
  // Reading resets the eventfd's counter, so the notifier stops firing; the count itself is not
  // used, since every output's queue is drained anyway.
  [[maybe_unused]] const ssize_t got = read(graph->WakeFd(), &count, sizeof(count));
  // Taken out first: a handler may start, stop or re-link anything but an output.
  std::vector<TProgressEvent> events;
  TProgressEvent event;
  for (TALAudioOut* output : graph->outputs)
    while (output->renderer_->Events().Pop(event)) events.push_back(event);
  for (const TProgressEvent& queued : events) DispatchProgress(queued);
  for (TALAudioOut* output : graph->outputs) output->settle();
}

void CheckDevices() {
  if (!graph) return;
  for (TALAudioOut* output : graph->outputs) {
    output->renderer_->Collect();
    output->checkDevice();
  }
}

void OpenDeferred() {
  if (!graph) return;
  for (TALAudioOut* output : graph->outputs) output->openDeferred();
}

int RegisterOutput(TALAudioOut& output) {
  if (!graph) graph = std::make_unique<TAudioGraph>();
  graph->outputs.push_back(&output);
  return graph->WakeFd();
}

void UnregisterOutput(TALAudioOut& output) {
  std::erase(graph->outputs, &output);
  // Resetting the graph drops the notifier and the timer and closes the eventfd.
  if (graph->outputs.empty()) graph.reset();
}

}  // namespace platform::audio

/*
 * Keeps source and sink pins linked both ways and replans every output after a change.
 */
#include "Pins.h"

#include "AudioGraph.h"

namespace platform {

TOWSourcePin::~TOWSourcePin() { Disconnect(); }

void TOWSourcePin::Disconnect() {
  if (sink_ == nullptr) return;
  sink_->unlink();
  audio::ReplanAll();
}

TOWSinkPin::~TOWSinkPin() { Disconnect(); }

bool TOWSinkPin::Connect(TOWSourcePin& source) {
  if (source.Owner().Kind() != accepts_) return false;
  if (source_ == &source) return true;
  unlink();
  // The source's earlier sink loses its link first, since a source feeds one sink.
  if (source.sink_ != nullptr) source.sink_->unlink();
  source_ = &source;
  source.sink_ = this;
  audio::ReplanAll();
  return true;
}

void TOWSinkPin::Disconnect() {
  if (source_ == nullptr) return;
  unlink();
  audio::ReplanAll();
}

void TOWSinkPin::unlink() {
  if (source_ != nullptr) source_->sink_ = nullptr;
  source_ = nullptr;
}

}  // namespace platform

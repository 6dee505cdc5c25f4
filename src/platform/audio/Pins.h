#pragma once
// The pins that link the audio components: a wave player's output feeds a mixer channel's
// input, a mixer's output feeds an audio output's input. A source feeds one sink at a time
// and a sink takes one source; linking either again first removes its earlier link. Every
// change takes effect at the next buffer of the outputs concerned. Main thread only; a pin
// removes its links when its component is destroyed.
namespace platform {

class TAudioComponent {
 public:
  enum class TKind { WavePlayer, Mixer, MixerChannel, Output };
  explicit TAudioComponent(TKind kind) : kind_(kind) {}
  virtual ~TAudioComponent() = default;
  TAudioComponent(const TAudioComponent&) = delete;
  TAudioComponent& operator=(const TAudioComponent&) = delete;
  TKind Kind() const { return kind_; }

 private:
  const TKind kind_;
};

class TOWSinkPin;

class TOWSourcePin {
 public:
  explicit TOWSourcePin(TAudioComponent& owner) : owner_(owner) {}
  ~TOWSourcePin();
  TOWSourcePin(const TOWSourcePin&) = delete;
  TOWSourcePin& operator=(const TOWSourcePin&) = delete;

  // Removes the link to the sink that this pin feeds, if any.
  void Disconnect();
  TOWSinkPin* Sink() const { return sink_; }
  TAudioComponent& Owner() const { return owner_; }

 private:
  friend class TOWSinkPin;
  TAudioComponent& owner_;
  TOWSinkPin* sink_ = nullptr;
};

class TOWSinkPin {
 public:
  // accepts: the kind of component whose source pin may feed this one.
  TOWSinkPin(TAudioComponent& owner, TAudioComponent::TKind accepts) : owner_(owner), accepts_(accepts) {}
  ~TOWSinkPin();
  TOWSinkPin(const TOWSinkPin&) = delete;
  TOWSinkPin& operator=(const TOWSinkPin&) = delete;

  // Links source to this pin; false (nothing changes) when source cannot feed it.
  bool Connect(TOWSourcePin& source);
  // Removes the link from this pin's source, if any.
  void Disconnect();
  TOWSourcePin* Source() const { return source_; }
  TAudioComponent& Owner() const { return owner_; }

 private:
  friend class TOWSourcePin;
  void unlink();

  TAudioComponent& owner_;
  const TAudioComponent::TKind accepts_;
  TOWSourcePin* source_ = nullptr;
};

}  // namespace platform

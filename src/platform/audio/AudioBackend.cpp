#include "AudioBackend.h"

#include "SdlBackend.h"

namespace platform::audio {
namespace {

TAudioBackend* selected = nullptr;

}  // namespace

TAudioBackend& Backend() { return selected != nullptr ? *selected : SdlBackend(); }

void SelectBackend(TAudioBackend* backend) { selected = backend; }

}  // namespace platform::audio

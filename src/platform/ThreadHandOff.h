#pragma once
// Hand-offs between threads that ThreadSanitizer cannot see, made visible to it. Qt's event
// queue passes a posted event under Qt's own lock, inside a library that is not instrumented,
// so without these the receiver's reads of what the poster wrote look like races. The sender
// marks the object just before handing it over, the receiver right where it takes it; outside
// a ThreadSanitizer build both are nothing.
#if defined(__SANITIZE_THREAD__)
#define SOUND_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SOUND_THREAD_SANITIZER 1
#endif
#endif

#ifdef SOUND_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#define SOUND_HAND_OFF_RELEASE(object) __tsan_release(static_cast<void*>(object))
#define SOUND_HAND_OFF_ACQUIRE(object) __tsan_acquire(static_cast<void*>(object))
#else
#define SOUND_HAND_OFF_RELEASE(object) static_cast<void>(object)
#define SOUND_HAND_OFF_ACQUIRE(object) static_cast<void>(object)
#endif

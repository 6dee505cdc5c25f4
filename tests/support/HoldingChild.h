#pragma once
// Another program of the suite, in a forked child that takes something shared (a named mutex,
// a shared block) and keeps it until the test kills it. The child never returns into the test
// program: whatever happens in it, it ends with _exit, so that a failure there cannot run the
// rest of the suite a second time. The parent reads the child's one-byte report with its own
// end of the pipe's writing side closed, so that a child that ends without reporting gives an
// empty report instead of a wait without end.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>

class THoldingChild {
 public:
  // Handed to the child's hold: sends the byte to the parent, then keeps the child waiting,
  // with everything hold has taken still in hand, until it is killed.
  class TReport {
   public:
    explicit TReport(int fd) : fd_(fd) {}
    [[noreturn]] void operator()(char byte) const {
      (void)!write(fd_, &byte, 1);
      for (;;) pause();
    }

   private:
    int fd_;
  };

  // hold runs in the child: it takes what the child is to hold, then calls its report.
  explicit THoldingChild(const std::function<void(const TReport&)>& hold) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      try {
        hold(TReport(ready[1]));
      } catch (...) {
      }
      _exit(1);
    }
    close(ready[1]);
    char byte = 0;
    ssize_t got = -1;
    while (pid_ > 0 && (got = read(ready[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    if (got == 1) report_ = byte;
    close(ready[0]);
  }
  ~THoldingChild() { Kill(); }
  THoldingChild(const THoldingChild&) = delete;
  THoldingChild& operator=(const THoldingChild&) = delete;

  // The byte the child sent once it held; none when it could not start or ended without one.
  std::optional<char> Report() const { return report_; }

  // Ends the child at once, without any release of what it holds, as a crash would.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::optional<char> report_;
};

#pragma once
// A write run in a forked child, as the user nobody where the test runs as root: permission
// bits, which root passes over, then refuse it as they refuse any user. A folder whose write
// permission is taken away thus takes no new file, as a read-only install. The child never
// returns into the test program: it ends with _exit whatever happens in it.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <string>
#include <vector>

// nobody's user and group.
inline constexpr uid_t kNobody = 65534;

// Runs write in a child, as nobody when the test runs as root, a member of the groups given
// besides nobody's own. Gives the message of what write threw, empty when it returned (or when
// it ended the child with status 0 itself), and says so when the child ended otherwise.
inline std::string WriteInChild(const std::function<void()>& write, const std::vector<gid_t>& groups = {}) {
  int report[2];
  if (::pipe(report) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    std::string error;
    try {
      if (::geteuid() == 0 && (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(kNobody) != 0 ||
                               ::setuid(kNobody) != 0))
        error = "cannot become nobody";
      else
        write();
    } catch (const std::exception& e) {
      error = std::string("threw: ") + e.what();
    } catch (...) {
      error = "threw";
    }
    (void)!::write(report[1], error.data(), error.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string error;
  char buffer[512];
  ssize_t n = 0;
  while ((n = ::read(report[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) error.append(buffer, static_cast<size_t>(n));
  ::close(report[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return "no child";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the child ended with wait status " + std::to_string(status);
  return error;
}

#pragma once
// The application-wide error reporter: every failure that the module shows to the user goes
// through ReportError. Main thread only.
#include <functional>
#include <string>

namespace platform {

using TErrorReporter = std::function<void(const std::string& text)>;

// Shows text in a non-modal message box and writes one line to stderr, unless a test has
// installed its own reporter. A text that an open box already shows brings that box forward
// instead of opening a second one; its line still goes to stderr. A box is freed when closed.
void ReportError(const std::string& text);

// Installs a reporter (an empty one restores the default) and returns the previous one.
TErrorReporter SetErrorReporter(TErrorReporter reporter);

// Runs step; an exception it throws is reported and false is returned. This is the boundary
// where a handler's failure ends the handler, as the framework's default error box would.
bool RunReported(const std::function<void()>& step);

}  // namespace platform

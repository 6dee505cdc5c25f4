#pragma once
// A private PulseAudio server for end-to-end tests of the real audio path: it keeps everything
// of its own (runtime files, state, cookie) in the test's folder, so that it runs as any user,
// root included, beside any other server, and it serves null sinks named by the test, which can
// come and go while it runs. Also the small process and event-loop helpers that such tests
// share.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace pulsetest {

// A child process started with posix_spawnp (its standard output to output, when given),
// stopped by its pid.
class TChild {
 public:
  explicit TChild(const std::vector<std::string>& args, const std::string& output = "") {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty())
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TChild() { Stop(SIGTERM); }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // Sends the signal without waiting (SIGSTOP, SIGCONT).
  void Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
  }
  bool Running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  void Wait() {
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  void Stop(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

inline bool canConnect(const std::string& socketPath) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socketPath.copy(address.sun_path, sizeof(address.sun_path) - 1);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return ok;
}

// Runs the Qt event loop until done() or the time is up; false when the time ran out.
inline bool runUntil(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  return true;
}

// The 32-bit float samples of a raw recording.
inline std::vector<float> readRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

struct TNullSink {
  std::string name;         // what the server opens
  std::string description;  // the device name that users (and the module) see
};

// The server of one test, in folder dir. Start points this process's PulseAudio clients (and
// SDL's PulseAudio driver) at it.
// SOUND_TEST_SERVER, when set, names a script that serves in place of PulseAudio (a private
// PipeWire, for tools/bench-restart): "SCRIPT start DIR" runs until the server has ended, its
// socket where PulseAudio's would be; "SCRIPT stop DIR SIGNAL" sends the server the signal. The
// null sinks are loaded through pactl once it answers.
class TPulseServer {
 public:
  TPulseServer(std::string dir, std::vector<TNullSink> sinks) : dir_(std::move(dir)), sinks_(std::move(sinks)) {}

  // False when the server cannot start here (PulseAudio's log is Log()).
  bool Start() {
    for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"})
      setenv(name, dir_.c_str(), 1);
    server_ = std::make_unique<TChild>(script_.empty() ? pulseaudio() : std::vector<std::string>{script_, "start", dir_});
    if (!server_->Started() ||
        !runUntil([&] { return canConnect(Socket()) || !server_->Running(); }, 10000) || !canConnect(Socket()))
      return false;
    answered_.start();
    setenv("PULSE_SERVER", ("unix:" + Socket()).c_str(), 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    if (!script_.empty())
      for (const TNullSink& sink : sinks_) LoadSink(sink);
    return true;
  }
  // A stopped server is woken first, so that it can end.
  void Stop(int signal = SIGTERM) {
    if (server_ && !script_.empty()) {
      TChild({script_, "stop", dir_, std::to_string(signal)}).Wait();
      server_->Wait();
    }
    if (server_) server_->Signal(SIGCONT);
    if (server_) server_->Stop(signal);
    server_.reset();
  }
  // The time since the server last started to accept connections.
  const QElapsedTimer& Answered() const { return answered_; }
  TChild* Process() { return server_.get(); }

  // What pactl prints for the arguments.
  std::string Pactl(const std::vector<std::string>& args) const {
    const std::string output = dir_ + "/pactl.txt";
    std::vector<std::string> command = {"pactl"};
    command.insert(command.end(), args.begin(), args.end());
    TChild(command, output).Wait();
    std::ifstream in(output);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void LoadSink(const TNullSink& sink) const {
    std::vector<std::string> args = {"load-module"};
    std::istringstream words(SinkModule(sink));
    for (std::string word; words >> word;) args.push_back(word);
    Pactl(args);
  }
  void UnloadSink(const std::string& name) const {
    std::istringstream modules(Pactl({"list", "short", "modules"}));
    for (std::string line; std::getline(modules, line);)
      if (line.find("sink_name=" + name + " ") != std::string::npos) Pactl({"unload-module", line.substr(0, line.find('\t'))});
  }
  // The name of the sink that plays the stream of that name ("" when there is none).
  std::string SinkOf(const std::string& stream) const {
    std::istringstream inputs(Pactl({"list", "sink-inputs"}));
    std::string sink;
    for (std::string line; std::getline(inputs, line);) {
      if (line.find("Sink: ") != std::string::npos) sink = line.substr(line.find("Sink: ") + 6);
      if (line.find("media.name = \"" + stream + "\"") != std::string::npos) return sinkName(sink);
    }
    return "";
  }

  std::string Socket() const { return dir_ + "/native"; }
  std::string Log() const { return dir_ + "/pulse.log"; }
  const std::vector<TNullSink>& Sinks() const { return sinks_; }
  static std::string SinkModule(const TNullSink& sink) {
    return "module-null-sink sink_name=" + sink.name + " rate=48000 channels=2" +
           " sink_properties=device.description=" + sink.description;
  }

 private:
  std::vector<std::string> pulseaudio() const {
    std::vector<std::string> args = {"pulseaudio", "-n", "--daemonize=no", "--system=no",
                                     "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
                                     "--realtime=no", "--high-priority=no", "--log-target=file:" + Log()};
    for (const TNullSink& sink : sinks_) args.push_back("--load=" + SinkModule(sink));
    args.push_back("--load=module-native-protocol-unix auth-anonymous=1 socket=" + Socket());
    return args;
  }
  std::string sinkName(const std::string& index) const {
    std::istringstream sinks(Pactl({"list", "short", "sinks"}));
    for (std::string line; std::getline(sinks, line);) {
      std::istringstream fields(line);
      std::string number, name;
      if (fields >> number >> name && number == index) return name;
    }
    return "";
  }

  const std::string dir_;
  const std::vector<TNullSink> sinks_;
  const std::string script_ = std::getenv("SOUND_TEST_SERVER") != nullptr ? std::getenv("SOUND_TEST_SERVER") : "";
  std::unique_ptr<TChild> server_;
  QElapsedTimer answered_;
};

}  // namespace pulsetest

// suite-peer processes on this machine, under a private tag: the suite's server and two
// programs that exchange a numbered message and a text through it.
#include <gtest/gtest.h>

#include <QProcess>
#include <chrono>
#include <string>
#include <vector>

#include "LinkTestSupport.h"

namespace {

class TPeer {
 public:
  explicit TPeer(const QStringList& arguments) {
    process_.setProgram(SUITE_PEER);
    process_.setArguments(arguments + QStringList{"--seconds", "60"});
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
  }
  ~TPeer() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  TPeer(const TPeer&) = delete;
  TPeer& operator=(const TPeer&) = delete;

  // Whether the peer prints line within 20 seconds.
  bool WaitForLine(const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::find(lines_.begin(), lines_.end(), line) == lines_.end()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      process_.waitForReadyRead(100);
      while (process_.canReadLine()) lines_.push_back(process_.readLine().trimmed().toStdString());
    }
    return true;
  }

  // Stops the peer as Ctrl-C would; its exit code, which its sanitizers make non-zero on a leak.
  int Stop() {
    process_.terminate();
    if (!process_.waitForFinished(20000)) return -1;
    while (process_.canReadLine()) lines_.push_back(process_.readLine().trimmed().toStdString());
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }

  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  QProcess process_;
  std::vector<std::string> lines_;
};

TEST(EndToEndTest, AServerAndTwoProgramsExchangeANumberedMessageAndAText) {
  TIpcTagScope tag;
  TPeer server({"--type", "1"});
  ASSERT_TRUE(server.WaitForLine("ready 1"));
  TPeer list({"--type", "17", "--text", "24", "0x8040", "Caf\u00E9 list"});
  TPeer state({"--type", "24", "--msg", "17", "0x8055", "0", "1"});

  EXPECT_TRUE(list.WaitForLine("msg 32853 0 1"));
  EXPECT_TRUE(state.WaitForLine("text 32832 Caf\u00E9 list"));
  EXPECT_TRUE(list.WaitForLine("sent text 32832 to 24"));
  EXPECT_TRUE(state.WaitForLine("sent msg 32853 0 1 to 17"));

  EXPECT_EQ(state.Stop(), 0);
  EXPECT_EQ(list.Stop(), 0);
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_EQ(server.Lines(), std::vector<std::string>{"ready 1"});  // nothing was addressed to it
}

TEST(EndToEndTest, APeerStartedOverAListThatAnEndedSuiteLeftSendsNothingToThatSuite) {
  TIpcTagScope tag;
  TLoopbackSocket gone;  // where that suite's server and its program of type 24 were
  {
    const auto view = platform::TSharedMemory::Create(kIPlistName, sizeof(TIPlist));
    auto& list = *static_cast<TIPlist*>(view->Data());
    WriteEntry(list, 0, {INSTR_SERVER, Loopback(), gone.Port()});
    WriteEntry(list, 1, {24, Loopback(), gone.Port()});
  }
  TPeer peer({"--type", "20", "--msg", "24", "0x8055", "0", "1"});
  ASSERT_TRUE(peer.WaitForLine("ready 20"));
  const auto view = platform::TSharedMemory::Create(kIPlistName, sizeof(TIPlist));
  auto& list = *static_cast<TIPlist*>(view->Data());
  EXPECT_EQ(ReadEntry(list, 0), TIPlistEntry{});
  EXPECT_EQ(ReadEntry(list, 1), TIPlistEntry{});
  EXPECT_EQ(peer.Stop(), 0);
  EXPECT_EQ(peer.Lines(), std::vector<std::string>{"ready 20"});
  EXPECT_TRUE(gone.NothingMore());  // what the peer sent has arrived by the time it has ended
}

TEST(EndToEndTest, APeerRefusesUnknownArguments) {
  QProcess peer;
  peer.start(SUITE_PEER, {"--type"});
  ASSERT_TRUE(peer.waitForFinished(20000));
  EXPECT_EQ(peer.exitCode(), 2);
}

}  // namespace

// The progress line of a long run: shown only on a terminal, only once the
// run has taken two seconds, at most four times a second, taken away at the
// end; --quiet keeps the terminal free of it.
#include "progress.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace desktop_test {
namespace {

using std::chrono::milliseconds;
using vistrel_sim::Progress;

struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  Progress::Clock Reader() {
    return [this] { return now; };
  }
};

TEST(Progress, ShowsOnlyAfterTwoSecondsAndAtMostFourTimesASecond) {
  FakeClock clock;
  std::ostringstream out;
  Progress progress(out, true, 60000000, clock.Reader());
  clock.now += milliseconds(1999);
  EXPECT_FALSE(progress.Due());
  progress.Show(1000000, 1);
  EXPECT_EQ(out.str(), "");

  clock.now += milliseconds(1);
  ASSERT_TRUE(progress.Due());
  progress.Show(12500000, 3);
  EXPECT_EQ(out.str(), "\r\033[Kvistrel-sim: 12.5 s of 60.0 s virtual time, 3 shots");

  clock.now += milliseconds(249);
  EXPECT_FALSE(progress.Due());
  clock.now += milliseconds(1);
  EXPECT_TRUE(progress.Due());
  out.str("");
  progress.Show(13000000, 1);
  EXPECT_EQ(out.str(), "\r\033[Kvistrel-sim: 13.0 s of 60.0 s virtual time, 1 shot");

  out.str("");
  progress.Clear();
  EXPECT_EQ(out.str(), "\r\033[K");
}

TEST(Progress, DisabledOrNeverShownWritesNothing) {
  FakeClock clock;
  std::ostringstream out;
  Progress off(out, false, 60000000, clock.Reader());
  clock.now += milliseconds(10000);
  EXPECT_FALSE(off.Due());
  off.Show(1000000, 1);
  off.Clear();
  Progress quick(out, true, 60000000, clock.Reader());
  quick.Clear();
  EXPECT_EQ(out.str(), "");
}

struct TerminalRun {
  std::string terminal;  // what the command wrote to the terminal
  std::string errFile;   // what it wrote to standard error, when that was a file
};

// Runs vistrel-sim with its output on a terminal (standard error in a file,
// if errToFile) until the terminal shows wanted, or for at most waitMs; then
// stops it.
TerminalRun OnTerminal(const std::vector<std::string>& args, const std::string& wanted, int waitMs,
                       bool errToFile = false) {
  test_support::TempDir work;
  const std::filesystem::path errPath = work.path() / "stderr";
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    if (chdir(work.path().c_str()) != 0) _exit(127);
    if (errToFile && freopen(errPath.c_str(), "w", stderr) == nullptr) _exit(127);
    std::vector<char*> argv = {const_cast<char*>(VISTREL_SIM_PATH)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(VISTREL_SIM_PATH, argv.data());
    _exit(127);
  }
  TerminalRun run;
  std::string& written = run.terminal;
  const auto until = std::chrono::steady_clock::now() + milliseconds(waitMs);
  while (child > 0 && written.find(wanted) == std::string::npos &&
         std::chrono::steady_clock::now() < until) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(terminal, &ready);
    timeval tick = {0, 50000};
    if (select(terminal + 1, &ready, nullptr, nullptr, &tick) <= 0) continue;
    char bytes[256];
    const ssize_t got = read(terminal, bytes, sizeof bytes);
    if (got <= 0) break;
    written.append(bytes, static_cast<size_t>(got));
  }
  if (child > 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  close(terminal);
  run.errFile = test_support::ReadHostFile(errPath);
  return run;
}

// A day of virtual polling takes far longer than two seconds of host time.
const std::vector<std::string> kLongRun = {"--run-for", "86400", "--press", "NOTE@1"};

TEST(ProgressOnATerminal, ShowsHowFarALongRunHasCome) {
  const std::string written =
      OnTerminal(kLongRun, " s of 86400.0 s virtual time, 1 shot", 20000).terminal;
  EXPECT_NE(written.find("vistrel-sim: "), std::string::npos) << written;
  EXPECT_NE(written.find(" s of 86400.0 s virtual time, 1 shot"), std::string::npos) << written;
}

TEST(ProgressOnATerminal, QuietShowsNothing) {
  std::vector<std::string> args = kLongRun;
  args.push_back("--quiet");
  EXPECT_EQ(OnTerminal(args, "virtual time", 2600).terminal, "");
}

TEST(ProgressOnATerminal, StandardErrorThatIsNoTerminalGetsNone) {
  const TerminalRun run = OnTerminal(kLongRun, "virtual time", 2600, true);
  EXPECT_EQ(run.terminal, "");
  EXPECT_EQ(run.errFile, "");
}

}  // namespace
}  // namespace desktop_test

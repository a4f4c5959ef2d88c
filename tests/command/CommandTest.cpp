// The qelexp command end to end: the built executable is run with pipes, as a
// user would run it, and its output is checked against GMP.
#include "oracle/PredicateOracle.h"
#include "oracle/RoundingOracle.h"

#include <gmpxx.h>
#include <gtest/gtest.h>
#include <png.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using PredicateOracle::Point;

struct Result {
  int status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;   // the signal that ended it, or 0
  std::string out, err;
  long maxRssKb = 0;
};

// How the child's standard output is set up, and a shell script to run it
// through when not empty: `sh -c script qelexp args...`, so that "$0" "$@" is
// the command line.
struct Launch {
  enum class Stdout { kPipe, kDevFull, kClosed } stdoutKind = Stdout::kPipe;
  std::string shell;
};

// Sends text to the child's standard input in large writes.
class Feeder {
 public:
  explicit Feeder(int fd) : fd_(fd) {}
  void Write(const std::string& text) {
    buffer_ += text;
    if (buffer_.size() >= (1u << 16)) Flush();
  }
  void Flush() {
    const char* p = buffer_.data();
    std::size_t left = buffer_.size();
    while (left > 0 && !broken_) {
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        broken_ = true;
        break;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    buffer_.clear();
  }

 private:
  int fd_;
  std::string buffer_;
  bool broken_ = false;
};

// The peak resident set of a running process (VmHWM), in kB; 0 once it is gone.
long PeakRssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// Runs qelexp with the arguments; `feed` writes its standard input from a
// thread of its own, `onOut` (when set) receives standard output as it comes
// instead of collecting it. SIGPIPE stays ignored in the child, as it is here:
// the command must cope with a broken pipe either way.
Result RunCommand(const std::vector<std::string>& args, const std::function<void(Feeder&)>& feed = {},
                  const std::function<void(const char*, std::size_t)>& onOut = {}, const Launch& launch = {}) {
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  if (launch.stdoutKind == Launch::Stdout::kPipe) posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  if (launch.stdoutKind == Launch::Stdout::kDevFull) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
  } else if (launch.stdoutKind == Launch::Stdout::kClosed) {
    posix_spawn_file_actions_addclose(&actions, 1);
  }
  std::vector<std::string> all = {QELEXP_COMMAND};
  if (!launch.shell.empty()) all = {"/bin/sh", "-c", launch.shell, QELEXP_COMMAND};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot run " << argv[0] << ": " << std::strerror(spawned);
    return {};
  }
  std::thread writer([&] {
    Feeder feeder(in[1]);
    if (feed) feed(feeder);
    feeder.Flush();
    close(in[1]);
  });
  Result r;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  char buf[1 << 16];
  int open = 2;
  while (open > 0) {
    // Sampled as the child runs: after an exec from this process, the
    // kernel's own maximum would start at this test's size.
    r.maxRssKb = std::max(r.maxRssKb, PeakRssKb(pid));
    const int ready = poll(fds, 2, 20);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else if (i == 0 && onOut) {
        onOut(buf, static_cast<std::size_t>(n));
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  writer.join();
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return r;
}

Result RunWithInput(const std::vector<std::string>& args, const std::string& input) {
  return RunCommand(args, [&](Feeder& f) { f.Write(input); });
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Hex(double x) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%a", x);
  return buf;
}

// Bytes outside printable ASCII as \xNN, for traces.
std::string Escaped(const std::string& text) {
  std::string out;
  char buf[8];
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

// A fresh folder under the test's temporary directory.
std::filesystem::path FreshFolder(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) /
                                    ("qelexp-" + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

int SignOf(double v) { return (v > 0) - (v < 0); }

// One answer line of eval: "<sign> agree" or "<sign> naive=<what>", for sum
// followed by " <rounded sum>". Returns false when the line has another form.
struct Answer {
  int sign = 9, naive = 9;
  bool agree = false;
  std::string naiveText;  // what follows "naive=": a sign, nan, inf or -inf
  std::string estimate;
};

bool ParseSign(const std::string& text, int& sign) {
  if (text != "-1" && text != "0" && text != "1") return false;
  sign = std::stoi(text);
  return true;
}

bool ParseAnswer(const std::string& line, bool withEstimate, Answer& a) {
  std::istringstream in(line);
  std::string sign, verdict, extra;
  if (!(in >> sign >> verdict) || !ParseSign(sign, a.sign)) return false;
  if (line.find("  ") != std::string::npos || line.find('\t') != std::string::npos) return false;
  a.agree = verdict == "agree";
  if (!a.agree) {
    if (verdict.rfind("naive=", 0) != 0) return false;
    a.naiveText = verdict.substr(6);
    const bool special = a.naiveText == "nan" || a.naiveText == "inf" || a.naiveText == "-inf";
    if (!special && !ParseSign(a.naiveText, a.naive)) return false;
  }
  if (withEstimate && !(in >> a.estimate)) return false;
  return !(in >> extra);
}

// The bits of a printed double: %.17g gives back the double it was made from.
std::uint64_t PrintedBits(const std::string& text) {
  return std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr));
}

// Whether the pieces occur in text in this order.
bool ContainsInOrder(const std::string& text, const std::vector<std::string>& pieces) {
  std::size_t at = 0;
  for (const std::string& piece : pieces) {
    at = text.find(piece, at);
    if (at == std::string::npos) return false;
    at += piece.size();
  }
  return true;
}

// The number after `prefix` in text, or -1.
long NumberAfter(const std::string& text, const std::string& prefix) {
  const std::size_t at = text.find(prefix);
  if (at == std::string::npos) return -1;
  const char* start = text.c_str() + at + prefix.size();
  char* end = nullptr;
  const long v = std::strtol(start, &end, 10);
  return end == start ? -1 : v;
}

TEST(CommandTest, VersionAndHelpAnswerWithStatusZero) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {{"--version"}, {"qelexp 1.", "\n"}},
      {{"--help"}, {"qelexp demo [--out DIR]", "qelexp eval [FILE|-]", "--version"}},
      {{"demo", "--help"}, {"demo-output/", "naive.png", "exact.png", "naive-vs-exact.png", "0 to 255 in units of u"}},
      {{"eval", "--help"}, {"naive=nan", "orient2d", "orient3d", "incircle", "insphere", "sum",
                            "rounded to the nearest double", "sum 1e16 1 -1e16   prints   1 naive=0 1", "'error'",
                            "Exit status"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const Result r = RunWithInput(c.args, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(ContainsInOrder(r.out, c.pieces)) << r.out;
    EXPECT_EQ(r.err, "");
  }
  const Result version = RunWithInput({"--version"}, "");
  EXPECT_EQ(Lines(version.out).size(), 1u);
}

// Usage errors print the usage on standard error, nothing on standard output,
// and exit with status 2; an input that cannot be opened exits 2 as well but
// is not a usage error.
TEST(CommandTest, UsageErrorsExitWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
    const char* usage;  // the usage line expected on standard error, or null
  };
  const Case cases[] = {
      {{}, "qelexp: missing command", "Usage: qelexp demo [--out DIR]"},
      {{"frobnicate"}, "unknown command 'frobnicate'", "Usage: qelexp demo [--out DIR]"},
      {{"frob\x1b[2J"}, "unknown command 'frob\\x1b[2J'", "Usage: qelexp demo [--out DIR]"},
      {{"--version", "extra"}, "unexpected argument 'extra' after --version", "Usage: qelexp demo [--out DIR]"},
      {{"--help", "extra"}, "unexpected argument 'extra' after --help", "Usage: qelexp demo [--out DIR]"},
      {{"demo", "--colour"}, "unexpected argument '--colour'", "Usage: qelexp demo [--out DIR]"},
      {{"demo", "--out"}, "--out needs a folder", "Usage: qelexp demo [--out DIR]"},
      {{"demo", "--help", "extra"}, "unexpected argument 'extra'", "Usage: qelexp demo [--out DIR]"},
      {{"eval", "--fast"}, "unexpected argument '--fast'", "Usage: qelexp eval [FILE|-]"},
      {{"eval", "a.txt", "b.txt"}, "extra argument 'b.txt'", "Usage: qelexp eval [FILE|-]"},
      {{"eval", "--help", "-", "-"}, "extra argument '-'", "Usage: qelexp eval [FILE|-]"},
      {{"eval", "/nonexistent/queries.txt"}, "cannot open /nonexistent/queries.txt: No such file or directory",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Result r = RunWithInput(c.args, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (c.usage != nullptr) {
      EXPECT_NE(r.err.find(c.usage), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err.find("Usage:"), std::string::npos) << r.err;
    }
  }
}

// Every subcommand that writes, into a full device and into a closed standard
// output: the reason on standard error and status 2, not a silent success.
TEST(CommandTest, FailedWritesExitWithTheReason) {
  const std::filesystem::path dir = FreshFolder("full");
  const std::vector<std::vector<std::string>> commands = {
      {"--version"}, {"--help"}, {"eval", "--help"}, {"demo", "--help"}, {"eval"}, {"demo", "--out", dir.string()}};
  const struct {
    Launch::Stdout kind;
    const char* reason;
  } outputs[] = {{Launch::Stdout::kDevFull, "No space left on device"}, {Launch::Stdout::kClosed, "Bad file descriptor"}};
  for (const auto& output : outputs) {
    for (const std::vector<std::string>& args : commands) {
      SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : "") + ", " + output.reason);
      Launch launch;
      launch.stdoutKind = output.kind;
      const Result r = RunCommand(args, [](Feeder& f) { f.Write("sum 1 2\norient2d 0 0 1 0 0 1\n"); }, {}, launch);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, std::string("qelexp: write error: ") + output.reason + "\n");
    }
  }
  std::filesystem::remove_all(dir);
}

// A reader that goes away: the command ends by SIGPIPE, the status a shell
// expects (128 + 13), and says nothing, although SIGPIPE is ignored here and
// so in the child, which sees EPIPE instead.
TEST(CommandTest, BrokenPipeEndsQuietlyBySigpipe) {
  Launch launch;
  launch.shell = "{ \"$0\" \"$@\"; echo \"status $?\" >&2; } | head -n 1";
  const Result r = RunCommand({"eval"}, [](Feeder& f) {
    for (int i = 0; i < 200000; ++i) f.Write("sum 1 2\n");
  }, {}, launch);
  EXPECT_EQ(r.out, "1 agree 3\n");
  EXPECT_EQ(r.err, "status " + std::to_string(128 + SIGPIPE) + "\n");
}

// Random queries of every kind, in decimal and hexadecimal, nearly degenerate
// ones included; every output line is checked against GMP and the naive
// evaluation of the documented formulas.
TEST(CommandTest, EvalPrintsExactSignsAndNaiveDisagreements) {
  std::mt19937_64 rng(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed()));
  std::uniform_real_distribution<double> unit(-1, 1);
  struct Kind {
    const char* name;
    int dimension, points;
    bool lifted;
  };
  const Kind kinds[] = {{"orient2d", 2, 3, false}, {"orient3d", 3, 4, false}, {"incircle", 2, 4, true},
                        {"insphere", 3, 5, true}};
  std::string input = "# generated queries\n\n";
  std::vector<int> expected;
  std::vector<std::string> shown;
  int naiveWrong = 0;
  for (int i = 0; i < 400; ++i) {
    const Kind& k = kinds[i % 4];
    std::vector<Point> v;
    for (int j = 0; j < k.points; ++j) {
      Point p{0, 0, 0};
      for (int d = 0; d < k.dimension; ++d) p[static_cast<std::size_t>(d)] = unit(rng);
      v.push_back(p);
    }
    if (i % 3 == 0) {
      // The last point on the line through the first two (a few ulps off for
      // the in-tests, where it only has to be near the circle or sphere).
      const double t = unit(rng);
      for (int d = 0; d < k.dimension; ++d) {
        const auto dd = static_cast<std::size_t>(d);
        v.back()[dd] = v[0][dd] + t * (v[1][dd] - v[0][dd]);
      }
    }
    if (i % 3 == 1) {
      // The demo's configuration, collinear or a few ulps off.
      v[0] = {0.5 + static_cast<double>(rng() % 8) * 0x1p-53, 0.5 + static_cast<double>(rng() % 8) * 0x1p-53, 0.5};
      v[1] = {12, 12, 12};
      v[2] = {24, 24, 24};
    }
    std::string line = k.name;
    for (const Point& p : v) {
      for (int d = 0; d < k.dimension; ++d) {
        char buf[40];
        std::snprintf(buf, sizeof buf, (i + d) % 2 ? " %.17g" : " %a", p[static_cast<std::size_t>(d)]);
        line += buf;
      }
    }
    input += line + (i % 7 == 0 ? "   # trailing comment\n" : "\n");
    expected.push_back(PredicateOracle::Sign(v, k.dimension, k.lifted));
    shown.push_back(line);
  }
  const Result r = RunWithInput({"eval"}, input);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(shown[i]);
    Answer a;
    ASSERT_TRUE(ParseAnswer(lines[i], false, a)) << lines[i];
    EXPECT_EQ(a.sign, expected[i]);
    if (!a.agree) {
      EXPECT_NE(a.naive, expected[i]);
      ++naiveWrong;
    }
  }
  // The demo's points make the naive evaluation fail some of the time.
  EXPECT_GT(naiveWrong, 0);
}

TEST(CommandTest, EvalNaiveMarkerFollowsTheDoubleFormula) {
  // p = (0.5 + u, 0.5): below the line by one ulp, but the naive formula
  // (qx - px)(ry - py) - (qy - py)(rx - px) rounds to 0.
  const double px = 0.5 + 0x1p-53, py = 0.5;
  const double naive = (12 - px) * (24 - py) - (12 - py) * (24 - px);
  ASSERT_EQ(SignOf(naive), 0);
  const Result r = RunWithInput({"eval"}, "orient2d " + Hex(px) + " 0.5 12 12 24 24\norient2d 0 0 1 0 0 1\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "-1 naive=0\n1 agree\n");
}

// Lines of terms, the exact sum from GMP, and the double nearest to it from
// the rounding oracle: the printed value must be exactly that double.
struct SumLine {
  std::string text;
  std::vector<double> terms;
};

SumLine MakeSum(const std::vector<double>& terms, bool hex) {
  SumLine line{"sum", terms};
  char buf[40];
  for (const double t : terms) {
    std::snprintf(buf, sizeof buf, hex ? " %a" : " %.17g", t);
    line.text += buf;
  }
  return line;
}

void CheckSums(const std::vector<SumLine>& sums) {
  std::string input;
  for (const SumLine& s : sums) input += s.text + "\n";
  const Result r = RunWithInput({"eval"}, input);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), sums.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(sums[i].text.size() < 300 ? sums[i].text : sums[i].text.substr(0, 300) + "...");
    mpq_class exact = 0;
    double naive = 0;
    for (const double t : sums[i].terms) {
      exact += mpq_class(t);
      naive += t;
    }
    Answer a;
    ASSERT_TRUE(ParseAnswer(lines[i], true, a)) << lines[i];
    EXPECT_EQ(a.sign, sgn(exact));
    EXPECT_EQ(a.agree, SignOf(naive) == sgn(exact) && std::isfinite(naive));
    if (!a.agree && std::isfinite(naive)) {
      EXPECT_EQ(a.naive, SignOf(naive));
    }
    if (std::isinf(naive)) {
      EXPECT_EQ(a.naiveText, naive > 0 ? "inf" : "-inf");
    }
    const double nearest = RoundingOracle::Nearest(exact);
    EXPECT_EQ(PrintedBits(a.estimate), std::bit_cast<std::uint64_t>(nearest))
        << "printed " << a.estimate << ", nearest " << Hex(nearest);
  }
}

TEST(CommandTest, EvalSumsToTheNearestDoubleOfTheExactSum) {
  const double kTiny = std::numeric_limits<double>::denorm_min();
  std::vector<SumLine> sums = {
      {"sum 1e16 1 -1e16", {1e16, 1, -1e16}},
      {"sum", {}},
      {"sum 0x1p-1074 -4.9406564584124654e-324", {0x1p-1074, -0x1p-1074}},
      {"sum 4.9e-324 0x0.0000000000001p-1022 # two smallest subnormals", {0x1p-1074, 0x1p-1074}},
      {"sum 0.1 0.2 -0.3", {0.1, 0.2, -0.3}},
      {"sum\t-3.5\t 2 \r", {-3.5, 2}},
      // An estimate from the top 64 bits is wrong in the 10th digit for these.
      {"sum 0.7 1e-100", {0.7, 1e-100}},
      {"sum 1e100 1e-30", {1e100, 1e-30}},
      {"sum 3 0x1p-45", {3, 0x1p-45}},
      // Ties to even, and just off them.
      {"sum 1 0x1p-53", {1, 0x1p-53}},
      {"sum 1 0x1p-53 0x1p-1074", {1, 0x1p-53, kTiny}},
      {"sum 1 0x1p-53 -0x1p-1074", {1, 0x1p-53, -kTiny}},
      {"sum 0x1.0000000000001p0 0x1p-53", {0x1.0000000000001p0, 0x1p-53}},
      {"sum -0x1.0000000000003p0 -0x1p-53", {-0x1.0000000000003p0, -0x1p-53}},
      // Halfway from the largest double to 2^1024 rounds to infinity; below stays.
      {"sum 0x1.fffffffffffffp1023 0x1p970", {DBL_MAX, 0x1p970}},
      {"sum 0x1.fffffffffffffp1023 0x1p970 -0x1p-1074", {DBL_MAX, 0x1p970, -kTiny}},
      {"sum -0x1.fffffffffffffp1023 -0x1.fffffffffffffp969", {-DBL_MAX, -0x1.fffffffffffffp969}},
      {"sum 1e308 1e308", {1e308, 1e308}},
      {"sum 1e308 1e308 -1e308", {1e308, 1e308, -1e308}},
      {"sum 1e308 1e308 1e308 -1e308 -1e308 -1e308 1e-310", {1e308, 1e308, 1e308, -1e308, -1e308, -1e308, 1e-310}},
      {"sum 0x1p-1074 0x1p-1074 0x1p-1074 0x1p-1022", {kTiny, kTiny, kTiny, DBL_MIN}},
      {"sum 1 0x1p-200 -1 -0x1p-201 0x1p-1074", {1, 0x1p-200, -1, -0x1p-201, kTiny}},
  };
  std::mt19937_64 rng(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed()));
  const auto anyDouble = [&rng](int lowExponent, int highExponent) {
    const double m = 1.0 + static_cast<double>(rng() >> 12) * 0x1p-52;
    const int e = lowExponent + static_cast<int>(rng() % static_cast<std::uint64_t>(highExponent - lowExponent + 1));
    return (rng() & 1 ? -1.0 : 1.0) * std::ldexp(m, e);
  };
  for (int i = 0; i < 120; ++i) {
    std::vector<double> terms;
    switch (i % 4) {
      case 0:  // cancellation: pairs x, -x in shuffled order around a small residue
        for (int k = 0; k < 20; ++k) {
          const double x = anyDouble(-200, 300);
          terms.push_back(x);
          terms.push_back(-x);
        }
        terms.push_back(anyDouble(-1074, -900));
        std::shuffle(terms.begin(), terms.end(), rng);
        break;
      case 1:  // mixed scales, the whole exponent range
        for (int k = 0; k < 30; ++k) terms.push_back(anyDouble(-1074, 1020));
        break;
      case 2:  // long: compacted several times, beyond the double range in between
        for (int k = 0; k < 3000; ++k) terms.push_back(k % 3 == 2 ? anyDouble(-60, 0) : (k % 3 ? -1e308 : 1e308));
        for (int k = 0; k < 1500; ++k) terms.push_back(1e308);
        for (int k = 0; k < 1500; ++k) terms.push_back(-1e308);
        break;
      default:  // long and nearly cancelling: errors of the running estimate add up
        for (int k = 0; k < 2500; ++k) {
          const double x = anyDouble(-30, 30);
          terms.push_back(x);
          terms.push_back(-x * (1 + 0x1p-52));
        }
        break;
    }
    sums.push_back(MakeSum(terms, i % 2 == 0));
  }
  CheckSums(sums);
}

// One output line for every line that is not blank or a comment, in input
// order: the answer, or "error" with the message on standard error. Control
// characters make a line bad wherever they are and are escaped in messages.
TEST(CommandTest, EvalAnswersEveryQueryLineInOrder) {
  using namespace std::string_literals;
  struct Case {
    std::string line;
    const char* answer;   // the output line; null for a line that prints nothing
    const char* message;  // for "error": what standard error says
  };
  const std::string longWord(5000, '7');
  const Case cases[] = {
      {"orient2d 0 0 1 0 0 1", "1 agree", nullptr},
      {"orient2e 0 0 1 0 0 1", "error", "unknown query 'orient2e'"},
      {"orient2d 0 0 1 0 0", "error", "orient2d needs 6 numbers, found 5"},
      {"incircle 0 0 1 0 0 1 0.5 0.5 9", "error", "incircle needs 8 numbers, found 9"},
      {"orient3d 0 0 0 1 0 0 0 1 0 0 0 one", "error", "'one' is not a number"},
      {"sum 1 2 1e400", "error", "'1e400' overflows to infinity"},
      {"sum 0x1p1024", "error", "'0x1p1024' overflows to infinity"},
      {"sum nan", "error", "'nan' is a NaN"},
      {"orient2d inf 0 1 0 0 1", "error", "'inf' is infinite"},
      {"sum -Infinity", "error", "'-Infinity' is infinite"},
      {"sum 0x1.8p", "error", "'0x1.8p' is not a number"},
      {"   # only a comment", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"sum 1e16 1 -1e16", "1 naive=0 1", nullptr},
      {"insphere 0 0 0 1 0 0 0 1 0 0 0 -1 0.25 0.25", "error", "insphere needs 15 numbers, found 14"},
      {"sum 1 2 ", "1 agree 3", nullptr},
      // A NUL ends the number for strtod, but not the line.
      {"orient2d 0 0 1 0 0 1\0garbage"s, "error", "the line holds the control character \\x00"},
      {"sum 1 2 # a bell \a in a comment", "error", "the line holds the control character \\x07"},
      {"  \x1b[2J  # only blanks, a comment and an escape", "error", "the line holds the control character \\x1b"},
      {"sum 1\x7f", "error", "the line holds the control character \\x7f"},
      {"orient2d\xc3\xa9 0 0 1 0 0 1", "error", "unknown query 'orient2d\\xc3\\xa9'"},
      {"sum 2 2 # UTF-8 in a comment is text: caf\xc3\xa9", "1 agree 4", nullptr},
      {"sum 1 2\r", "1 agree 3", nullptr},
      {"sum " + longWord, "error", "too long to be a number"},
      {"sum -1 -1", "-1 agree -2", nullptr},
      // Hexadecimal text names its bits: a number that is not a double is
      // refused, never rounded, whatever the query.
      {"orient2d 0 0 1 1 0x1p-1080 0", "error", "'0x1p-1080' is not a double (the nearest is 0x0p+0)"},
      {"sum 0x1.00000000000001p0 -1", "error", "'0x1.00000000000001p0' is not a double (the nearest is 0x1p+0)"},
      {"sum 0x1.00000000000008p0", "error", "'0x1.00000000000008p0' is not a double"},
      {"sum -0x1.8p-1075", "error", "'-0x1.8p-1075' is not a double"},
      {"sum 0x1p-1074 -0x0.0000000000001p-1022 0X1.FFFFFFFFFFFFFP+1023 -0x1.fffffffffffffp1023 0x10p-4 "
       "0x1.000000000000000000p0",
       "1 agree 2", nullptr},
      // Past one word too many the words are only counted.
      {"orient2d 0 0 1 0 0 1 0 x y", "error", "orient2d needs 6 numbers, found 9"},
      {"orient2d 0 0 1 0 0 1 x", "error", "'x' is not a number"},
  };
  const std::filesystem::path dir = FreshFolder("bad");
  const std::filesystem::path file = dir / "queries.txt";
  std::string expectedOut;
  {
    std::ofstream out(file, std::ios::binary);
    for (const Case& c : cases) {
      out << c.line << "\n";
      if (c.answer != nullptr) expectedOut += std::string(c.answer) + "\n";
    }
    out << "sum 5";  // a last line without its newline
    expectedOut += "1 agree 5\n";
  }
  const Result r = RunWithInput({"eval", file.string()}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, expectedOut);
  const std::vector<std::string> errors = Lines(r.err);
  std::size_t next = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].message == nullptr) continue;
    SCOPED_TRACE(Escaped(cases[i].line.substr(0, 60)));
    ASSERT_LT(next, errors.size());
    const std::string& e = errors[next++];
    EXPECT_EQ(e.rfind("qelexp eval: " + file.string() + ":" + std::to_string(i + 1) + ": ", 0), 0u) << e;
    EXPECT_NE(e.find(cases[i].message), std::string::npos) << e;
    // Nothing raw reaches the terminal, and a long token is cut.
    for (const char ch : e) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << e;
    EXPECT_LT(e.size(), 200u);
  }
  EXPECT_EQ(next, errors.size());
  std::filesystem::remove_all(dir);
}

// A predicate line of more than 2^31 - 1 numbers: a count in an int would
// wrap and index the numbers below their array. Four gigabytes through a pipe
// take long under a sanitizer, so only the plain build runs it.
TEST(CommandTest, EvalCountsNumbersPastTheIntRange) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "too slow under a sanitizer";
#endif
  constexpr std::uint64_t kNumbers = (std::uint64_t{1} << 31) + 6;
  const Result r = RunCommand({"eval"}, [](Feeder& f) {
    f.Write("orient2d");
    const std::string block(std::size_t{1} << 20, ' ');
    std::string zeros = block;
    for (std::size_t i = 1; i < zeros.size(); i += 2) zeros[i] = '0';  // " 0 0 0 ...": 2^19 numbers
    std::uint64_t left = kNumbers;
    for (; left >= zeros.size() / 2; left -= zeros.size() / 2) f.Write(zeros);
    for (; left > 0; --left) f.Write(" 0");
    f.Write("\norient2d 0 0 1 0 0 1\n");
  });
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "error\n1 agree\n");
  EXPECT_NE(r.err.find("orient2d needs 6 numbers, found " + std::to_string(kNumbers)), std::string::npos) << r.err;
}

// The naive value as the doubles give it: a NaN or an infinity is shown, not
// read as a sign.
TEST(CommandTest, EvalShowsANaiveNaNOrInfinityAsItIs) {
  const auto naive = [](double ax, double ay, double bx, double by, double cx, double cy) {
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
  };
  ASSERT_TRUE(std::isnan(naive(0, 0, 1e300, 1e300, 1e300, 1e300)));
  ASSERT_EQ(naive(0, 0, 1e300, 1e300, 1e300, -1e300), -std::numeric_limits<double>::infinity());
  ASSERT_EQ(naive(0, 0, 1e300, -1e300, 1e300, 1e300), std::numeric_limits<double>::infinity());
  const Result r = RunWithInput({"eval"},
                                "orient2d 0 0 1e300 1e300 1e300 1e300\n"
                                "orient2d 0 0 1e300 1e300 1e300 -1e300\n"
                                "orient2d 0 0 1e300 -1e300 1e300 1e300\n"
                                "sum 1e308 1e308 -1e308\n"
                                "sum -1e308 -1e308 1e308 1e308\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0 naive=nan\n-1 naive=-inf\n1 naive=inf\n1 naive=inf 1e+308\n0 naive=-inf 0\n");
}

// Lines whose exact signs are known without arithmetic: p = (0.5 + x h,
// 0.5 + y h) against q = (12, 12), r = (24, 24) has the sign of y - x. With
// h = 2^-53 (the demo's points) the filter cannot decide most lines and they
// take the exact path; with h = 2^-20 the double evaluation is exact and only
// the collinear ones do. Every `exactEvery`-th line uses the small step. One
// long sum rides along in the middle.
struct Stream {
  long lines, sumTerms, exactEvery;
};

void LinePoint(long i, const Stream& s, int& x, int& y, double& h) {
  x = static_cast<int>(i % 61);
  y = static_cast<int>((i / 61) % 59);
  h = i % s.exactEvery == 0 ? 0x1p-53 : 0x1p-20;
}

void StreamQueries(Feeder& f, const Stream& s) {
  char buf[96];
  for (long i = 0; i < s.lines; ++i) {
    int x = 0, y = 0;
    double h = 0;
    LinePoint(i, s, x, y, h);
    std::snprintf(buf, sizeof buf, "orient2d %a %a 12 12 24 24\n", 0.5 + x * h, 0.5 + y * h);
    f.Write(buf);
    if (i == s.lines / 2) {
      // 1e300 and -1e300 cancel; the ones and the tiny term remain.
      f.Write("sum");
      for (long t = 0; t < s.sumTerms; ++t) f.Write(t % 3 == 0 ? " 1e300" : t % 3 == 1 ? " 1" : " -1e300");
      f.Write(" -0x1p-1074\n");
    }
  }
}

struct StreamCheck {
  long lines = 0, wrong = 0;
  std::string sumLine, partial;
};

void CheckStreamed(StreamCheck& c, const char* data, std::size_t n, const Stream& s) {
  c.partial.append(data, n);
  std::size_t start = 0;
  for (std::size_t nl; (nl = c.partial.find('\n', start)) != std::string::npos; start = nl + 1) {
    const std::string line = c.partial.substr(start, nl - start);
    if (c.lines == s.lines / 2 + 1 && c.sumLine.empty()) {
      c.sumLine = line;
      continue;
    }
    int x = 0, y = 0;
    double h = 0;
    LinePoint(c.lines++, s, x, y, h);
    const int sign = (y > x) - (y < x);
    if (line.rfind(std::to_string(sign) + " ", 0) != 0) ++c.wrong;
  }
  c.partial.erase(0, start);
}

TEST(CommandTest, EvalStreamsAMillionLinesInFlatMemory) {
#if defined(__SANITIZE_ADDRESS__)
  // Under the sanitizer every arena set-up costs milliseconds: fewer lines,
  // one in a hundred on the demo's points.
  const Stream big = {50000, 9999, 100};
#else
  const Stream big = {1000000, 199998, 1};
#endif
  const Stream small = {big.lines / 50, big.sumTerms / 50 / 3 * 3, big.exactEvery};
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer keeps freed memory in a quarantine (256 MiB by default) and
  // writes the shadow of every 16 MiB block freed into it, so the child's peak
  // would grow with how many blocks the quarantine holds, that is with how
  // many exact evaluations ran, not with what the command keeps.
  const char* asanOptions = std::getenv("ASAN_OPTIONS");
  const std::string savedOptions = asanOptions != nullptr ? asanOptions : "";
  setenv("ASAN_OPTIONS", (savedOptions + (savedOptions.empty() ? "" : ":") + "quarantine_size_mb=0").c_str(), 1);
#endif
  long rss[2] = {0, 0};
  for (int pass = 0; pass < 2; ++pass) {
    const Stream& s = pass == 0 ? small : big;
    StreamCheck check;
    const Result r = RunCommand({"eval", "-"}, [&](Feeder& f) { StreamQueries(f, s); },
                                [&](const char* data, std::size_t n) { CheckStreamed(check, data, n, s); });
    SCOPED_TRACE(std::to_string(s.lines) + " lines");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(check.lines, s.lines);
    EXPECT_EQ(check.wrong, 0);
    // Each 1e300, 1, -1e300 leaves the naive sum at 0, so the last term
    // decides its sign; the exact sum is the count of ones less 2^-1074.
    Answer a;
    ASSERT_TRUE(ParseAnswer(check.sumLine, true, a)) << check.sumLine;
    EXPECT_EQ(a.sign, 1);
    EXPECT_EQ(a.naive, -1);
    // The nearest double to the count of ones less 2^-1074 is the count.
    const double ones = static_cast<double>(s.sumTerms / 3);
    EXPECT_EQ(PrintedBits(a.estimate), std::bit_cast<std::uint64_t>(ones)) << check.sumLine;
    rss[pass] = r.maxRssKb;
  }
#if defined(__SANITIZE_ADDRESS__)
  setenv("ASAN_OPTIONS", savedOptions.c_str(), 1);
#endif
  // Fifty times the input, the same memory: the arena is freed after every
  // exact predicate and the long sum is compacted as it goes.
  std::printf("peak RSS: %ld kB for %ld lines, %ld kB for %ld lines\n", rss[0], small.lines, rss[1], big.lines);
#if defined(__SANITIZE_ADDRESS__)
  const long slackKb = 8 * 1024;  // the sanitizer's own bookkeeping grows a little
#else
  const long slackKb = 4 * 1024;
#endif
  EXPECT_LT(rss[1] - rss[0], slackKb) << "max RSS " << rss[0] << " kB, then " << rss[1] << " kB";
}

// A running total far beyond the double range is compacted like any other:
// ten times the terms, the same memory.
TEST(CommandTest, EvalSumBeyondTheDoubleRangeRunsInFlatMemory) {
#if defined(__SANITIZE_ADDRESS__)
  const long terms[2] = {40000, 400000};
#else
  const long terms[2] = {400000, 4000000};
#endif
  long rss[2] = {0, 0};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(std::to_string(terms[pass]) + " terms 1e308");
    const Result r = RunCommand({"eval"}, [&](Feeder& f) {
      f.Write("sum");
      for (long t = 0; t < terms[pass]; ++t) f.Write(" 1e308");
      f.Write("\nsum");
      // And back into the range: the total then rounds to 1e308 + 2.5 exactly.
      for (long t = 0; t < terms[pass]; ++t) f.Write(" 1e308");
      for (long t = 1; t < terms[pass]; ++t) f.Write(" -1e308");
      f.Write(" 2.5\n");
    });
    EXPECT_EQ(r.status, 0) << r.err;
    const mpq_class back = mpq_class(1e308) + mpq_class(2.5);
    char expected[64];
    std::snprintf(expected, sizeof expected, "1 naive=inf %.17g", RoundingOracle::Nearest(back));
    EXPECT_EQ(r.out, std::string("1 naive=inf inf\n") + expected + "\n");
    rss[pass] = r.maxRssKb;
  }
  std::printf("peak RSS: %ld kB for %ld terms, %ld kB for %ld terms\n", rss[0], terms[0], rss[1], terms[1]);
  EXPECT_GT(rss[0], 0);
  EXPECT_LT(rss[1] - rss[0], 4 * 1024) << "max RSS " << rss[0] << " kB, then " << rss[1] << " kB";
}

// Decoded 8-bit RGB pixels of a PNG file.
struct Image {
  png_uint_32 width = 0, height = 0;
  std::vector<unsigned char> rgb;
  std::array<unsigned char, 3> At(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

bool ReadPng(const std::filesystem::path& path, Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  png.format = PNG_FORMAT_RGB;
  image.width = png.width;
  image.height = png.height;
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  return png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) != 0;
}

// The colours --help documents for +1, 0 and -1, and the ink of the labels.
std::array<unsigned char, 3> SignColor(int sign) {
  if (sign > 0) return {66, 117, 196};
  if (sign < 0) return {240, 168, 48};
  return {16, 16, 16};
}

bool IsSignColor(const std::array<unsigned char, 3>& c) {
  return c == SignColor(1) || c == SignColor(0) || c == SignColor(-1);
}

bool IsPaper(const std::array<unsigned char, 3>& c) { return c[0] == 255 && c[1] == 255 && c[2] == 255; }

// The top left corner of the first panel at or right of column `fromX`: the
// first pixel in a sign colour, scanning rows from the top. The labels are in
// another ink and the colour key lies below the panels.
bool FindPanel(const Image& image, int fromX, int& left, int& top) {
  for (int y = 0; y < static_cast<int>(image.height); ++y) {
    for (int x = fromX; x < static_cast<int>(image.width); ++x) {
      if (IsSignColor(image.At(x, y))) {
        left = x;
        top = y;
        return true;
      }
    }
  }
  return false;
}

// Whether the rectangle holds ink: something drawn other than paper and the
// panel's colours.
bool HasInk(const Image& image, int x0, int y0, int x1, int y1) {
  for (int y = std::max(y0, 0); y < std::min(y1, static_cast<int>(image.height)); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, static_cast<int>(image.width)); ++x) {
      const auto c = image.At(x, y);
      if (!IsPaper(c) && !IsSignColor(c)) return true;
    }
  }
  return false;
}

TEST(CommandTest, DemoWritesThePicturesAndCountsTheWrongSigns) {
  const std::filesystem::path dir = FreshFolder("demo") / "nested" / "out";
  const Result r = RunWithInput({"demo", "--out", dir.string()}, "");
  ASSERT_EQ(r.status, 0) << r.err;

  Image naive, exact, both;
  ASSERT_TRUE(ReadPng(dir / "naive.png", naive));
  ASSERT_TRUE(ReadPng(dir / "exact.png", exact));
  ASSERT_TRUE(ReadPng(dir / "naive-vs-exact.png", both));
  // Panels: the single pictures' one and the two of the combined picture.
  struct Panel {
    const Image* image;
    int left, top;
    bool naive;
  };
  std::vector<Panel> panels;
  for (const auto& [image, isNaive] : {std::pair{&naive, true}, std::pair{&exact, false}}) {
    Panel p{image, 0, 0, isNaive};
    ASSERT_TRUE(FindPanel(*image, 0, p.left, p.top));
    panels.push_back(p);
  }
  Panel left{&both, 0, 0, true}, right{&both, 0, 0, false};
  ASSERT_TRUE(FindPanel(both, 0, left.left, left.top));
  ASSERT_TRUE(FindPanel(both, left.left + 256, right.left, right.top));
  panels.push_back(left);
  panels.push_back(right);

  int wrong = 0, naiveZeros = 0;
  for (const Panel& p : panels) {
    ASSERT_LE(static_cast<png_uint_32>(p.left + 256), p.image->width);
    ASSERT_LE(static_cast<png_uint_32>(p.top + 256), p.image->height);
    // Labelled alike: a title above, the y scale to the left, the x scale
    // below, the colour key and the caption under that.
    EXPECT_TRUE(HasInk(*p.image, p.left, p.top - 30, p.left + 256, p.top - 14)) << "title";
    EXPECT_TRUE(HasInk(*p.image, p.left - 30, p.top, p.left - 5, p.top + 256)) << "y scale";
    EXPECT_TRUE(HasInk(*p.image, p.left, p.top + 257, p.left + 256, p.top + 280)) << "x scale";
    EXPECT_TRUE(HasInk(*p.image, 0, p.top + 290, static_cast<int>(p.image->width),
                       static_cast<int>(p.image->height)))
        << "caption";
  }
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const double px = 0.5 + x * 0x1p-53, py = 0.5 + y * 0x1p-53;
      const int truth = PredicateOracle::Sign({{px, py, 0}, {12, 12, 0}, {24, 24, 0}}, 2, false);
      ASSERT_EQ(truth, (y > x) - (y < x));
      const int n = SignOf((12 - px) * (24 - py) - (12 - py) * (24 - px));
      if (n != truth) ++wrong;
      if (n == 0) ++naiveZeros;
      // y grows upward: the panel's top row is y = 255.
      for (const Panel& p : panels) {
        ASSERT_EQ(p.image->At(p.left + x, p.top + 255 - y), SignColor(p.naive ? n : truth))
            << "x " << x << " y " << y << " panel at " << p.left << ", " << p.top;
      }
    }
  }
  EXPECT_GT(naiveZeros, 256);  // the naive picture is not the exact line
  EXPECT_NE(r.out.find("naive doubles: " + std::to_string(wrong) + " of 65536 signs are wrong"), std::string::npos)
      << r.out;
  const long decided = NumberAfter(r.out, "filter: decided ");
  EXPECT_GE(decided, 0) << r.out;
  EXPECT_LT(decided, 65536);
  EXPECT_TRUE(ContainsInOrder(r.out, {"filter: decided ", " of 65536 calls"})) << r.out;
  EXPECT_GT(NumberAfter(r.out, "exact path: "), 0) << r.out;
  EXPECT_TRUE(ContainsInOrder(r.out, {"exact path: ", " ns per predicate"})) << r.out;
  EXPECT_NE(r.out.find((dir / "naive-vs-exact.png").string()), std::string::npos);
  // Only the six pictures (three of them the constructed point's): no
  // temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 6);
  for (const char* name : {"intersection-naive.png", "intersection-exact.png", "intersection-naive-vs-exact.png"}) {
    EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  }
  std::filesystem::remove_all(dir.parent_path().parent_path());
}

// Under a file size limit of 1 KiB the first picture cannot be written: the
// reason on standard error, status 2, and no partial picture, neither a new
// one nor over the picture a previous run left.
TEST(CommandTest, DemoLeavesNoPartialPictureWhenAWriteFails) {
  const std::filesystem::path dir = FreshFolder("limit");
  {
    std::ofstream old(dir / "naive.png");
    old << "from before";
  }
  Launch launch;
  launch.shell = "ulimit -f 2 && exec \"$0\" \"$@\"";
  const Result r = RunCommand({"demo", "--out", dir.string()}, {}, {}, launch);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "qelexp: write error: " + (dir / "naive.png").string() + ": File too large\n");
  EXPECT_EQ(r.out, "");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"naive.png"});
  std::ifstream old(dir / "naive.png");
  std::string text;
  std::getline(old, text);
  EXPECT_EQ(text, "from before");
  std::filesystem::remove_all(dir);
}

}  // namespace

// The qelexp command end to end: the built executable is run with pipes, as a
// user would run it, and its output is checked against GMP.
#include "oracle/PredicateOracle.h"

#include <gmpxx.h>
#include <gtest/gtest.h>
#include <png.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
  std::string out, err;
  long maxRssKb = 0;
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

// Runs qelexp with the arguments; `feed` writes its standard input from a
// thread of its own, `onOut` (when set) receives standard output as it comes
// instead of collecting it.
Result RunCommand(const std::vector<std::string>& args, const std::function<void(Feeder&)>& feed = {},
           const std::function<void(const char*, std::size_t)>& onOut = {}) {
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<std::string> all = {QELEXP_COMMAND};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, QELEXP_COMMAND, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot run " << QELEXP_COMMAND << ": " << std::strerror(spawned);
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
    if (poll(fds, 2, -1) < 0) {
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
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.maxRssKb = usage.ru_maxrss;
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

// A fresh folder under the test's temporary directory.
std::filesystem::path FreshFolder(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) /
                                    ("qelexp-" + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

int SignOf(double v) { return (v > 0) - (v < 0); }

// One answer line of eval: "<sign> agree" or "<sign> naive=<sign>", for sum
// followed by " <estimate>". Returns false when the line has another form.
struct Answer {
  int sign = 9, naive = 9;
  bool agree = false;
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
  if (!a.agree && (verdict.rfind("naive=", 0) != 0 || !ParseSign(verdict.substr(6), a.naive))) return false;
  if (withEstimate && !(in >> a.estimate)) return false;
  return !(in >> extra);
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
      {{"demo", "--help"}, {"demo-output/", "naive.png", "exact.png", "naive-vs-exact.png"}},
      {{"eval", "--help"}, {"orient2d", "orient3d", "incircle", "insphere", "sum", "ESTIMATE",
                            "sum 1e16 1 -1e16   prints   1 naive=0 1", "Exit status"}},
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

TEST(CommandTest, UsageErrorsExitWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{}, ""},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"demo", "--colour"}, "unexpected argument '--colour'"},
      {{"demo", "--out"}, "--out needs a folder"},
      {{"eval", "--fast"}, "unexpected argument '--fast'"},
      {{"eval", "/nonexistent/queries.txt"}, "cannot open /nonexistent/queries.txt: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Result r = RunWithInput(c.args, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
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

TEST(CommandTest, EvalSumsExactlyAndPrintsAnEstimate) {
  struct Case {
    const char* line;
    std::vector<double> terms;
  };
  const Case cases[] = {
      {"sum 1e16 1 -1e16", {1e16, 1, -1e16}},
      {"sum", {}},
      {"sum 0x1p-1074 -4.9406564584124654e-324", {0x1p-1074, -0x1p-1074}},
      {"sum 4.9e-324 0x0.0000000000001p-1022 # two smallest subnormals", {0x1p-1074, 0x1p-1074}},
      {"sum 1e308 1e308 -1e308 -1e308 1e-300", {1e308, 1e308, -1e308, -1e308, 1e-300}},
      {"sum 0.1 0.2 -0.3", {0.1, 0.2, -0.3}},
      {"sum 1 0x1p-200 -1 -0x1p-201 0x1p-1074", {1, 0x1p-200, -1, -0x1p-201, 0x1p-1074}},
      {"sum\t-3.5\t 2 \r", {-3.5, 2}},
  };
  std::string input;
  for (const Case& c : cases) input += std::string(c.line) + "\n";
  const Result r = RunWithInput({"eval"}, input);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), std::size(cases));
  EXPECT_EQ(lines[0], "1 naive=0 1");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(cases[i].line);
    mpq_class exact = 0;
    double naive = 0;
    for (double t : cases[i].terms) {
      exact += mpq_class(t);
      naive += t;
    }
    Answer a;
    ASSERT_TRUE(ParseAnswer(lines[i], true, a)) << lines[i];
    EXPECT_EQ(a.sign, sgn(exact));
    EXPECT_EQ(a.agree, SignOf(naive) == sgn(exact));
    if (!a.agree) {
      EXPECT_EQ(a.naive, SignOf(naive));
    }
    const double estimate = std::strtod(a.estimate.c_str(), nullptr);
    const double truth = exact.get_d();
    EXPECT_LE(std::fabs(estimate - truth), std::fabs(truth) * 0x1p-30) << "estimate " << a.estimate << " exact " << truth;
  }
}

TEST(CommandTest, EvalReportsBadLinesAndEvaluatesTheOthers) {
  struct Case {
    const char* line;
    const char* message;  // empty for a good line
  };
  const std::string longWord(5000, '7');
  const Case cases[] = {
      {"orient2d 0 0 1 0 0 1", ""},
      {"orient2e 0 0 1 0 0 1", "unknown query 'orient2e'"},
      {"orient2d 0 0 1 0 0", "orient2d needs 6 numbers, found 5"},
      {"incircle 0 0 1 0 0 1 0.5 0.5 9", "incircle needs 8 numbers, found 9"},
      {"orient3d 0 0 0 1 0 0 0 1 0 0 0 one", "'one' is not a number"},
      {"sum 1 2 1e400", "'1e400' overflows to infinity"},
      {"sum 0x1p1024", "'0x1p1024' overflows to infinity"},
      {"sum nan", "'nan' is a NaN"},
      {"orient2d inf 0 1 0 0 1", "'inf' is infinite"},
      {"sum -Infinity", "'-Infinity' is infinite"},
      {"sum 0x1.8p", "'0x1.8p' is not a number"},
      {"   # only a comment", nullptr},
      {"", nullptr},
      {"sum 1e16 1 -1e16", ""},
      {"insphere 0 0 0 1 0 0 0 1 0 0 0 -1 0.25 0.25", "insphere needs 15 numbers, found 14"},
      {"sum 1 2 ", ""},
  };
  const std::filesystem::path dir = FreshFolder("bad");
  const std::filesystem::path file = dir / "queries.txt";
  {
    std::ofstream out(file);
    for (const Case& c : cases) out << c.line << "\n";
    out << "sum " << longWord << "\n";
  }
  const Result r = RunWithInput({"eval", file.string()}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "1 agree\n1 naive=0 1\n1 agree 3\n");
  const std::vector<std::string> errors = Lines(r.err);
  std::size_t next = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].message == nullptr || cases[i].message[0] == '\0') continue;
    SCOPED_TRACE(cases[i].line);
    ASSERT_LT(next, errors.size());
    const std::string where = file.string() + ":" + std::to_string(i + 1) + ": ";
    EXPECT_NE(errors[next].find(where + cases[i].message), std::string::npos) << errors[next];
    ++next;
  }
  ASSERT_EQ(errors.size(), next + 1);
  // Not ":" + std::string: GCC 12 at -O3 reports a false -Wrestrict overlap
  // inside the standard library's insert for that form.
  const std::string lastLine = std::string(":").append(std::to_string(std::size(cases) + 1)).append(": '7777");
  EXPECT_NE(errors.back().find(lastLine), std::string::npos);
  EXPECT_NE(errors.back().find("too long to be a number"), std::string::npos);
  EXPECT_LT(errors.back().size(), 200u);
  std::filesystem::remove_all(dir);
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
    const double ones = static_cast<double>(s.sumTerms / 3);
    EXPECT_LE(std::fabs(std::strtod(a.estimate.c_str(), nullptr) - ones), ones * 0x1p-30) << check.sumLine;
    rss[pass] = r.maxRssKb;
  }
  // Fifty times the input, the same memory: the arena is freed after every
  // exact predicate and the long sum is compacted as it goes.
  std::printf("max RSS: %ld kB for %ld lines, %ld kB for %ld lines\n", rss[0], small.lines, rss[1], big.lines);
#if defined(__SANITIZE_ADDRESS__)
  const long slackKb = 8 * 1024;  // the sanitizer's own bookkeeping grows a little
#else
  const long slackKb = 4 * 1024;
#endif
  EXPECT_LT(rss[1] - rss[0], slackKb) << "max RSS " << rss[0] << " kB, then " << rss[1] << " kB";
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

TEST(CommandTest, DemoWritesThePicturesAndCountsTheWrongSigns) {
  const std::filesystem::path dir = FreshFolder("demo") / "nested" / "out";
  const Result r = RunWithInput({"demo", "--out", dir.string()}, "");
  ASSERT_EQ(r.status, 0) << r.err;

  // The colours --help documents for +1, 0 and -1.
  const auto color = [](int sign) -> std::array<unsigned char, 3> {
    if (sign > 0) return {66, 117, 196};
    if (sign < 0) return {240, 168, 48};
    return {16, 16, 16};
  };
  Image naive, exact, both;
  ASSERT_TRUE(ReadPng(dir / "naive.png", naive));
  ASSERT_TRUE(ReadPng(dir / "exact.png", exact));
  ASSERT_TRUE(ReadPng(dir / "naive-vs-exact.png", both));
  ASSERT_EQ(naive.width, 256u);
  ASSERT_EQ(naive.height, 256u);
  ASSERT_EQ(exact.width, 256u);
  ASSERT_EQ(exact.height, 256u);
  EXPECT_GT(both.width, 512u);
  EXPECT_GT(both.height, 256u);

  int wrong = 0, naiveZeros = 0;
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const double px = 0.5 + x * 0x1p-53, py = 0.5 + y * 0x1p-53;
      const int truth = PredicateOracle::Sign({{px, py, 0}, {12, 12, 0}, {24, 24, 0}}, 2, false);
      ASSERT_EQ(truth, (y > x) - (y < x));
      const int n = SignOf((12 - px) * (24 - py) - (12 - py) * (24 - px));
      if (n != truth) ++wrong;
      if (n == 0) ++naiveZeros;
      // y grows upward: row 0 of the picture is y = 255.
      ASSERT_EQ(exact.At(x, 255 - y), color(truth)) << "x " << x << " y " << y;
      ASSERT_EQ(naive.At(x, 255 - y), color(n)) << "x " << x << " y " << y;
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
  std::filesystem::remove_all(dir.parent_path().parent_path());
}

}  // namespace

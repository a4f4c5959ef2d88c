// qelexp eval: exact signs of queries read one a line, next to what the naive
// double evaluation says. Streams: the input is read a token at a time with a
// bounded buffer, and every exact evaluation gives its arena back, so memory
// stays flat however long the input (or a single sum) is.
#include "Commands.h"
#include "Naive.h"

#include <QELExpFloatFieldExtensionTS.h>
#include <QELExpPredicates.h>
#include <QELExpSThreadAllocatorLifeCycle.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace Qelexp {
namespace {

// Longer tokens are not numbers we accept; this also bounds the buffer.
constexpr std::size_t kMaxToken = 4096;

// Tokens of one input stream: words separated by blanks, lines ended by a
// newline, '#' starting a comment that runs to the end of the line.
class TokenReader {
 public:
  enum class Kind { kWord, kEndOfLine, kEndOfFile };

  explicit TokenReader(std::FILE* in) : in_(in) { word_.reserve(kMaxToken); }

  /// The next token; a stream whose last line has no newline still ends that
  /// line with kEndOfLine before kEndOfFile.
  Kind Next() {
    if (lineEnded_) {
      lineEnded_ = false;
      ++line_;
    }
    int c = Get();
    while (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') c = Get();
    if (c == '#') {
      while (c != '\n' && c != EOF) c = Get();
    }
    if (c == '\n') return EndLine();
    if (c == EOF) {
      if (midLine_) return EndLine();
      return Kind::kEndOfFile;
    }
    midLine_ = true;
    word_.clear();
    tooLong_ = false;
    while (c != EOF && c != '\n' && c != '#' && c != ' ' && c != '\t' && c != '\r' && c != '\v' && c != '\f') {
      if (word_.size() < kMaxToken) {
        word_.push_back(static_cast<char>(c));
      } else {
        tooLong_ = true;
      }
      c = Get();
    }
    if (c != EOF) std::ungetc(c, in_);
    return Kind::kWord;
  }

  const std::string& Word() const { return word_; }
  /// Whether the current line still has unread tokens.
  bool MidLine() const { return midLine_; }
  bool TooLong() const { return tooLong_; }
  /// Number of the line the last token belongs to, from 1.
  unsigned long long Line() const { return line_; }
  bool Failed() const { return std::ferror(in_) != 0; }

 private:
  int Get() { return getc_unlocked(in_); }
  Kind EndLine() {
    midLine_ = false;
    lineEnded_ = true;
    return Kind::kEndOfLine;
  }

  std::FILE* in_;
  std::string word_;
  bool tooLong_ = false;
  bool midLine_ = false;
  bool lineEnded_ = false;  // the count moves on when the next line starts
  unsigned long long line_ = 1;
};

// A token quoted for a message, shortened when long.
std::string Quote(const std::string& word, bool tooLong) {
  const bool cut = tooLong || word.size() > 40;
  std::string quoted(1, '\'');
  quoted.append(word, 0, cut ? 40 : word.size());
  quoted.append(cut ? "...'" : "'");
  return quoted;
}

// Parses a decimal (rounded to nearest) or C99 hexadecimal number. Subnormal
// results are accepted although strtod flags them with ERANGE.
bool ParseNumber(const std::string& word, bool tooLong, double& value, std::string& why) {
  if (tooLong) {
    why = Quote(word, true) + " is too long to be a number";
    return false;
  }
  errno = 0;
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  const bool overflow = errno == ERANGE && std::isinf(value);
  if (end == word.c_str() || *end != '\0') {
    why = Quote(word, false) + " is not a number";
  } else if (std::isnan(value)) {
    why = Quote(word, false) + " is a NaN; only finite numbers are accepted";
  } else if (overflow) {
    why = Quote(word, false) + " overflows to infinity";
  } else if (std::isinf(value)) {
    why = Quote(word, false) + " is infinite; only finite numbers are accepted";
  } else {
    return true;
  }
  return false;
}

struct Query {
  const char* name;
  int count;  // numbers expected; -1 for any number
};

constexpr Query kQueries[] = {{"orient2d", 6}, {"orient3d", 12}, {"incircle", 8}, {"insphere", 15}, {"sum", -1}};
constexpr int kMostNumbers = 15;

const Query* FindQuery(const std::string& word) {
  for (const Query& q : kQueries) {
    if (word == q.name) return &q;
  }
  return nullptr;
}

// The exact sum of a stream of doubles. The running total lives in the
// thread's arena, which only grows; every kCompactEvery terms the total is
// peeled into a short list of doubles whose exact sum it is, every number is
// dropped, the arena is reset by the Release, and the total is rebuilt from
// the list. The peeling takes the estimate of what is left and subtracts it
// exactly; the estimate reads the top 64 bits of each part, so each round
// clears at least about 32 bits of a total that spans at most about 2,100 bits
// plus the logarithm of the number of terms.
class ExactSum {
 public:
  ExactSum() {
    QELExpSThreadAllocatorLifeCycle_AddRef();
    total_.emplace(0.0);
  }
  ~ExactSum() {
    total_.reset();
    QELExpSThreadAllocatorLifeCycle_Release();
  }
  ExactSum(const ExactSum&) = delete;
  ExactSum& operator=(const ExactSum&) = delete;

  void Add(double x) {
    *total_ = *total_ + QELExpFloatFieldExtensionTS(x);
    if (++pending_ == kCompactEvery) Compact();
  }
  int Sign() const { return total_->Sign(); }
  double Estimate() const { return static_cast<double>(*total_); }

 private:
  static constexpr int kCompactEvery = 1024;
  static constexpr int kMaxParts = 160;

  void Compact() {
    pending_ = 0;
    double parts[kMaxParts];
    int n = 0;
    {
      QELExpFloatFieldExtensionTS rest = *total_;
      while (!rest.IsZero()) {
        const double x = static_cast<double>(rest);
        // A total beyond the double range cannot be peeled; it stays in the
        // arena until it comes back.
        if (n == kMaxParts || x == 0.0 || !std::isfinite(x)) return;
        parts[n++] = x;
        rest = rest - QELExpFloatFieldExtensionTS(x);
      }
    }
    total_.reset();
    QELExpSThreadAllocatorLifeCycle_Release();
    QELExpSThreadAllocatorLifeCycle_AddRef();
    total_.emplace(0.0);
    for (int i = 0; i < n; ++i) *total_ = *total_ + QELExpFloatFieldExtensionTS(parts[i]);
  }

  std::optional<QELExpFloatFieldExtensionTS> total_;
  int pending_ = 0;
};

// Progress on a terminal: lines read, and the share of a regular file.
class Progress {
 public:
  explicit Progress(std::FILE* in) : enabled_(isatty(STDERR_FILENO) == 1), in_(in) {
    struct stat st;
    if (enabled_ && fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<double>(st.st_size);
    start_ = last_ = Clock::now();
  }

  void Tick(unsigned long long lines) {
    if (!enabled_ || (lines & 4095) != 0) return;
    const Clock::time_point now = Clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    if (size_ > 0) {
      const double done = 100.0 * static_cast<double>(ftello(in_)) / size_;
      std::fprintf(stderr, "\rqelexp eval: %llu lines, %.0f%%", lines, done);
    } else {
      std::fprintf(stderr, "\rqelexp eval: %llu lines", lines);
    }
    shown_ = true;
  }

  void Clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r%60s\r", "");
    shown_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  bool shown_ = false;
  std::FILE* in_;
  double size_ = 0;
  Clock::time_point start_, last_;
};

void PrintHelp() {
  std::printf(
      "Usage: qelexp eval [FILE|-]\n"
      "\n"
      "Reads one query a line from FILE (standard input when FILE is - or absent)\n"
      "and prints, for each, the exact sign (-1, 0 or 1), a space, and 'agree' when\n"
      "the naive double evaluation has the same sign or 'naive=<sign>' when not.\n"
      "\n"
      "Queries (points are given coordinate by coordinate):\n"
      "  orient2d ax ay bx by cx cy          > 0 when a, b, c turn counterclockwise\n"
      "  orient3d a b c d       (12 numbers) > 0 when d lies below the plane of\n"
      "                                        a, b, c (counterclockwise from above)\n"
      "  incircle a b c d        (8 numbers) > 0 when d lies inside the circle\n"
      "                                        through counterclockwise a, b, c\n"
      "  insphere a b c d e     (15 numbers) > 0 when e lies inside the sphere\n"
      "                                        through a, b, c, d (orient3d > 0)\n"
      "  sum x1 x2 ... xn                    the exact sum of the numbers\n"
      "\n"
      "The naive evaluation is the same determinant in doubles, or for sum the\n"
      "left-to-right double sum. For sum the line also carries an ESTIMATE of the\n"
      "exact sum, a double printed with 17 significant digits: it is close to the\n"
      "exact value but not necessarily its correct rounding. Example:\n"
      "  sum 1e16 1 -1e16   prints   1 naive=0 1\n"
      "\n"
      "Numbers are decimal (rounded to the nearest double) or C99 hexadecimal\n"
      "floating point such as 0x1.8p-3; subnormal numbers are accepted. Blank\n"
      "lines and everything from '#' to the end of a line are skipped.\n"
      "\n"
      "A bad line (unknown query, wrong count of numbers, a number that does not\n"
      "parse or overflows to infinity, a NaN or an infinity written out) prints\n"
      "nothing on standard output and a message naming the file and line on\n"
      "standard error; the other lines are still evaluated. Memory stays constant\n"
      "for any length of input. On a terminal, long inputs show progress on\n"
      "standard error.\n"
      "\n"
      "Exit status: 0 when every line was good, 1 when some line was bad, 2 when\n"
      "the input could not be read.\n");
}

class Evaluator {
 public:
  Evaluator(std::FILE* in, std::string name) : reader_(in), progress_(in), name_(std::move(name)) {}

  int Run() {
    for (;;) {
      const TokenReader::Kind kind = reader_.Next();
      if (kind == TokenReader::Kind::kEndOfFile) break;
      if (kind == TokenReader::Kind::kWord) {
        // The library reports only resource limits (std::bad_alloc, the arena's
        // std::length_error, std::overflow_error); they end this line alone.
        try {
          Line();
        } catch (const std::exception& e) {
          Bad(std::string("cannot evaluate: ") + e.what());
          if (reader_.MidLine()) SkipLine();
        }
      }
      progress_.Tick(reader_.Line());
    }
    progress_.Clear();
    if (reader_.Failed()) {
      std::fprintf(stderr, "qelexp eval: %s: read error: %s\n", name_.c_str(), std::strerror(errno));
      return kExitUsage;
    }
    return bad_ ? kExitBadInput : kExitOk;
  }

 private:
  // One query, the first word of which has just been read.
  void Line() {
    const Query* query = FindQuery(reader_.Word());
    if (query == nullptr) {
      Bad("unknown query " + Quote(reader_.Word(), reader_.TooLong()) +
          " (expected orient2d, orient3d, incircle, insphere or sum)");
      SkipLine();
      return;
    }
    if (query->count < 0) {
      Sum();
      return;
    }
    double v[kMostNumbers];
    int count = 0;
    std::string why;
    while (reader_.Next() == TokenReader::Kind::kWord) {
      double x = 0;
      if (why.empty() && !ParseNumber(reader_.Word(), reader_.TooLong(), x, why)) continue;
      if (count < kMostNumbers) v[count] = x;
      ++count;
    }
    if (!why.empty()) {
      Bad(why);
    } else if (count != query->count) {
      Bad(std::string(query->name) + " needs " + std::to_string(query->count) + " numbers, found " +
          std::to_string(count));
    } else {
      Predicate(*query, v);
    }
  }

  void Predicate(const Query& query, const double* v) {
    int exact = 0;
    double naive = 0;
    switch (query.count) {
      case 6:
        exact = QELExpPredicates::Orient2d(v, v + 2, v + 4);
        naive = NaiveOrient2d(v, v + 2, v + 4);
        break;
      case 12:
        exact = QELExpPredicates::Orient3d(v, v + 3, v + 6, v + 9);
        naive = NaiveOrient3d(v, v + 3, v + 6, v + 9);
        break;
      case 8:
        exact = QELExpPredicates::InCircle(v, v + 2, v + 4, v + 6);
        naive = NaiveInCircle(v, v + 2, v + 4, v + 6);
        break;
      default:
        exact = QELExpPredicates::InSphere(v, v + 3, v + 6, v + 9, v + 12);
        naive = NaiveInSphere(v, v + 3, v + 6, v + 9, v + 12);
        break;
    }
    Report(exact, SignOf(naive));
    std::fputc('\n', stdout);
  }

  void Sum() {
    ExactSum exact;
    double naive = 0;
    std::string why;
    while (reader_.Next() == TokenReader::Kind::kWord) {
      double x = 0;
      if (!why.empty() || !ParseNumber(reader_.Word(), reader_.TooLong(), x, why)) continue;
      exact.Add(x);
      naive += x;
    }
    if (!why.empty()) {
      Bad(why);
      return;
    }
    Report(exact.Sign(), SignOf(naive));
    std::printf(" %.17g\n", exact.Estimate());
  }

  static void Report(int exact, int naive) {
    if (exact == naive) {
      std::printf("%d agree", exact);
    } else {
      std::printf("%d naive=%d", exact, naive);
    }
  }

  void SkipLine() {
    while (reader_.Next() == TokenReader::Kind::kWord) {
    }
  }

  void Bad(const std::string& message) {
    bad_ = true;
    progress_.Clear();
    std::fflush(stdout);
    std::fprintf(stderr, "qelexp eval: %s:%llu: %s\n", name_.c_str(), reader_.Line(), message.c_str());
  }

  TokenReader reader_;
  Progress progress_;
  std::string name_;
  bool bad_ = false;
};

}  // namespace

int RunEval(int argc, char** argv) {
  const char* path = nullptr;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      PrintHelp();
      return kExitOk;
    }
    if (path == nullptr && (std::strcmp(argv[i], "-") == 0 || argv[i][0] != '-')) {
      path = argv[i];
    } else {
      std::fprintf(stderr, "qelexp eval: unexpected argument '%s' (see qelexp eval --help)\n", argv[i]);
      return kExitUsage;
    }
  }
  if (path == nullptr || std::strcmp(path, "-") == 0) return Evaluator(stdin, "<stdin>").Run();
  std::FILE* in = std::fopen(path, "r");
  if (in == nullptr) {
    std::fprintf(stderr, "qelexp eval: cannot open %s: %s\n", path, std::strerror(errno));
    return kExitUsage;
  }
  const int status = Evaluator(in, path).Run();
  std::fclose(in);
  return status;
}

}  // namespace Qelexp

// Fuzzer of qelexp eval: its parser and its sums. Two kinds of input, told
// apart by the first byte:
//
// - text (first byte below 0x80): the rest is fed to the evaluator as a file.
//   The output must hold exactly one line per line that is neither blank nor
//   a comment, in order, as the documented grammar decides from the input
//   alone: "error" for a bad line, with one message on the error stream,
//   otherwise the answer, whose sign comes from GMP (and for sum whose value
//   is the nearest double to the exact sum);
// - binary (first byte from 0x80): the rest is a stream of doubles summed
//   directly, finite bit patterns only, so that subnormals, the largest
//   doubles and totals far beyond the double range reach the compaction.
//
// The first byte also picks how often a sum is compacted (its low three
// bits), from every term to every 1024, so that short inputs compact often.

#include "examples/qelexp/Commands.h"
#include "examples/qelexp/Evaluator.h"
#include "examples/qelexp/Naive.h"
#include "tests/oracle/PredicateOracle.h"
#include "tests/oracle/RoundingOracle.h"

#include <QELExpExactSum.h>
#include <QELExpSThreadAllocatorLifeCycle.h>

#include "arena/ThreadArena.h"

#include <bit>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what, int line, const std::string& context) {
  std::fprintf(stderr, "MISMATCH at line %d: %s\n%s\n", line, what, context.c_str());
  std::abort();
}

#define FUZZ_CHECK(cond, context)                   \
  do {                                              \
    if (!(cond)) Fail(#cond, __LINE__, (context));  \
  } while (0)

constexpr int kCompactions[] = {1, 2, 3, 5, 8, 64, 1024};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool IsControl(unsigned char c) { return (c < 0x20 && c != '\n' && !IsBlank(static_cast<char>(c))) || c == 0x7F; }

// What the documented grammar makes of one input line.
struct Expected {
  bool query = false;  // neither blank nor a comment
  bool bad = false;
  std::string name;
  std::vector<double> numbers;
};

// A C99 hexadecimal number names its bits, so the grammar takes one only when
// it is a double exactly; then strtod rounds it the same way up and down.
bool InexactHexadecimal(const std::string& t) {
  const std::size_t i = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
  if (!(t.size() > i + 1 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X'))) return false;
  const int saved = std::fegetround();
  std::fesetround(FE_UPWARD);
  const double up = std::strtod(t.c_str(), nullptr);
  std::fesetround(FE_DOWNWARD);
  const double down = std::strtod(t.c_str(), nullptr);
  std::fesetround(saved);
  return std::memcmp(&up, &down, sizeof up) != 0;
}

// Tokens up to '#', each a whole strtod parse, finite, at most 4096 bytes, and
// a hexadecimal one a double exactly.
Expected Classify(const std::string& line) {
  Expected x;
  std::vector<std::string> tokens;
  std::string token;
  bool comment = false;
  for (const char c : line) {
    if (IsControl(static_cast<unsigned char>(c))) x.bad = true;
    if (comment) continue;
    if (c == '#') {
      comment = true;
    } else if (IsBlank(c)) {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
    } else {
      token += c;
    }
  }
  if (!token.empty()) tokens.push_back(token);
  x.query = x.bad || !tokens.empty();
  if (tokens.empty()) return x;
  x.name = tokens[0];
  int count = -2;
  if (x.name == "orient2d") count = 6;
  if (x.name == "orient3d") count = 12;
  if (x.name == "incircle") count = 8;
  if (x.name == "insphere") count = 15;
  if (x.name == "sum") count = -1;
  if (count == -2) x.bad = true;
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    char* end = nullptr;
    const double v = t.size() > 4096 ? NAN : std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || !std::isfinite(v) || InexactHexadecimal(t)) x.bad = true;
    x.numbers.push_back(v);
  }
  if (count >= 0 && static_cast<int>(x.numbers.size()) != count) x.bad = true;
  return x;
}

std::string Verdict(int exact, double naive) {
  if (std::isnan(naive)) return "naive=nan";
  if (std::isinf(naive)) return naive > 0 ? "naive=inf" : "naive=-inf";
  const int sign = Qelexp::SignOf(naive);
  return sign == exact ? "agree" : "naive=" + std::to_string(sign);
}

// The answer line for a good query, worked out with GMP.
std::string Answer(const Expected& x) {
  const std::vector<double>& v = x.numbers;
  if (x.name == "sum") {
    mpq_class exact = 0;
    double naive = 0;
    for (const double t : v) {
      exact += mpq_class(t);
      naive += t;
    }
    char rounded[32];
    std::snprintf(rounded, sizeof rounded, " %.17g", RoundingOracle::Nearest(exact));
    return std::to_string(sgn(exact)) + " " + Verdict(sgn(exact), naive) + rounded;
  }
  using PredicateOracle::Point;
  const int dimension = x.name == "orient2d" || x.name == "incircle" ? 2 : 3;
  const bool lifted = x.name == "incircle" || x.name == "insphere";
  std::vector<Point> points;
  for (std::size_t i = 0; i < v.size(); i += static_cast<std::size_t>(dimension)) {
    points.push_back({v[i], v[i + 1], dimension == 3 ? v[i + 2] : 0.0});
  }
  const int exact = PredicateOracle::Sign(points, dimension, lifted);
  double naive = 0;
  if (x.name == "orient2d") naive = Qelexp::NaiveOrient2d(&v[0], &v[2], &v[4]);
  if (x.name == "orient3d") naive = Qelexp::NaiveOrient3d(&v[0], &v[3], &v[6], &v[9]);
  if (x.name == "incircle") naive = Qelexp::NaiveInCircle(&v[0], &v[2], &v[4], &v[6]);
  if (x.name == "insphere") naive = Qelexp::NaiveInSphere(&v[0], &v[3], &v[6], &v[9], &v[12]);
  return std::to_string(exact) + " " + Verdict(exact, naive);
}

std::vector<std::string> SplitLines(const std::string& text, bool& lastUnterminated) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  lastUnterminated = start < text.size();
  if (lastUnterminated) lines.push_back(text.substr(start));
  return lines;
}

void FuzzText(const std::uint8_t* data, std::size_t size, int compactEvery) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // fmemopen wants a buffer of at least one byte.
  std::FILE* in = size > 0 ? fmemopen(const_cast<char*>(text.data()), size, "r") : std::fopen("/dev/null", "r");
  char* outData = nullptr;
  char* errData = nullptr;
  std::size_t outSize = 0, errSize = 0;
  std::FILE* out = open_memstream(&outData, &outSize);
  std::FILE* err = open_memstream(&errData, &errSize);
  if (in == nullptr || out == nullptr || err == nullptr) std::abort();
  Qelexp::EvalOptions options;
  options.compactEvery = compactEvery;
  options.progress = false;
  const Qelexp::EvalResult r = Qelexp::EvaluateStream(in, out, err, "fuzz", options);
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  const std::string output(outData, outSize), messages(errData, errSize);
  std::free(outData);
  std::free(errData);

  bool unterminated = false, outUnterminated = false;
  const std::vector<std::string> lines = SplitLines(text, unterminated);
  const std::vector<std::string> answers = SplitLines(output, outUnterminated);
  const std::vector<std::string> errors = SplitLines(messages, outUnterminated);
  FUZZ_CHECK(r.writeErrno == 0 && r.readErrno == 0, output);
  FUZZ_CHECK(output.empty() || output.back() == '\n', output);
  std::size_t next = 0, bad = 0;
  for (const std::string& line : lines) {
    const Expected x = Classify(line);
    if (!x.query) continue;
    FUZZ_CHECK(next < answers.size(), line);
    const std::string& got = answers[next++];
    if (x.bad) {
      FUZZ_CHECK(got == "error", line + "\ngot: " + got);
      ++bad;
    } else {
      FUZZ_CHECK(got == Answer(x), line + "\ngot: " + got + "\nwant: " + Answer(x));
    }
  }
  FUZZ_CHECK(next == answers.size(), output);
  FUZZ_CHECK(errors.size() == bad, messages);
  for (const std::string& e : errors) {
    FUZZ_CHECK(e.rfind("qelexp eval: fuzz:", 0) == 0, e);
    for (const char c : e) FUZZ_CHECK(c >= 0x20 && c < 0x7F, e);
  }
  FUZZ_CHECK(r.status == (bad > 0 ? Qelexp::kExitBadInput : Qelexp::kExitOk), messages);
}

void FuzzTerms(const std::uint8_t* data, std::size_t size, int compactEvery) {
  mpq_class exact = 0;
  std::string trace;
  {
    QELExpExactSum sum(compactEvery);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      std::uint64_t bits = 0;
      std::memcpy(&bits, data + i, 8);
      // Bit patterns with the exponent field of infinities and NaNs become
      // the largest finite exponent, so that big totals come often.
      if (((bits >> 52) & 0x7FF) == 0x7FF) bits &= ~(std::uint64_t{1} << 52);
      const double x = std::bit_cast<double>(bits);
      sum.Add(x);
      exact += mpq_class(x);
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a after %zu terms", sum.Rounded(), size / 8);
    trace = buf;
    FUZZ_CHECK(sum.Sign() == sgn(exact), trace);
    FUZZ_CHECK(std::bit_cast<std::uint64_t>(sum.Rounded()) == std::bit_cast<std::uint64_t>(RoundingOracle::Nearest(exact)),
               trace);
    // The bound of the compaction's loop is never what stops it.
    FUZZ_CHECK(sum.LastPieces() <= 70, trace);
  }
}

}  // namespace

// The fuzzer holds a reference on its arena across inputs, so that the
// arena's 16 MiB block is not set up and freed by every sum and predicate
// (that took most of the run); it is reset only when an input made it grow.
// A sum's compaction then finds the arena still referenced and does not reset
// it, except in the binary inputs whose first byte has bits 0x78 set, which
// run without the reference so that the compaction's reset really happens.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QELExpSThreadAllocatorLifeCycle_AddRef();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int compactEvery = kCompactions[(data[0] & 0x07) % std::size(kCompactions)];
  auto& arena = QELExpDetail::CurrentArena();
  if (data[0] < 0x80) {
    FuzzText(data + 1, size - 1, compactEvery);
  } else if ((data[0] & 0x78) != 0x78) {
    FuzzTerms(data + 1, size - 1, compactEvery);
  } else {
    QELExpSThreadAllocatorLifeCycle_Release();
    FuzzTerms(data + 1, size - 1, compactEvery);
    // Every reference the sum took went back: the arena is idle again.
    if (arena._blockCount != 0 || arena._refCount != 0) {
      std::fprintf(stderr, "MISMATCH: the arena is still in use after the sum\n");
      std::abort();
    }
    QELExpSThreadAllocatorLifeCycle_AddRef();
  }
  // Every sum and every predicate gave its own reference back.
  if (arena._refCount != 1) {
    std::fprintf(stderr, "MISMATCH: %lld references after the input\n", static_cast<long long>(arena._refCount));
    std::abort();
  }
  if (arena._blockCount > 1) QELExpSThreadAllocatorLifeCycle_Reset();
  return 0;
}

// Streams: the input is read a token at a time with a bounded buffer, sums are
// compacted as they go and every exact evaluation gives its arena back, so
// memory stays flat however long the input, or a single sum, is.
#include "Evaluator.h"

#include "Commands.h"
#include "Naive.h"
#include "Output.h"
#include "Platform.h"

#include <QELExpExactSum.h>
#include <QELExpPredicates.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

namespace Qelexp {
namespace {

// Longer tokens are not numbers we accept; this also bounds the buffer.
constexpr std::size_t kMaxToken = 4096;

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Bytes that no text line holds: NUL and the other control characters but the
// blanks and the newline, and DEL. Bytes from 0x80 up are left to the parser,
// so that a comment may be UTF-8.
bool IsControl(int c) { return (c >= 0 && c < 0x20 && c != '\n' && !IsBlank(c)) || c == 0x7F; }

// Tokens of one input stream: words separated by blanks, lines ended by a
// newline, '#' starting a comment that runs to the end of the line.
class TokenReader {
 public:
  enum class Kind { kWord, kEndOfLine, kEndOfFile };

  explicit TokenReader(std::FILE* in) : in_(in) { word_.reserve(kMaxToken); }

  /// The next token; a stream whose last line has no newline still ends that
  /// line with kEndOfLine before kEndOfFile, and so does a line that holds
  /// nothing but blanks, a comment and a control character.
  Kind Next() {
    if (lineEnded_) {
      lineEnded_ = false;
      ++line_;
      control_ = -1;
    }
    int c = Get();
    while (IsBlank(c)) c = Get();
    if (c == '#') {
      while (c != '\n' && c != EOF) {
        Note(c);
        c = Get();
      }
    }
    if (c == '\n') return EndLine();
    if (c == EOF) {
      if (midLine_) return EndLine();
      return Kind::kEndOfFile;
    }
    midLine_ = true;
    word_.clear();
    tooLong_ = false;
    while (c != EOF && c != '\n' && c != '#' && !IsBlank(c)) {
      Note(c);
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
  /// The first control character of the current line so far, or -1.
  int Control() const { return control_; }
  /// Number of the line the last token belongs to, from 1.
  unsigned long long Line() const { return line_; }
  /// errno of a failed read, 0 when none failed.
  int ReadErrno() const { return readErrno_; }

 private:
  int Get() {
    const int c = Platform::ReadByte(in_);
    if (c == EOF && readErrno_ == 0 && std::ferror(in_) != 0) readErrno_ = errno != 0 ? errno : EIO;
    return c;
  }
  void Note(int c) {
    if (control_ < 0 && IsControl(c)) {
      control_ = c;
      midLine_ = true;
    }
  }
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
  int control_ = -1;
  int readErrno_ = 0;
  unsigned long long line_ = 1;
};

// A token quoted for a message, escaped, shortened when long.
std::string Quote(const std::string& word, bool tooLong) {
  const bool cut = tooLong || word.size() > 40;
  // Appended piece by piece: "'" + std::string makes GCC 12 at -O3 report a
  // false -Wrestrict overlap inside the standard library.
  std::string quoted(1, '\'');
  quoted.append(Escaped(word.substr(0, cut ? 40 : word.size()))).append(cut ? "...'" : "'");
  return quoted;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Whether a C99 hexadecimal number, which strtod has read whole, is a double
// exactly: its set bits span at most 53 places, the lowest no finer than
// 2^-1074 and the highest no coarser than 2^1023. Hexadecimal text says which
// bits it means, so a number that is not a double is refused rather than
// rounded, as decimal text must be.
bool IsExactlyADouble(const std::string& word) {
  std::size_t i = word[0] == '+' || word[0] == '-' ? 3 : 2;  // past the sign and "0x"
  std::string digits;
  std::int64_t fractionDigits = 0;
  bool point = false;
  for (; i < word.size() && word[i] != 'p' && word[i] != 'P'; ++i) {
    if (word[i] == '.') {
      point = true;
    } else {
      digits += word[i];
      if (point) ++fractionDigits;
    }
  }
  std::int64_t exponent = 0;
  if (i < word.size()) {
    // strtod has accepted the exponent's form; only its size needs care.
    const bool negative = word[i + 1] == '-';
    for (std::size_t j = i + 1; j < word.size(); ++j) {
      if (word[j] >= '0' && word[j] <= '9') exponent = std::min<std::int64_t>(exponent * 10 + (word[j] - '0'), 1 << 20);
    }
    if (negative) exponent = -exponent;
  }
  const std::size_t high = digits.find_first_not_of('0');
  if (high == std::string::npos) return true;  // zero
  const std::size_t low = digits.find_last_not_of('0');
  // Weight of the lowest bit of the last digit, then of the extreme set bits.
  const std::int64_t last = exponent - 4 * fractionDigits;
  const auto place = [&](std::size_t digit) { return last + 4 * static_cast<std::int64_t>(digits.size() - 1 - digit); };
  const auto top = static_cast<unsigned>(HexDigitValue(digits[high]));
  const auto bottom = static_cast<unsigned>(HexDigitValue(digits[low]));
  const std::int64_t topBit = place(high) + (std::bit_width(top) - 1);
  const std::int64_t lowBit = place(low) + std::countr_zero(bottom);
  return topBit - lowBit <= 52 && lowBit >= -1074 && topBit <= 1023;
}

bool IsHexadecimal(const std::string& word) {
  const std::size_t i = !word.empty() && (word[0] == '+' || word[0] == '-') ? 1 : 0;
  return word.size() > i + 1 && word[i] == '0' && (word[i + 1] == 'x' || word[i + 1] == 'X');
}

// Parses a decimal (rounded to nearest) or C99 hexadecimal number, which must
// be a double exactly. Subnormal results are accepted although strtod flags
// them with ERANGE.
bool ParseNumber(const std::string& word, bool tooLong, double& value, std::string& why) {
  if (tooLong) {
    why = Quote(word, true) + " is too long to be a number";
    return false;
  }
  errno = 0;
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  const bool overflow = errno == ERANGE && std::isinf(value);
  // The whole word: strtod would stop at an embedded NUL and call it the end.
  if (end == word.c_str() || end != word.c_str() + word.size()) {
    why = Quote(word, false) + " is not a number";
  } else if (std::isnan(value)) {
    why = Quote(word, false) + " is a NaN; only finite numbers are accepted";
  } else if (overflow) {
    why = Quote(word, false) + " overflows to infinity";
  } else if (std::isinf(value)) {
    why = Quote(word, false) + " is infinite; only finite numbers are accepted";
  } else if (IsHexadecimal(word) && !IsExactlyADouble(word)) {
    char nearest[40];
    std::snprintf(nearest, sizeof nearest, "%a", value);
    why = Quote(word, false) + " is not a double (the nearest is " + nearest +
          "); hexadecimal numbers are taken exactly or not at all";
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

// "agree" when the naive value has the exact sign, otherwise what it is: its
// sign, or nan, inf or -inf as the doubles gave it.
std::string Verdict(int exact, double naive) {
  if (std::isnan(naive)) return "naive=nan";
  if (std::isinf(naive)) return naive > 0 ? "naive=inf" : "naive=-inf";
  const int sign = SignOf(naive);
  return sign == exact ? "agree" : "naive=" + std::to_string(sign);
}

// Progress on a terminal: lines read, and the share of a regular file.
class Progress {
 public:
  Progress(std::FILE* in, std::FILE* err, bool wanted)
      : enabled_(wanted && Platform::IsTerminal(err)), in_(in), err_(err) {
    if (enabled_) size_ = Platform::RegularFileSize(in);
    start_ = last_ = Clock::now();
  }

  void Tick(unsigned long long lines) {
    if (!enabled_ || (lines & 4095) != 0) return;
    const Clock::time_point now = Clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    if (size_ > 0) {
      const double done = 100.0 * Platform::Position(in_) / size_;
      std::fprintf(err_, "\rqelexp eval: %llu lines, %.0f%%", lines, done);
    } else {
      std::fprintf(err_, "\rqelexp eval: %llu lines", lines);
    }
    shown_ = true;
  }

  void Clear() {
    if (!shown_) return;
    std::fprintf(err_, "\r%60s\r", "");
    shown_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  bool shown_ = false;
  std::FILE* in_;
  std::FILE* err_;
  double size_ = 0;
  Clock::time_point start_, last_;
};

class Evaluator {
 public:
  Evaluator(std::FILE* in, std::FILE* out, std::FILE* err, std::string name, const EvalOptions& options)
      : reader_(in), progress_(in, err, options.progress), out_(out), err_(err), name_(Escaped(name)),
        options_(options) {}

  EvalResult Run() {
    while (writeErrno_ == 0) {
      const TokenReader::Kind kind = reader_.Next();
      if (kind == TokenReader::Kind::kEndOfFile) break;
      if (kind == TokenReader::Kind::kWord) {
        QueryLine();
      } else if (reader_.Control() >= 0) {
        // Blanks and a comment around a control character: bad all the same.
        Bad(ControlMessage());
      }
      progress_.Tick(reader_.Line());
    }
    progress_.Clear();
    EvalResult result;
    result.writeErrno = writeErrno_;
    result.readErrno = reader_.ReadErrno();
    if (result.readErrno != 0) {
      std::fprintf(err_, "qelexp eval: %s: read error: %s\n", name_.c_str(), std::strerror(result.readErrno));
    }
    result.status = writeErrno_ != 0 || result.readErrno != 0 ? kExitTrouble : bad_ ? kExitBadInput : kExitOk;
    return result;
  }

 private:
  // One line whose first word has just been read: exactly one line of output.
  void QueryLine() {
    std::string answer, why;
    // The library reports only resource limits (std::bad_alloc, the arena's
    // std::length_error, std::overflow_error); they end this line alone.
    try {
      Evaluate(answer, why);
    } catch (const std::exception& e) {
      why = std::string("cannot evaluate: ") + e.what();
    }
    if (reader_.MidLine()) SkipLine();
    // A control character is the first thing wrong with a line, wherever it is.
    if (reader_.Control() >= 0) why = ControlMessage();
    if (why.empty()) {
      Write(answer);
    } else {
      Bad(why);
    }
  }

  // Reads the rest of the line; sets the answer or, for a bad line, why.
  void Evaluate(std::string& answer, std::string& why) {
    const Query* query = FindQuery(reader_.Word());
    if (query == nullptr) {
      why = "unknown query " + Quote(reader_.Word(), reader_.TooLong()) +
            " (expected orient2d, orient3d, incircle, insphere or sum)";
      return;
    }
    if (query->count < 0) {
      Sum(answer, why);
      return;
    }
    double v[kMostNumbers];
    // Words after the query, in a type no line can fill.
    std::uint64_t count = 0;
    const auto wanted = static_cast<std::uint64_t>(query->count);
    while (reader_.Next() == TokenReader::Kind::kWord) {
      ++count;
      // Past one word more than the query takes the line is wrong whatever
      // the words say: they are counted, not read.
      if (!why.empty() || count > wanted + 1) continue;
      double x = 0;
      if (!ParseNumber(reader_.Word(), reader_.TooLong(), x, why)) continue;
      if (count <= wanted) v[count - 1] = x;
    }
    if (!why.empty() || reader_.Control() >= 0) return;
    if (count != wanted) {
      why = std::string(query->name) + " needs " + std::to_string(query->count) + " numbers, found " +
            std::to_string(count);
      return;
    }
    int exact = 0;
    double naive = 0;
    switch (query->count) {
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
    answer = std::to_string(exact) + " " + Verdict(exact, naive);
  }

  void Sum(std::string& answer, std::string& why) {
    QELExpExactSum exact(options_.compactEvery);
    double naive = 0;
    while (reader_.Next() == TokenReader::Kind::kWord) {
      double x = 0;
      if (!why.empty() || !ParseNumber(reader_.Word(), reader_.TooLong(), x, why)) continue;
      exact.Add(x);
      naive += x;
    }
    if (!why.empty() || reader_.Control() >= 0) return;
    char rounded[32];
    std::snprintf(rounded, sizeof rounded, " %.17g", exact.Rounded());
    answer = std::to_string(exact.Sign()) + " " + Verdict(exact.Sign(), naive) + rounded;
  }

  std::string ControlMessage() const {
    return "the line holds the control character " + Escaped(std::string(1, static_cast<char>(reader_.Control())));
  }

  void SkipLine() {
    while (reader_.Next() == TokenReader::Kind::kWord) {
    }
  }

  void Write(const std::string& line) {
    std::fputs(line.c_str(), out_);
    std::fputc('\n', out_);
    CheckWrite(out_, writeErrno_);
  }

  void Bad(const std::string& message) {
    bad_ = true;
    Write("error");
    progress_.Clear();
    // On a terminal the message then follows its marker line.
    std::fflush(out_);
    CheckWrite(out_, writeErrno_);
    std::fprintf(err_, "qelexp eval: %s:%llu: %s\n", name_.c_str(), reader_.Line(), message.c_str());
  }

  TokenReader reader_;
  Progress progress_;
  std::FILE* out_;
  std::FILE* err_;
  std::string name_;
  EvalOptions options_;
  bool bad_ = false;
  int writeErrno_ = 0;
};

}  // namespace

EvalResult EvaluateStream(std::FILE* in, std::FILE* out, std::FILE* err, const std::string& name,
                          const EvalOptions& options) {
  return Evaluator(in, out, err, name, options).Run();
}

}  // namespace Qelexp

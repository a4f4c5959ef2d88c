/*
 * Keeps an RGB raster in one byte vector, draws rectangles and bitmap text into it, and encodes it
 * as PNG where libpng is available. Drawing funnels down to Set: DrawText turns each lit font
 * pixel into a FillRect, which calls Set for each pixel, and Set does the clipping. WritePng feeds
 * the rows to libpng, whose callbacks write to the caller's stream through a Sink that carries the
 * reason of a failure back. Errors inside libpng return to WritePng by longjmp, so its locals must
 * suit that.
 */
#include "Picture.h"

#ifndef QELEXP_HAVE_PNG
// A build that does not define the macro counts as having no libpng; CanWritePng needs a value
// here, not just a defined name.
#define QELEXP_HAVE_PNG 0
#endif

#if QELEXP_HAVE_PNG
#include <png.h>
#endif

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Qelexp {
namespace {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
// One blank column separates neighbouring characters, so each takes 6 font pixels.
constexpr int kAdvance = kGlyphWidth + 1;

// Rows run from top to bottom, and each string must hold kGlyphWidth characters, because DrawText
// indexes them without checking their length.
struct Glyph {
  char c;
  const char* rows[kGlyphHeight];
};

// '#' marks a lit pixel.
constexpr Glyph kFont[] = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'+', {"     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {'=', {"     ", "     ", "#####", "     ", "#####", "     ", "     "}},
    {'(', {"   # ", "  #  ", " #   ", " #   ", " #   ", "  #  ", "   # "}},
    {')', {" #   ", "  #  ", "   # ", "   # ", "   # ", "  #  ", " #   "}},
    {',', {"     ", "     ", "     ", "     ", " ##  ", "  #  ", " #   "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {':', {"     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "}},
    {'/', {"     ", "    #", "   # ", "  #  ", " #   ", "#    ", "     "}},
    {'^', {"  #  ", " # # ", "#   #", "     ", "     ", "     ", "     "}},
    {'*', {"     ", "  #  ", "# # #", " ### ", "# # #", "  #  ", "     "}},
};

// Folds to upper case and scans the table. Null means the font has no such character, a space
// included. The cast to unsigned char is needed because toupper is undefined for negative values
// other than EOF.
const Glyph* Find(char c) {
  const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const Glyph& g : kFont) {
    if (g.c == u) return &g;
  }
  return nullptr;
}

}  // namespace

// The sizes are widened before they are multiplied, so the byte count is not computed in int.
// FillRect relies on width_ and height_ being set already, since Set clips against them.
Picture::Picture(int width, int height, Rgb background)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
  FillRect(0, 0, width, height, background);
}

void Picture::Set(int x, int y, Rgb color) {
  // Pixels outside the raster are dropped, which lets rectangles and text run over an edge without
  // checks of their own.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  // Three bytes a pixel, row after row: in a picture 10 wide, (2, 3) starts at byte (3 * 10 + 2) *
  // 3 = 96.
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 3;
  pixels_[i] = color.r;
  pixels_[i + 1] = color.g;
  pixels_[i + 2] = color.b;
}

// Unlike Set, this does not check the coordinates; the caller must keep them inside the picture.
Rgb Picture::Get(int x, int y) const {
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 3;
  return Rgb{pixels_[i], pixels_[i + 1], pixels_[i + 2]};
}

void Picture::FillRect(int x, int y, int w, int h, Rgb color) {
  // The far edges are excluded, so neighbouring rectangles do not overlap, and a width or height
  // of zero or less paints nothing.
  for (int j = y; j < y + h; ++j) {
    for (int i = x; i < x + w; ++i) Set(i, j, color);
  }
}

int Picture::DrawText(int x, int y, const std::string& text, int scale, Rgb color) {
  for (const char c : text) {
    if (const Glyph* g = Find(c)) {
      for (int row = 0; row < kGlyphHeight; ++row) {
        for (int col = 0; col < kGlyphWidth; ++col) {
          if (g->rows[row][col] == '#') FillRect(x + col * scale, y + row * scale, scale, scale, color);
        }
      }
    }
    // The step is taken for characters without a glyph too, which is how spaces get their width.
    x += kAdvance * scale;
  }
  return x;
}

int Picture::TextWidth(const std::string& text, int scale) {
  // The blank column after the last character is not counted: "255" at scale 1 is 3 * 6 - 1 = 17
  // wide, while DrawText moves x by 18. Empty text is handled apart, or it would come out
  // negative.
  return text.empty() ? 0 : (static_cast<int>(text.size()) * kAdvance - 1) * scale;
}

bool Picture::CanWritePng() { return QELEXP_HAVE_PNG != 0; }

#if QELEXP_HAVE_PNG
namespace {

// Where libpng's output goes, and what went wrong there.
struct Sink {
  // Borrowed from the caller of WritePng, which keeps it open and closes it.
  std::FILE* file;
  int error = 0;         // errno of a failed write or flush
  const char* message = nullptr;  // libpng's own complaint otherwise
};

void WriteData(png_structp png, png_bytep data, std::size_t length) {
  Sink* sink = static_cast<Sink*>(png_get_io_ptr(png));
  errno = 0;
  if (std::fwrite(data, 1, length, sink->file) != length) {
    // The errno is stored before png_error, which does not return: it ends in OnError and the jump
    // back to WritePng.
    sink->error = errno != 0 ? errno : EIO;
    png_error(png, "write failed");
  }
}

void FlushData(png_structp png) {
  Sink* sink = static_cast<Sink*>(png_get_io_ptr(png));
  errno = 0;
  if (std::fflush(sink->file) != 0) {
    sink->error = errno != 0 ? errno : EIO;
    png_error(png, "flush failed");
  }
}

// libpng reports errors by longjmp; its default handler would also print them.
void OnError(png_structp png, png_const_charp message) {
  Sink* sink = static_cast<Sink*>(png_get_error_ptr(png));
  // The first complaint is kept. WritePng uses it only when no system error was recorded, so
  // "write failed" gives way to the actual reason.
  if (sink->message == nullptr) sink->message = message;
  png_longjmp(png, 1);
}

// Does nothing on purpose: without a handler of its own, libpng would print warnings on standard
// error.
void OnWarning(png_structp, png_const_charp) {}

}  // namespace

bool Picture::WritePng(std::FILE* out, std::string& error) const {
  Sink sink{out};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    // Also right when the first creation failed, since libpng accepts a null structure here.
    png_destroy_write_struct(&png, &info);
    error = "libpng could not start writing";
    return false;
  }
  // Nothing with a destructor is live between here and the end of the write.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = sink.error != 0 ? std::strerror(sink.error) : sink.message != nullptr ? sink.message : "libpng failed";
    return false;
  }
  png_set_write_fn(png, &sink, WriteData, FlushData);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height_; ++y) {
    // A row is width * 3 bytes without padding, the layout the header announced, so libpng can
    // read it straight from the vector.
    png_write_row(png, &pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) * 3]);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  errno = 0;
  // Pushes out what stdio still buffers, so a full disk is reported here rather than left to the
  // caller's close. The errno was cleared first so that an old value is not taken for the reason.
  if (std::fflush(out) != 0 || std::ferror(out) != 0) {
    error = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  return true;
}
#else
// The stream is left untouched; callers get a reason through the same path as for a failed write.
bool Picture::WritePng(std::FILE*, std::string& error) const {
  error = "qelexp was built without libpng";
  return false;
}
#endif

}  // namespace Qelexp

// A small RGB raster with a built-in 5x7 bitmap font, written out as PNG.
#ifndef QELEXP_EXAMPLES_QELEXP_PICTURE_H
#define QELEXP_EXAMPLES_QELEXP_PICTURE_H

#include <cstdio>
#include <string>
#include <vector>

namespace Qelexp {

struct Rgb {
  unsigned char r, g, b;
};

class Picture {
 public:
  Picture(int width, int height, Rgb background);

  int Width() const { return width_; }
  int Height() const { return height_; }
  void Set(int x, int y, Rgb color);
  Rgb Get(int x, int y) const;
  void FillRect(int x, int y, int w, int h, Rgb color);
  /// Draws text in the 5x7 font, each font pixel a scale x scale square, from
  /// the top left corner (x, y). Letters are drawn in upper case; characters
  /// the font lacks are drawn as blanks. Returns the x after the last glyph.
  int DrawText(int x, int y, const std::string& text, int scale, Rgb color);
  /// Width of text drawn at this scale.
  static int TextWidth(const std::string& text, int scale);

  /// Whether this build can write PNG files (it needs libpng).
  static bool CanWritePng();
  /// Writes an 8-bit RGB PNG to an open stream, flushed; on failure returns
  /// false with the reason (the system's, where a write failed).
  bool WritePng(std::FILE* out, std::string& error) const;

 private:
  int width_;
  int height_;
  std::vector<unsigned char> pixels_;  // rows top to bottom, RGB
};

}  // namespace Qelexp

#endif  // QELEXP_EXAMPLES_QELEXP_PICTURE_H

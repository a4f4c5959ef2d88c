// The pictures of `qelexp demo`: a 256 x 256 grid of signs as one panel or two
// side by side, each with its title, named axes scaled from 0 to 255 and the
// colour key, and the safe way to write them.
#ifndef QELEXP_EXAMPLES_QELEXP_SIGNPICTURES_H
#define QELEXP_EXAMPLES_QELEXP_SIGNPICTURES_H

#include "Picture.h"

#include <filesystem>

namespace Qelexp {

inline constexpr int kSignSide = 256;

/// signs[y][x] for x, y = 0 .. 255; drawn with x to the right, y upward.
using SignGrid = signed char[kSignSide][kSignSide];

/// What a picture says beside its panels: the axes' names, the words of the
/// colour key for +1, 0 and -1, and two lines on what is drawn.
struct SignCaption {
  const char* xAxis;
  const char* yAxis;
  const char* positive;
  const char* zero;
  const char* negative;
  const char* lines[2];
};

// Blue for +1, orange for -1, near-black for 0.
inline constexpr Rgb kPositiveColor{66, 117, 196};
inline constexpr Rgb kNegativeColor{240, 168, 48};
inline constexpr Rgb kZeroColor{16, 16, 16};

Picture OnePanel(const char* title, const SignGrid& signs, const SignCaption& caption);
Picture TwoPanels(const char* leftTitle, const SignGrid& left, const char* rightTitle, const SignGrid& right,
                  const SignCaption& caption);

/// Writes into a temporary file beside `path` and renames it over `path` once
/// complete, so that a failed write leaves no partial picture behind. On
/// failure reports "qelexp: write error: ..." and returns false.
bool WritePicture(const Picture& picture, const std::filesystem::path& path);

}  // namespace Qelexp

#endif  // QELEXP_EXAMPLES_QELEXP_SIGNPICTURES_H

#include "SignPictures.h"

#include "Output.h"
#include "Platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace Qelexp {
namespace {

constexpr Rgb kPaper{255, 255, 255};
constexpr Rgb kInk{24, 24, 24};

Rgb ColorOf(int sign) { return sign > 0 ? kPositiveColor : sign < 0 ? kNegativeColor : kZeroColor; }

// Panel pixel (i, j) shows x = i, y = kSignSide - 1 - j: y grows upward.
void Paint(Picture& picture, int left, int top, const SignGrid& signs) {
  for (int y = 0; y < kSignSide; ++y) {
    for (int x = 0; x < kSignSide; ++x) picture.Set(left + x, top + kSignSide - 1 - y, ColorOf(signs[y][x]));
  }
}

// One panel with its title, its axes' names and their scale, in a block of
// kBlockWidth x kBlockHeight pixels whose top left corner is (left, top).
constexpr int kPanelLeft = 40, kPanelTop = 36;
// The margins leave room for the y labels on the left and, below the panel, for the ticks, their
// labels and the axis name.
constexpr int kBlockWidth = kPanelLeft + kSignSide + 16;
constexpr int kBlockHeight = kPanelTop + kSignSide + 28;
constexpr int kTicks[] = {0, 64, 128, 192, 255};
// The lower caption line starts at 30 and is 7 high, so it ends at 37, inside this strip.
constexpr int kLegendHeight = 46;

void DrawPanel(Picture& picture, int left, int top, const char* title, const SignGrid& signs,
               const SignCaption& caption) {
  const int px = left + kPanelLeft, py = top + kPanelTop;
  picture.DrawText(px + (kSignSide - Picture::TextWidth(title, 2)) / 2, top + 8, title, 2, kInk);
  picture.DrawText(left + 12, py - 12, caption.yAxis, 1, kInk);
  Paint(picture, px, py, signs);
  // Axis lines just outside the panel, ticks at the scale's values.
  picture.FillRect(px - 1, py, 1, kSignSide + 1, kInk);
  // Both lines are one pixel longer than the panel, so they meet in its lower left corner.
  picture.FillRect(px - 1, py + kSignSide, kSignSide + 1, 1, kInk);
  for (const int v : kTicks) {
    const std::string label = std::to_string(v);
    picture.FillRect(px + v, py + kSignSide + 1, 1, 3, kInk);
    picture.DrawText(px + v - Picture::TextWidth(label, 1) / 2, py + kSignSide + 6, label, 1, kInk);
    // The same flip as in Paint, so a tick lines up with its data: v = 0 marks the bottom row.
    // Starting the label 3 pixels higher centres its 7 rows on the tick.
    const int row = py + kSignSide - 1 - v;
    picture.FillRect(px - 4, row, 3, 1, kInk);
    picture.DrawText(px - 6 - Picture::TextWidth(label, 1), row - 3, label, 1, kInk);
  }
  picture.DrawText(px + (kSignSide - Picture::TextWidth(caption.xAxis, 1)) / 2, py + kSignSide + 17, caption.xAxis,
                   1, kInk);
}

// The colour key and what is drawn, below the panels.
void DrawLegend(Picture& picture, int left, int top, const SignCaption& caption) {
  int x = left;
  const struct {
    Rgb color;
    const char* text;
  } keys[] = {{kPositiveColor, caption.positive}, {kZeroColor, caption.zero}, {kNegativeColor, caption.negative}};
  for (const auto& key : keys) {
    picture.FillRect(x, top, 10, 10, key.color);
    // DrawText returns where the text ended, so each key starts 18 pixels after the previous one,
    // however long its text.
    x = picture.DrawText(x + 14, top + 2, key.text, 1, kInk) + 18;
  }
  picture.DrawText(left, top + 18, caption.lines[0], 1, kInk);
  picture.DrawText(left, top + 30, caption.lines[1], 1, kInk);
}

}  // namespace

Picture OnePanel(const char* title, const SignGrid& signs, const SignCaption& caption) {
  Picture picture(kBlockWidth, kBlockHeight + kLegendHeight, kPaper);
  DrawPanel(picture, 0, 0, title, signs, caption);
  DrawLegend(picture, 12, kBlockHeight, caption);
  return picture;
}

Picture TwoPanels(const char* leftTitle, const SignGrid& left, const char* rightTitle, const SignGrid& right,
                  const SignCaption& caption) {
  Picture picture(2 * kBlockWidth, kBlockHeight + kLegendHeight, kPaper);
  DrawPanel(picture, 0, 0, leftTitle, left, caption);
  DrawPanel(picture, kBlockWidth, 0, rightTitle, right, caption);
  DrawLegend(picture, 12, kBlockHeight, caption);
  return picture;
}

bool WritePicture(const Picture& picture, const std::filesystem::path& path) {
  std::filesystem::path temporary;
  std::FILE* out = Platform::CreateTemporaryBeside(path, temporary);
  std::string error;
  bool ok = out != nullptr;
  if (!ok) {
    error = std::strerror(errno);
  } else {
    ok = picture.WritePng(out, error);
    errno = 0;
    if (std::fclose(out) != 0 && ok) {
      ok = false;
      error = std::strerror(errno != 0 ? errno : EIO);
    }
  }
  std::error_code ec;
  if (ok) {
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
      ok = false;
      error = ec.message();
    }
  }
  if (!ok) {
    if (!temporary.empty()) std::filesystem::remove(temporary, ec);
    ReportWriteError(Escaped(Platform::PathText(path)) + ": " + error);
  }
  return ok;
}

}  // namespace Qelexp

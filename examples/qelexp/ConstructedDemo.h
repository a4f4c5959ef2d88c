// qelexp demo, second part: the orientation of a constructed point, the
// intersection of two nearly parallel lines, naive construction against exact.
#ifndef QELEXP_EXAMPLES_QELEXP_CONSTRUCTEDDEMO_H
#define QELEXP_EXAMPLES_QELEXP_CONSTRUCTEDDEMO_H

#include <filesystem>

namespace Qelexp {

/// Sweeps the grid, writes intersection-naive.png, intersection-exact.png and
/// intersection-naive-vs-exact.png into `out` (which exists) and prints what
/// they show. False, with a message on standard error, when a picture cannot
/// be written or the filtered and exact predicates disagree.
bool RunIntersectionDemo(const std::filesystem::path& out);

/// The lines of `qelexp demo --help` about these pictures.
void PrintIntersectionDemoHelp();

}  // namespace Qelexp

#endif  // QELEXP_EXAMPLES_QELEXP_CONSTRUCTEDDEMO_H

#include "analysis/msd_table.h"

#include <cmath>

#include "common/errors.h"
#include "common/number_format.h"

namespace msd {
namespace {

// Finite positions can still be far enough apart for a sum of squares to
// overflow; an inf in the table would pass for a result.
[[noreturn]] void overflowed(const std::string& what, std::int32_t L) {
  throw MsdError(ExitFailure, what + " at lag " + std::to_string(L) +
                                  " overflows a double: the positions are too far apart");
}

}  // namespace

void appendMsdRow(std::string& out, const MsdStore& store, std::int32_t r, TimeAxis time) {
  // Formatted in place into room for the longest row, then cut to size.
  const std::int32_t L = store.lagList[static_cast<std::size_t>(r)];
  const std::int32_t beads = store.meanOnly ? 0 : store.beads;
  const std::size_t start = out.size();
  const std::size_t cells = static_cast<std::size_t>(beads > 0 ? beads : 0) + 2;
  out.resize(start + cells * (MaxNumberChars + 1));
  char* p = out.data() + start;
  p = formatReal(p, time.at(L));
  *p++ = ' ';
  const double* msds = store.msds.get() + store.cell(r, 0);
  for (std::int32_t i = 0; i < beads; ++i) {
    if (!std::isfinite(msds[i])) overflowed("the MSD of bead " + std::to_string(i + 1), L);
    p = formatReal(p, msds[i]);
    *p++ = ' ';
  }
  const double mean = store.msd[r] / static_cast<double>(store.beads);
  if (!std::isfinite(mean)) overflowed("the mean MSD", L);
  p = formatReal(p, mean);
  *p++ = '\n';
  out.resize(static_cast<std::size_t>(p - out.data()));
}

MsdTable::MsdTable(std::string_view suffix) : file_("MSD_" + std::string(suffix), "table") {}

}  // namespace msd

#include "formats/selected_beads.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include "common/bead_selection.h"
#include "common/errors.h"

namespace msd {
namespace {

// A frame's scratch row: every atom, ids 1 to atoms.
struct Scratch {
  std::vector<double> x, y, z;
  std::vector<std::int64_t> type, mol;
  std::vector<std::int32_t> image[3];

  FrameRow row(std::size_t atoms, bool types, bool images) {
    for (std::vector<double>* axis : {&x, &y, &z}) axis->resize(atoms);
    FrameRow r{x.data(), y.data(), z.data(), static_cast<std::int32_t>(atoms)};
    if (types) {
      type.assign(atoms, 0);
      mol.assign(atoms, 0);
      r.type = type.data();
      r.mol = mol.data();
    }
    for (int a = 0; images && a < 3; ++a) {
      image[a].resize(atoms);
      r.image[a] = image[a].data();
    }
    return r;
  }
};

// Every decoder echoes its header's atom count as an "Ntot N" line, which
// is how a decoder of any format tells it; -1 without one.
std::int64_t echoedAtoms(std::string_view echo) {
  for (std::size_t at = 0; at < echo.size();) {
    const std::size_t end = std::min(echo.find('\n', at), echo.size());
    const std::string_view line = echo.substr(at, end - at);
    if (line.starts_with("Ntot ")) {
      std::int64_t n = -1;
      const auto [past, ec] = std::from_chars(line.data() + 5, line.data() + line.size(), n);
      return ec == std::errc() && past == line.data() + line.size() ? n : -1;
    }
    at = end + 1;
  }
  return -1;
}

}  // namespace

SelectedBeadsDecoder::SelectedBeadsDecoder(std::unique_ptr<FrameDecoder> inner,
                                           const std::string& select, std::int32_t beads,
                                           const FirstFrame* frame0, std::string_view format)
    : inner_(std::move(inner)) {
  const BeadSelection selection = parseBeadSelection(select);
  if (frame0 == nullptr) return;
  const FrameOrigin& origin = frame0->origin;
  const std::string& bytes = frame0->bytes;
  const std::string& name = origin.fileName;
  std::string echo;
  double none = 0;
  inner_->decode(bytes, origin, 0, FrameRow{&none, &none, &none, 0}, echo);
  const std::int64_t atoms = echoedAtoms(echo);
  if (atoms < 0 || atoms > std::numeric_limits<std::int32_t>::max()) {
    throw MsdError(ExitFailure, name + ": --select found no atom count in frame 0");
  }
  Scratch scratch;
  echo.clear();
  FrameSummary summary;
  try {
    summary = inner_->decode(bytes, origin, 0, scratch.row(static_cast<std::size_t>(atoms), true, false), echo);
  } catch (const MsdError& e) {
    // Most likely ids with gaps, which the text dump's --select takes.
    throw MsdError(e.status(), std::string(e.what()) + "; --select over " + std::string(format) +
                                   " frames needs every id from 1 to frame 0's atom count (" +
                                   std::to_string(atoms) + ")");
  }
  for (const auto& [wanted, has, what] :
       {std::tuple{selection.type.has_value(), summary.hasType, "type"},
        std::tuple{selection.mol.has_value(), summary.hasMol, "mol"}}) {
    if (wanted && !has) {
      throw MsdError(ExitFailure, std::string("--select ") + what + "=... needs each atom's " + what +
                                      ", and the " + std::string(format) + " frames of " + name +
                                      " have none");
    }
  }
  for (std::int64_t j = 0; j < atoms; ++j) {
    const auto at = static_cast<std::size_t>(j);
    if (selection.matches(j + 1, scratch.type[at], scratch.mol[at])) {
      picks_.push_back(static_cast<std::int32_t>(j));
    }
  }
  if (picks_.size() != static_cast<std::size_t>(beads)) {
    throw MsdError(ExitFailure, "--select '" + select + "' selects " + std::to_string(picks_.size()) +
                                    (picks_.size() == 1 ? " bead" : " beads") + " in " + name +
                                    ", but Nbeads is " + std::to_string(beads));
  }
  atoms_ = static_cast<std::int32_t>(atoms);
  ready_ = true;
}

FrameSummary SelectedBeadsDecoder::decode(std::string_view bytes, const FrameOrigin& origin,
                                          std::int32_t k, FrameRow row, std::string& echo) const {
  if (!ready_) throw MsdError(ExitFailure, "--select chooses its beads from frame 0, which is not there");
  // A row of no beads asks only what the frame tells beyond its cells.
  if (row.beads == 0) return inner_->decode(bytes, origin, k, row, echo);
  thread_local Scratch scratch;
  const FrameRow whole = scratch.row(static_cast<std::size_t>(atoms_), row.type != nullptr || row.mol != nullptr,
                                     row.image[0] != nullptr);
  const FrameSummary summary = inner_->decode(bytes, origin, k, whole, echo);
  const auto beads = std::min(static_cast<std::size_t>(row.beads), picks_.size());
  for (std::size_t i = 0; i < beads; ++i) {
    const auto j = static_cast<std::size_t>(picks_[i]);
    row.posx[i] = whole.posx[j];
    row.posy[i] = whole.posy[j];
    row.posz[i] = whole.posz[j];
    if (row.type && summary.hasType) row.type[i] = whole.type[j];
    if (row.mol && summary.hasMol) row.mol[i] = whole.mol[j];
    for (int a = 0; a < 3 && row.image[a] && summary.hasImages; ++a) row.image[a][i] = whole.image[a][j];
  }
  return summary;
}

std::vector<double> SelectedBeadsDecoder::namedColumn(std::string_view bytes, const FrameOrigin& origin,
                                                      std::int32_t beads, std::string_view name) const {
  if (!ready_) return {};
  const std::vector<double> every = inner_->namedColumn(bytes, origin, atoms_, name);
  if (every.empty()) return {};
  std::vector<double> values(static_cast<std::size_t>(std::max(beads, 0)), 0.0);
  for (std::size_t i = 0; i < std::min(values.size(), picks_.size()); ++i) {
    values[i] = every[static_cast<std::size_t>(picks_[i])];
  }
  return values;
}

std::uint64_t selectedBeadsScratchBytes(std::uint64_t frameBytes) {
  // 52 bytes an atom (three doubles, type and mol, three image counts),
  // where every format but the text dump holds 12 or more bytes an atom.
  return 5 * frameBytes;
}

}  // namespace msd

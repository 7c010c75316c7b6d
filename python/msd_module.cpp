// The Python module's compiled part, msd._core: the command line's readers,
// kernels and reports on numpy arrays. The Python part (msd/__init__.py)
// turns keywords into the command line's options, so both check them with
// the same code and the same messages.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/lag_selection.h"
#include "analysis/msd_compute.h"
#include "analysis/msd_table.h"
#include "common/errors.h"
#include "common/parallel_for.h"
#include "common/thread_count.h"
#include "common/time_axis.h"
#include "common/trajectory.h"
#include "input/frame_series.h"
#include "output/atomic_file.h"
#include "pipeline/blocks_analysis.h"
#include "pipeline/displacement.h"
#include "pipeline/moments_analysis.h"
#include "pipeline/msd_analysis.h"
#include "pipeline/one_process.h"
#include "pipeline/run_series.h"
#include "pipeline/van_hove_analysis.h"
#include "report/fit_report.h"
#include "report/fit_window.h"
#include "report/lag_errors.h"
#include "report/type_means.h"
#include "run/arguments.h"

namespace py = pybind11;

namespace msd {
namespace {

// Beads per block of a mean-only computation: the store keeps this many
// columns, not one per bead.
constexpr std::int32_t MeanOnlyBlock = 1024;

// One result, shared by every array handed out: an array keeps it alive
// through its capsule, so nothing is copied out.
struct ResultState {
  RunParameters p;
  unsigned threads = 1;
  std::optional<MsdStore> store;
  std::array<std::optional<MsdStore>, 3> axisStores;  // per_axis: each chosen axis's
  std::vector<double> perAxis;  // per_axis: [lag][chosen axis], the .axes table's means
  Trajectory kinds{0, 0};  // every bead's type and molecule
  std::vector<double> times;
  std::vector<double> mean;
  std::optional<TypeMeans> typeMeans;
  std::optional<LagErrors> errors;
  std::string log;  // the console log of a run's frames
  // The analyses' results, made as the command line's analyses make them.
  std::vector<double> ngp;  // [lag][r2, r4, alpha2], the .ngp table's columns
  std::vector<double> fsq;  // [lag][q], the .fsqt table's columns
  std::vector<std::int32_t> vanHoveLags;
  std::vector<double> vanHoveTimes, vanHoveEdges, vanHoveCentres;
  std::vector<double> vanHoveCounts, vanHoveDensity;  // [lag][bin], the last bin beyond RMAX
  std::vector<double> blockSums;
  std::optional<BlockPlan> blockPlan;
};

using State = std::shared_ptr<ResultState>;

RunParameters parse(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  argv.push_back("msd");
  for (const std::string& a : args) argv.push_back(a.c_str());
  Invocation invocation = parseArguments(static_cast<int>(argv.size()), argv.data());
  if (invocation.command != Command::Run) throw MsdError(ExitUsage, "expected a run's options");
  return std::move(invocation.parameters);
}

unsigned threadsOf(const py::object& threads) {
  if (threads.is_none()) return threadCount();
  const long n = threads.cast<long>();
  if (n < 1 || n > 4096) {
    throw py::value_error("threads must be a positive integer, got " + std::to_string(n));
  }
  return static_cast<unsigned>(n);
}

template <typename T>
py::array_t<T> owned(const State& state, const T* data, std::vector<py::ssize_t> shape) {
  py::capsule keep(new State(state), [](void* s) { delete static_cast<State*>(s); });
  py::array_t<T> array(shape, data, keep);
  array.attr("setflags")(py::arg("write") = false);
  return array;
}

// The store rows of every lag, then the means the table and the reports read.
void compute(ResultState& s, const PositionView& positions) {
  const RunParameters& p = s.p;
  std::vector<std::int32_t> lags = chooseLags(p.Kmax, p.maxLag, p.logLags);
  const std::int32_t beads = positions.beads;
  const std::int32_t width = p.meanOnly ? std::min(beads, MeanOnlyBlock) : beads;
  s.store.emplace(lags, beads, p.meanOnly, width);
  AxisStores axes;
  for (std::size_t a = 0; a < 3; ++a) {
    if (!p.perAxis || !p.axes.on[a]) continue;
    s.axisStores[a].emplace(lags, beads, p.meanOnly, width);
    axes.of[a] = &*s.axisStores[a];
  }
  for (std::int32_t first = 0; first < beads; first += width) {
    PositionView part = positions;
    for (const double*& axis : part.axis) axis += static_cast<std::size_t>(first) * part.beadStride;
    part.beads = std::min(width, beads - first);
    computeMsdBeads(part, first, *s.store, s.threads, p.method, nullptr, fastestMsdKernel(),
                    p.axes, axes);
  }
  const TimeAxis time = timeAxisOf(p);
  for (const std::int32_t L : s.store->lagList) s.times.push_back(time.at(L));
  s.mean = overallMean(*s.store);
  for (const double m : s.mean) {
    if (!std::isfinite(m)) throw MsdError(ExitFailure, "the mean MSD is not finite");
  }
  // The .axes table's means: each axis's sum over beads in bead order, / beads.
  for (std::int32_t r = 0; r < s.store->lags; ++r) {
    for (std::size_t a = 0; a < 3; ++a) {
      if (!s.axisStores[a]) continue;
      const double mean = s.axisStores[a]->msd[static_cast<std::size_t>(r)] / static_cast<double>(beads);
      if (!std::isfinite(mean)) throw MsdError(ExitFailure, "the mean MSD along an axis is not finite");
      s.perAxis.push_back(mean);
    }
  }
  // Only the means are handed out; the columns are not kept.
  for (auto& store : s.axisStores) store.reset();
}

// The command line's moments, van Hove and time-block analyses over the
// positions, alone in one process and writing no file; their results are
// taken from them once reduced. A caller's interleaved array is handed to
// them a block of beads at a time, as the rows a reader gives.
void analyse(ResultState& s, const PositionView& positions, const Trajectory* whole) {
  const RunParameters& p = s.p;
  std::optional<MomentsAnalysis> moments;
  std::optional<VanHoveAnalysis> vanHove;
  std::optional<BlocksAnalysis> blocks;
  std::vector<Analysis*> analyses;
  if (p.nonGaussian || !p.fsQ.empty()) analyses.push_back(&moments.emplace(p));
  if (p.vanHoveBins > 0) analyses.push_back(&vanHove.emplace(p));
  if (p.fit && p.fitMethod == FitMethod::Blocks) analyses.push_back(&blocks.emplace(p));
  if (analyses.empty()) return;
  const std::int32_t frames = positions.frames;
  const std::int32_t beads = positions.beads;
  RunShape shape;
  shape.frames = frames;
  shape.runBeads = beads;
  shape.shareBeads = beads;
  shape.lags = s.store->lags;
  shape.workers = s.threads;
  shape.writer = false;
  const std::int32_t width = whole ? beads : std::min(beads, MeanOnlyBlock);
  for (Analysis* a : analyses) a->start(shape, s.store->lagList, width);
  if (whole) {
    for (Analysis* a : analyses) a->accumulate(*whole, 0, s.threads, nullptr);
  } else {
    Trajectory block(frames, width);
    for (std::int32_t first = 0; first < beads; first += width) {
      block.beads = std::min(width, beads - first);
      parallelFor(static_cast<std::size_t>(frames), s.threads, [&](std::size_t k, unsigned) {
        const auto frame = static_cast<std::int32_t>(k);
        double* to[3] = {block.posx.get(), block.posy.get(), block.posz.get()};
        for (std::int32_t i = 0; i < block.beads; ++i) {
          for (std::size_t a = 0; a < 3; ++a) {
            to[a][block.cell(frame, i)] = positions.axis[a][positions.cell(frame, first + i)];
          }
        }
      });
      for (Analysis* a : analyses) a->accumulate(block, first, s.threads, nullptr);
    }
  }
  OneProcess placement(p, s.threads);
  for (Analysis* a : analyses) a->reduce(placement);

  const std::size_t rows = moments ? static_cast<std::size_t>(s.store->lags) : 0;
  const std::size_t fsFirst = p.nonGaussian ? 2 : 0;
  for (std::size_t r = 0; r < rows; ++r) {
    if (p.nonGaussian) {
      const double r2 = moments->meanOf(0, r);
      const double r4 = moments->meanOf(1, r);
      s.ngp.insert(s.ngp.end(), {r2, r4, MomentsAnalysis::alpha2(r2, r4, p.axes.count())});
    }
    for (std::size_t k = 0; k < p.fsQ.size(); ++k) s.fsq.push_back(moments->meanOf(fsFirst + k, r));
  }
  if (vanHove) {
    const TimeAxis time = timeAxisOf(p);
    const std::int32_t bins = vanHove->bins().bins();
    s.vanHoveLags = vanHove->lags();
    for (std::int32_t k = 0; k <= bins; ++k) s.vanHoveEdges.push_back(vanHove->bins().edge(k));
    for (std::int32_t k = 0; k < bins; ++k) {
      const auto at = static_cast<std::size_t>(k);
      s.vanHoveCentres.push_back((s.vanHoveEdges[at] + s.vanHoveEdges[at + 1]) / 2);
    }
    for (std::size_t r = 0; r < s.vanHoveLags.size(); ++r) {
      s.vanHoveTimes.push_back(time.at(s.vanHoveLags[r]));
      for (std::int32_t k = 0; k <= bins; ++k) {
        s.vanHoveCounts.push_back(vanHove->count(r, k));
        s.vanHoveDensity.push_back(vanHove->density(r, k));
      }
    }
  }
  if (blocks) {
    s.blockSums = blocks->sums();
    s.blockPlan = blocks->plan();
  }
}

std::vector<std::int64_t> beadColumn(const py::object& values, std::int32_t beads,
                                     const char* name) {
  auto array = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(values);
  if (!array || array.ndim() != 1 || array.shape(0) != beads) {
    throw py::value_error(std::string(name) + " must be a 1-D integer array of one value per bead (" +
                          std::to_string(beads) + ")");
  }
  return std::vector<std::int64_t>(array.data(), array.data() + beads);
}

// compute(masses=...): one positive mass per bead, as a frame's mass column.
std::vector<double> massColumn(const py::object& values, std::int32_t beads) {
  auto array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(values);
  if (!array || array.ndim() != 1 || array.shape(0) != beads) {
    throw py::value_error("masses must be a 1-D array of one mass per bead (" +
                          std::to_string(beads) + ")");
  }
  std::vector<double> mass(array.data(), array.data() + beads);
  for (std::size_t i = 0; i < mass.size(); ++i) {
    if (!std::isfinite(mass[i]) || mass[i] <= 0) {
      throw py::value_error("masses[" + std::to_string(i) + "] is " +
                            std::string(py::str(py::float_(mass[i]))) +
                            "; a mass must be a positive number");
    }
  }
  return mass;
}

// The positions the command line's --com and --remove-drift give, made by
// its Displacement from the caller's kinds, each frame's row placed as
// the reader places it.
Trajectory displacedArray(ResultState& s, Displacement& displacement, const double* data,
                          std::int32_t frames, std::int32_t beads) {
  Trajectory out(frames, displacement.columns());
  const auto n = static_cast<std::size_t>(beads);
  std::vector<std::vector<double>> rows(workersFor(static_cast<std::size_t>(frames), s.threads));
  parallelFor(static_cast<std::size_t>(frames), s.threads, [&](std::size_t k, unsigned worker) {
    std::vector<double>& row = rows[worker];
    row.resize(3 * n);
    const double* from = data + k * 3 * n;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t a = 0; a < 3; ++a) row[a * n + i] = from[3 * i + a];
    }
    const FrameRow whole{row.data(), row.data() + n, row.data() + 2 * n, beads};
    displacement.place(static_cast<std::int32_t>(k), whole, nullptr, out, 0);
  });
  displacement.finish(out, s.threads);
  return out;
}

// The first cell that is not finite, or `cells`; split over the threads, as
// the kernel is, so the check costs a small part of it.
std::size_t firstNonFinite(const double* data, std::size_t cells, unsigned threads) {
  constexpr std::size_t Chunk = std::size_t{1} << 16;
  const std::size_t chunks = (cells + Chunk - 1) / Chunk;
  std::vector<std::size_t> found(chunks, cells);
  parallelFor(chunks, threads, [&](std::size_t c, unsigned) {
    const double* first = data + c * Chunk;
    const double* last = data + std::min(cells, (c + 1) * Chunk);
    const double* at = std::find_if(first, last, [](double v) { return !std::isfinite(v); });
    if (at != last) found[c] = static_cast<std::size_t>(at - data);
  });
  return found.empty() ? cells : *std::min_element(found.begin(), found.end());
}

// compute(box=...): the box sides, one for every frame or each frame's, as
// the frames' headers give them to --finite-size.
std::vector<std::array<double, 3>> boxLengths(const py::object& values, std::int32_t frames) {
  auto array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(values);
  const bool one = array && array.ndim() == 1 && array.shape(0) == 3;
  const bool each = array && array.ndim() == 2 && array.shape(0) == frames && array.shape(1) == 3;
  if (!one && !each) {
    throw py::value_error("box must be the box sides (3,) or each frame's (" + std::to_string(frames) +
                          ", 3)");
  }
  std::vector<std::array<double, 3>> lengths(static_cast<std::size_t>(frames));
  for (std::size_t k = 0; k < lengths.size(); ++k) {
    const double* side = array.data() + (each ? 3 * k : 0);
    for (std::size_t a = 0; a < 3; ++a) {
      if (!std::isfinite(side[a]) || side[a] <= 0) {
        throw py::value_error("box sides must be positive numbers");
      }
      lengths[k][a] = side[a];
    }
  }
  return lengths;
}

State computeArray(const py::array& positions, const py::object& types, const py::object& mol,
                   const py::object& masses, const py::object& box,
                   const std::vector<std::string>& options, std::int32_t deltaT,
                   const py::object& threads) {
  const std::string fix = "; pass np.ascontiguousarray(x, dtype=np.float64) of shape (frames, beads, 3)";
  if (!positions.dtype().is(py::dtype::of<double>())) {
    throw py::type_error("positions must be float64, got " +
                         std::string(py::str(positions.dtype())) + fix);
  }
  if (positions.ndim() != 3 || positions.shape(2) != 3) {
    throw py::value_error("positions must have shape (frames, beads, 3), got " +
                          std::string(py::str(positions.attr("shape"))) + fix);
  }
  if (!(positions.flags() & py::array::c_style)) {
    throw py::value_error("positions must be C-contiguous, got a strided array" + fix);
  }
  if (positions.shape(0) > INT32_MAX || positions.shape(1) > INT32_MAX) {
    throw py::value_error("positions has more frames or beads than 2^31 - 1");
  }
  const auto frames = static_cast<std::int32_t>(positions.shape(0));
  const auto beads = static_cast<std::int32_t>(positions.shape(1));
  std::vector<std::string> args = options;
  for (const std::string& a : {std::string("--"), std::string("positions"), std::string("python"),
                               std::to_string(frames), std::to_string(beads),
                               std::to_string(deltaT)}) {
    args.push_back(a);
  }
  auto s = std::make_shared<ResultState>();
  s->p = parse(args);
  s->threads = threadsOf(threads);
  s->kinds.beads = beads;
  s->kinds.type = types.is_none() ? std::vector<std::int64_t>(static_cast<std::size_t>(beads), 1)
                                  : beadColumn(types, beads, "types");
  if (!mol.is_none()) s->kinds.mol = beadColumn(mol, beads, "mol");
  const bool displaced = s->p.com || s->p.removeDrift;
  if (!masses.is_none() && !displaced) {
    throw py::value_error("masses weigh centres of mass: they need com or remove_drift");
  }
  if (s->p.com && mol.is_none()) {
    throw py::value_error("com needs compute(mol=...), one molecule id per bead");
  }
  if (s->p.finiteSize && box.is_none()) {
    throw py::value_error("finite_size needs compute(box=...), the box sides (3,) or each frame's "
                          "(frames, 3)");
  }
  if (!box.is_none()) s->kinds.boxes.lengths = boxLengths(box, frames);
  FirstFrameKinds first;
  if (displaced) {
    // The caller's arrays play frame 0's columns; every bead has a type.
    first.read = true;
    first.hasType = true;
    first.hasMol = !mol.is_none();
    first.type = s->kinds.type;
    first.mol = first.hasMol ? s->kinds.mol : std::vector<std::int64_t>(static_cast<std::size_t>(beads), 0);
    if (!masses.is_none()) first.mass = massColumn(masses, beads);
  }
  const auto* data = static_cast<const double*>(positions.data());
  const std::size_t cells = static_cast<std::size_t>(frames) * static_cast<std::size_t>(beads) * 3;
  {
    py::gil_scoped_release unlocked;
    const std::size_t bad = firstNonFinite(data, cells, s->threads);
    if (bad == cells && displaced) {
      Displacement displacement(s->p, first);
      s->log = displacement.logLine();
      const Trajectory moved = displacedArray(*s, displacement, data, frames, beads);
      if (s->p.com) {
        s->kinds.beads = displacement.columns();
        s->kinds.type = displacement.columnTypes();
        s->kinds.mol = displacement.columnMols();
      }
      compute(*s, moved);
      analyse(*s, moved, &moved);
    } else if (bad == cells) {
      compute(*s, PositionView(data, frames, beads));
      analyse(*s, PositionView(data, frames, beads), nullptr);
    } else {
      const std::size_t cell = bad / 3;
      throw py::value_error("positions[" + std::to_string(cell / static_cast<std::size_t>(beads)) +
                            ", " + std::to_string(cell % static_cast<std::size_t>(beads)) + ", " +
                            std::to_string(bad % 3) + "] is not finite; pass unwrapped, finite positions");
    }
  }
  return s;
}

// A missing frame is told in the console log; its last line names the file.
[[noreturn]] void missingFrame(std::string_view log) {
  while (!log.empty() && log.back() == '\n') log.remove_suffix(1);
  throw MsdError(ExitFailure, std::string(log.substr(log.rfind('\n') + 1)));
}

State runFiles(const std::vector<std::string>& args, const py::object& threads) {
  auto s = std::make_shared<ResultState>();
  s->p = parse(args);
  s->threads = threadsOf(threads);
  py::gil_scoped_release unlocked;
  // The command line's first pass, with what it displaces made from frame 0.
  OneProcess placement(s->p, s->threads);
  std::optional<Displacement> displacement;
  std::string& log = s->log;
  if (s->p.com || s->p.removeDrift) {
    displacement.emplace(s->p);
    placement.setDisplacement(&*displacement);
    log += displacement->logLine();
  }
  const std::int32_t columns = displacement ? displacement->columns() : s->p.Nbeads;
  Trajectory trajectory(s->p.Kmax, columns);
  Trajectory kinds(0, columns);
  if (!placement.readPass(0, columns, trajectory, [&log](std::string_view text) { log += text; },
                          kinds)) {
    missingFrame(log);
  }
  s->kinds.beads = columns;
  s->kinds.type = std::move(kinds.type);
  s->kinds.mol = std::move(kinds.mol);
  s->kinds.boxes = std::move(kinds.boxes);
  compute(*s, trajectory);
  analyse(*s, trajectory, &trajectory);
  return s;
}

// The series' unwrapped positions as a (frames, beads, 3) array: the one
// place the module copies positions, from the reader's per-axis rows.
py::array_t<double> readPositions(const std::vector<std::string>& args, const py::object& threads) {
  const RunParameters p = parse(args);
  const unsigned workers = threadsOf(threads);
  py::array_t<double> out({static_cast<py::ssize_t>(p.Kmax), static_cast<py::ssize_t>(p.Nbeads),
                           py::ssize_t{3}});
  double* cells = out.mutable_data();
  py::gil_scoped_release unlocked;
  Trajectory trajectory(p.Kmax, p.Nbeads);
  std::string log;
  if (readFrameSeries(describeSeries(p, workers), trajectory,
                      [&log](std::string_view text) { log += text; }) == SeriesEnd::MissingFrame) {
    missingFrame(log);
  }
  const PositionView from(trajectory);
  for (std::int32_t k = 0; k < p.Kmax; ++k) {
    for (std::int32_t i = 0; i < p.Nbeads; ++i, cells += 3) {
      for (int a = 0; a < 3; ++a) cells[a] = from.axis[a][from.cell(k, i)];
    }
  }
  return out;
}

const MsdStore& perBeadStore(const ResultState& s, const char* what) {
  if (s.p.meanOnly) {
    throw py::value_error(std::string(what) + " needs each bead's MSD; it cannot go with mean_only");
  }
  return *s.store;
}

// Made when first asked for: a result that is never split by type does not pay for it.
const TypeMeans& typeMeansOf(ResultState& s, const char* what) {
  const MsdStore& store = perBeadStore(s, what);
  if (!s.typeMeans) s.typeMeans = typeMeans(s.kinds, store, s.threads);
  return *s.typeMeans;
}

std::string fitJsonOf(ResultState& s, const py::object& window, const std::string& method) {
  const MsdStore& store = perBeadStore(s, "fit");
  RunParameters p = s.p;
  p.fit = true;
  if (!window.is_none()) {
    const auto bounds = window.cast<std::pair<double, double>>();
    parseFitWindow(py::str(py::repr(py::float_(bounds.first))).cast<std::string>() + ":" +
                       py::str(py::repr(py::float_(bounds.second))).cast<std::string>(),
                   p);
  }
  const LagWindow lags = fitLags(p, store.lagList);
  const bool gls = method == "gls";
  const bool blocks = method == "blocks";
  // The time blocks are summed while the frames are read, over the
  // default window's blocks.
  if (blocks && !s.blockPlan) {
    throw py::value_error("fit(method='blocks') needs the time blocks summed while the frames are "
                          "read: MSD(fit_method='blocks')");
  }
  if (blocks && !window.is_none()) {
    throw py::value_error("fit(method='blocks') fits the blocks planned from the default window; "
                          "it takes no window");
  }
  const FitSettings settings{blocks ? FitMethod::Blocks : gls ? FitMethod::Gls : FitMethod::T,
                             gls || blocks || s.p.fitMethodGiven, p.axes.count(),
                             std::int64_t{p.Kmax} - 1, blocks ? &s.blockSums : nullptr,
                             blocks ? &*s.blockPlan : nullptr, p.axes};
  FitReport report =
      fitDiffusion(s.kinds, store, typeMeansOf(s, "fit"), timeAxisOf(p), lags, s.threads, settings);
  if (p.finiteSize) addFiniteSize(report, finiteSizeCorrection(p, s.kinds.boxes));
  report.centres = p.com;
  const OutputUnits units = outputUnits(p, s.kinds.time.units);
  report.timeUnit = units.time;
  report.lengthUnit = units.length;
  return fitJson(report);
}

void toTable(const ResultState& s, const std::string& path) {
  AtomicFile file(path, "table");
  std::string row;
  const TimeAxis time = timeAxisOf(s.p);
  if (s.p.com) file.write(comTableHeader(s.kinds, s.p.meanOnly));
  for (std::int32_t r = 0; r < s.store->lags; ++r) {
    row.clear();
    appendMsdRow(row, *s.store, r, time);
    file.write(row);
  }
  file.commit();
}

}  // namespace
}  // namespace msd

PYBIND11_MODULE(_core, m) {
  using namespace msd;
  m.doc() = "msd's exact all-origins mean squared displacement (compiled part)";
  static py::exception<MsdError> error(m, "Error", PyExc_RuntimeError);
  py::register_exception_translator([](std::exception_ptr raised) {
    try {
      if (raised) std::rethrow_exception(raised);
    } catch (const MsdError& e) {
      // A bad option is the caller's value; bad input or I/O is the run's.
      if (e.status() == ExitUsage) {
        PyErr_SetString(PyExc_ValueError, e.what());
      } else {
        error(e.what());
      }
    }
  });

  py::class_<ResultState, State>(m, "Result")
      .def_property_readonly("lags", [](const State& s) {
        return owned<std::int32_t>(s, s->store->lagList.data(), {s->store->lags});
      })
      .def_property_readonly("times", [](const State& s) {
        return owned<double>(s, s->times.data(), {s->store->lags});
      })
      .def_property_readonly("mean", [](const State& s) {
        return owned<double>(s, s->mean.data(), {s->store->lags});
      })
      .def_property_readonly("per_bead", [](const State& s) {
        const MsdStore& store = perBeadStore(*s, "per_bead");
        return owned<double>(s, store.msds.get(), {store.lags, store.beads});
      })
      .def_property_readonly("types", [](const State& s) {
        const TypeMeans& t = typeMeansOf(*s, "types");
        return owned<std::int64_t>(s, t.types.data(), {static_cast<py::ssize_t>(t.types.size())});
      })
      .def_property_readonly("type_means", [](const State& s) {
        const TypeMeans& t = typeMeansOf(*s, "type_means");
        return owned<double>(s, t.msd.data(), {static_cast<py::ssize_t>(t.types.size()), t.lags});
      })
      .def_property_readonly("per_axis", [](const State& s) {
        if (!s->p.perAxis) throw py::value_error("per_axis is made when asked: MSD(per_axis=True)");
        const auto axes = static_cast<py::ssize_t>(s->p.axes.count());
        return owned<double>(s, s->perAxis.data(), {s->store->lags, axes});
      })
      .def_property_readonly("axes", [](const State& s) { return s->p.axes.name(); })
      .def_property_readonly("mols", [](const State& s) {
        return owned<std::int64_t>(s, s->kinds.mol.data(),
                                   {static_cast<py::ssize_t>(s->kinds.mol.size())});
      })
      .def_property_readonly("beads", [](const State& s) { return s->store->beads; })
      .def_property_readonly("frames", [](const State& s) { return s->p.Kmax; })
      .def_property_readonly("log", [](const State& s) { return s->log; })
      .def_property_readonly("sem", [](const State& s) {
        if (!s->p.errors) throw py::value_error("sem is made when asked: MSD(errors=True)");
        if (!s->errors) s->errors = lagErrors(s->kinds, *s->store, s->threads);
        return owned<double>(s, s->errors->stderr_.data(), {s->store->lags});
      })
      .def_property_readonly("ngp", [](const State& s) {
        if (!s->p.nonGaussian) {
          throw py::value_error("non_gaussian is made when asked: MSD(non_gaussian=True)");
        }
        return owned<double>(s, s->ngp.data(), {s->store->lags, py::ssize_t{3}});
      })
      .def_property_readonly("fs_q", [](const State& s) {
        if (s->p.fsQ.empty()) throw py::value_error("fs_q is made when asked: MSD(fs_q=\"Q1,Q2,...\")");
        const auto qs = static_cast<py::ssize_t>(s->p.fsQ.size());
        return py::make_tuple(owned<double>(s, s->p.fsQ.data(), {qs}),
                              owned<double>(s, s->fsq.data(), {s->store->lags, qs}));
      })
      .def_property_readonly("van_hove", [](const State& s) {
        if (s->p.vanHoveBins <= 0) {
          throw py::value_error("van_hove is made when asked: MSD(van_hove=\"RMAX:BINS\")");
        }
        const auto lags = static_cast<py::ssize_t>(s->vanHoveLags.size());
        const auto bins = static_cast<py::ssize_t>(s->vanHoveCentres.size());
        py::dict out;
        out["lags"] = owned<std::int32_t>(s, s->vanHoveLags.data(), {lags});
        out["times"] = owned<double>(s, s->vanHoveTimes.data(), {lags});
        out["edges"] = owned<double>(s, s->vanHoveEdges.data(), {bins + 1});
        out["centres"] = owned<double>(s, s->vanHoveCentres.data(), {bins});
        out["count"] = owned<double>(s, s->vanHoveCounts.data(), {lags, bins + 1});
        out["density"] = owned<double>(s, s->vanHoveDensity.data(), {lags, bins + 1});
        return out;
      })
      .def_property_readonly("fit_method", [](const State& s) -> py::object {
        if (!s->p.fitMethodGiven) return py::none();
        return py::str(s->p.fitMethod == FitMethod::Gls ? "gls"
                       : s->p.fitMethod == FitMethod::Blocks ? "blocks" : "t");
      })
      .def("fit_json", [](const State& s, const py::object& window, const std::string& method) {
        return fitJsonOf(*s, window, method);
      })
      .def("to_table", [](const State& s, const std::string& path) { toTable(*s, path); });

  m.def("compute", &computeArray, py::arg("positions"), py::arg("types"), py::arg("mol"),
        py::arg("masses"), py::arg("box"), py::arg("options"), py::arg("delta_t"), py::arg("threads"));
  m.def("read_positions", &readPositions, py::arg("args"), py::arg("threads"));
  m.def("run", &runFiles, py::arg("args"), py::arg("threads"));
}

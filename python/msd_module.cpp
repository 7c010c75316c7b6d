// The Python module's compiled part, msd._core: the command line's readers,
// kernels and reports on numpy arrays. The Python part (msd/__init__.py)
// turns keywords into the command line's options, so both check them with
// the same code and the same messages.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/msd_table.h"
#include "common/errors.h"
#include "common/parallel_for.h"
#include "common/thread_count.h"
#include "common/time_axis.h"
#include "common/trajectory.h"
#include "input/frame_series.h"
#include "output/atomic_file.h"
#include "pipeline/displacement.h"
#include "pipeline/msd_analysis.h"
#include "pipeline/memory_plan.h"
#include "pipeline/missing_frame.h"
#include "pipeline/one_process.h"
#include "pipeline/run_output.h"
#include "pipeline/run_pipeline.h"
#include "pipeline/run_series.h"
#include "report/fit_report.h"
#include "report/fit_window.h"
#include "report/lag_errors.h"
#include "report/type_means.h"
#include "run/arguments.h"

namespace py = pybind11;

namespace msd {
namespace {

// The beads a pass over a caller's array hands, at most, to the analyses
// that read the store's layout: their copy of it stays this wide.
constexpr std::int32_t RowsBlock = 1024;

// One result, shared by every array handed out: an array keeps it alive
// through its capsule, so nothing is copied out. The run's output is
// what the command line's pipeline handed instead of its files.
struct ResultState {
  // runPipeline fills this through the pointer that runThrough passes. Arrays given to Python
  // point straight into it, so nothing here may be resized or replaced once the State has been
  // returned.
  RunOutput out;
  // Kept for work that happens after the run: the type means made on demand and the fit.
  unsigned threads = 1;
  // One entry per lag, in the order of the store's lagList; mean below has the same length and
  // order.
  std::vector<double> times;
  std::vector<double> mean;
  // Empty until typeMeansOf fills it. It is then never set again, because the types and type_means
  // arrays point into it.
  std::optional<TypeMeans> typeMeans;

  const RunParameters& p() const { return out.parameters; }
  // Dereferences out.msd, so it may be called only after the pipeline has handed its MSD; finish()
  // is the first to do so.
  const MsdStore& store() const { return *out.msd; }
};

using State = std::shared_ptr<ResultState>;

// Builds an argv as main() would get it, program name first. The pointers lie inside the strings
// of args, which must stay unchanged until parseArguments returns.
RunParameters parse(const std::vector<std::string>& args, std::vector<std::string>& messages) {
  std::vector<const char*> argv;
  argv.push_back("msd");
  for (const std::string& a : args) argv.push_back(a.c_str());
  Invocation invocation = parseArguments(static_cast<int>(argv.size()), argv.data());
  // ExitUsage matters here: the module's translator turns that status into a ValueError and every
  // other one into msd's own Error.
  if (invocation.command != Command::Run) throw MsdError(ExitUsage, "expected a run's options");
  for (const std::string& w : invocation.warnings) messages.push_back("warning: " + w);
  // The member has to be moved explicitly, since only a whole local variable is moved by a plain
  // return.
  return std::move(invocation.parameters);
}

// For callers with nowhere to put warnings: they are collected and dropped, while errors still
// throw.
RunParameters parse(const std::vector<std::string>& args) {
  std::vector<std::string> ignored;
  return parse(args, ignored);
}

// Reads a Python object, so it must run while the GIL is held; computeArray, runFiles and
// readPositions all call it before they release the lock. None means the default count, and
// numbers outside 1 to 4096 throw.
unsigned threadsOf(const py::object& threads) {
  if (threads.is_none()) return threadCount();
  const long n = threads.cast<long>();
  if (n < 1 || n > 4096) {
    throw py::value_error("threads must be a positive integer, got " + std::to_string(n));
  }
  return static_cast<unsigned>(n);
}

// Wraps memory inside the shared result as a numpy array. The caller must pass data that belongs
// to this state, with at least as many values as the product of the shape.
template <typename T>
py::array_t<T> owned(const State& state, const T* data, std::vector<py::ssize_t> shape) {
  // Each array gets its own heap copy of the shared pointer. The capsule deletes that copy when
  // the array and its views are gone, so an array may outlive the Result object it came from.
  py::capsule keep(new State(state), [](void* s) { delete static_cast<State*>(s); });
  // Given a base object, pybind11 refers to the memory where it is; without one it would copy the
  // data.
  py::array_t<T> array(shape, data, keep);
  // Repeated calls hand out the same memory, so a write through one array would show up in the
  // others and in later fits.
  array.attr("setflags")(py::arg("write") = false);
  return array;
}

// The table's times and means, from the MSD the run handed.
void finish(ResultState& s) {
  // Runs after the pipeline, as it needs the finished store; times and mean start out empty and
  // are filled once.
  const MsdStore& store = s.store();
  const TimeAxis time = timeAxisOf(s.p());
  for (const std::int32_t L : store.lagList) s.times.push_back(time.at(L));
  s.mean = overallMean(store);
  for (const double m : s.mean) {
    // Finite positions can still overflow: a displacement of 1e200 squares to 1e400, beyond the
    // largest double of about 1.8e308, and the mean becomes infinite.
    if (!std::isfinite(m)) throw MsdError(ExitFailure, "the mean MSD is not finite");
  }
}

// A caller's (frames, beads, 3) array as the pipeline's placement: one
// process whose positions are already there. Without a displacement the
// analyses are handed views of the array where it lies; those that read
// the store's layout copy a pass of at most RowsBlock beads. With one,
// each pass places every frame's row as the reader would.
class ArrayPlacement : public Placement {
 public:
  // Keeps a reference to p and a view of the caller's memory, so both must outlive the placement;
  // kinds and first are taken over.
  ArrayPlacement(const RunParameters& p, unsigned threads, PositionView view, Trajectory kinds,
                 FirstFrameKinds first)
      : p_(p), threads_(threads), view_(view), kinds_(std::move(kinds)), first_(std::move(first)) {}

  unsigned threads() const override { return threads_; }
  // The pointer is not owned. Null means that positions are used where they lie; once set, it
  // changes what columns(), passes(), readPass(), readingBytes() and positionsOf() answer.
  void setDisplacement(Displacement* displacement) override { displacement_ = displacement; }
  bool writes() const override { return true; }
  bool readsFrames() const override { return false; }
  std::unique_ptr<Displacement> givenDisplacement(const RunParameters& p) override {
    // The displacement is built from the caller's columns, which computeArray put into first_ in
    // place of a first frame read from a file.
    return std::make_unique<Displacement>(p, first_);
  }
  // Null unless computeArray filled first_, which it does for com, remove_drift and conductivity.
  const FirstFrameKinds* givenKinds() const override { return first_.read ? &first_ : nullptr; }
  // One process owns all the columns, so its share starts at 0 and covers the full width.
  BeadShare share() const override { return BeadShare{0, columns()}; }
  bool alone() const override { return true; }
  // The full qualification is needed: inside the class the bare name finds this member function,
  // which would then call itself.
  std::uint64_t defaultMemoryLimit() const override { return ::msd::defaultMemoryLimit(); }
  bool mayShowProgress() const override { return false; }
  ReadingBytes readingBytes(std::uint64_t, std::uint64_t) override {
    // Without a displacement the defaults stand, as no frame is read into a buffer.
    ReadingBytes bytes;
    // A displaced pass places each frame's whole row from a worker's buffer.
    if (displacement_ != nullptr) {
      // Matches the row buffers of placeRows: 8 threads and 1,000,000 beads give 8 x 1,000,000 x 3
      // x 8 = 192,000,000 bytes. The 128-bit product cannot overflow, and a negative bead count
      // counts as 0.
      bytes.passRows = static_cast<unsigned __int128>(threads_) *
                       static_cast<unsigned __int128>(std::max(p_.Nbeads, 0)) * 3 * sizeof(double);
    }
    return bytes;
  }
  void step(const std::function<void()>& work) override { work(); }
  // Fixes width_ for the passes that follow, so it has to be called before readPass, which derives
  // each block from it.
  std::int32_t passes(std::int32_t blockBeads) override {
    width_ = std::max(blockBeads, 1);
    // Undisplaced positions need no copy except for analyses that read rows, so only then is the
    // block narrowed; a displaced pass keeps the width it was given.
    if (rowsRead_ && displacement_ == nullptr) width_ = std::min(width_, RowsBlock);
    // Even with no columns there is one pass, because pass 0 is the one that hands over the kinds.
    if (columns() <= 0) return 1;
    // Rounds up: 2500 columns at a width of 1024 give (2500 + 1023) / 1024 = 3 passes. The sum is
    // 64-bit because columns near 2^31 would overflow 32 bits.
    return static_cast<std::int32_t>((std::int64_t{columns()} + width_ - 1) / width_);
  }
  std::optional<BeadShare> readPass(std::int32_t pass, std::int32_t, Trajectory& trajectory,
                                    const FrameLog&, Trajectory& kinds) override {
    const auto first = static_cast<std::int32_t>(std::int64_t{pass} * width_);
    // The last block may be shorter: with 2500 columns and a width of 1024, pass 2 starts at 2048
    // and holds 452.
    const BeadShare block{first, std::min(width_, columns() - first)};
    trajectory.beads = block.count;
    // Without a displacement the trajectory's rows are left unfilled, and positionsOf gives the
    // analyses the caller's array instead.
    if (displacement_ != nullptr) placeRows(trajectory, first);
    // Types, molecules and boxes describe the whole run and not one block, so they are handed over
    // once.
    if (pass == 0) {
      kinds.type = kinds_.type;
      kinds.mol = kinds_.mol;
      // Under com a column is no longer a bead, so the caller's per-bead types and molecules would
      // have the wrong length. This relies on a displacement having been set whenever com is on.
      if (p_.com) {
        kinds.type = displacement_->columnTypes();
        kinds.mol = displacement_->columnMols();
      }
      kinds.boxes = kinds_.boxes;
    }
    // An array has all its frames, so a block is returned for every pass and never an empty
    // optional.
    return block;
  }
  // Must agree with readPass: either the trajectory it has just filled, or the same block cut out
  // of the caller's array.
  PassPositions positionsOf(const Trajectory& trajectory, const BeadShare& block) const override {
    if (displacement_ != nullptr) return PassPositions(trajectory);
    PositionView part = view_;
    // Moves a copy of the view to the block's first bead; view_ itself stays at bead 0 for the
    // next pass.
    part.advance(static_cast<std::size_t>(block.first) * part.beadStride);
    part.beads = block.count;
    return PassPositions(part, threads_);
  }
  std::vector<double> sumInBeadOrder(const MsdStore& share) override {
    // With a single share, its sums are already those over all the beads and only need copying.
    // The clamp keeps a negative lag count from forming a backward range.
    return std::vector<double>(share.msd.get(), share.msd.get() + std::max(share.lags, 0));
  }
  // Nothing is gathered from other processes, so no rows need memory here; gatherRows passes on
  // the share as it is.
  std::int32_t gatheredRows(std::int32_t) const override { return 0; }
  void gatherRows(const MsdStore& share, const std::vector<double>&,
                  const std::function<void(const MsdStore&, std::size_t)>& atWriter) override {
    // The only share holds all the rows, so the writer gets it once, starting at 0.
    atWriter(share, 0);
  }

 private:
  std::int32_t columns() const {
    return displacement_ != nullptr ? displacement_->columns() : view_.beads;
  }

  // Each frame's row, per axis as the reader gives it, placed by the displacement.
  void placeRows(Trajectory& trajectory, std::int32_t first) {
    const auto n = static_cast<std::size_t>(view_.beads);
    // One buffer per worker, not per frame: a worker handles its frames one after another, so it
    // can reuse the buffer without locking.
    std::vector<std::vector<double>> rows(workersFor(static_cast<std::size_t>(view_.frames), threads_));
    parallelFor(static_cast<std::size_t>(view_.frames), threads_, [&](std::size_t k, unsigned worker) {
      std::vector<double>& row = rows[worker];
      // Allocates on a worker's first frame only; later calls ask for the same size.
      row.resize(3 * n);
      const auto frame = static_cast<std::int32_t>(k);
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t cell = view_.cell(frame, static_cast<std::int32_t>(i));
        // Turns the array's x, y, z per bead into all x, then all y, then all z. With n = 4, bead
        // 1's z lands at 2 x 4 + 1 = 9.
        for (std::size_t a = 0; a < 3; ++a) row[a * n + i] = view_.at(a, cell);
      }
      const FrameRow whole{row.data(), row.data() + n, row.data() + 2 * n, view_.beads};
      // Runs on several threads at once, each call with its own frame and its own worker's row.
      displacement_->place(frame, whole, nullptr, trajectory, first);
    });
    // Comes after the loop, when all the frames of this pass have been placed.
    displacement_->finish(trajectory, threads_);
  }

  // A reference, not a copy: the parameters must live as long as the placement.
  const RunParameters& p_;
  unsigned threads_;
  // Points into the caller's numpy array, which the running call keeps alive.
  PositionView view_;
  Trajectory kinds_;
  FirstFrameKinds first_;
  Displacement* displacement_ = nullptr;
  // Beads per pass, at least 1 so that passes() never divides by zero; set there and read by
  // readPass.
  std::int32_t width_ = 1;
};

std::vector<std::int64_t> beadColumn(const py::object& values, std::int32_t beads,
                                     const char* name) {
  // ensure() gives an empty array instead of throwing when the conversion fails, so that case gets
  // the same message as a wrong shape.
  auto array = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(values);
  if (!array || array.ndim() != 1 || array.shape(0) != beads) {
    throw py::value_error(std::string(name) + " must be a 1-D integer array of one value per bead (" +
                          std::to_string(beads) + ")");
  }
  // Copied, so that the values no longer depend on a Python object once the GIL is released.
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
    // The finiteness test is needed for NaN, which compares false with <= 0 and would otherwise
    // pass.
    if (!std::isfinite(mass[i]) || mass[i] <= 0) {
      throw py::value_error("masses[" + std::to_string(i) + "] is " +
                            std::string(py::str(py::float_(mass[i]))) +
                            "; a mass must be a positive number");
    }
  }
  return mass;
}

// compute(charges=...): one charge per bead, as a frame's q column.
std::vector<double> chargeColumn(const py::object& values, std::int32_t beads) {
  auto array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(values);
  if (!array || array.ndim() != 1 || array.shape(0) != beads) {
    throw py::value_error("charges must be a 1-D array of one charge per bead (" +
                          std::to_string(beads) + "), or a dict by type");
  }
  std::vector<double> charge(array.data(), array.data() + beads);
  for (std::size_t i = 0; i < charge.size(); ++i) {
    // Unlike masses, charges may be zero or negative; only NaN and infinities are refused.
    if (!std::isfinite(charge[i])) {
      throw py::value_error("charges[" + std::to_string(i) + "] is " +
                            std::string(py::str(py::float_(charge[i]))) + "; a charge must be a finite number");
    }
  }
  return charge;
}

// The first cell that is not finite, or `cells`; split over the threads, as
// the kernel is, so the check costs a small part of it.
template <typename Real>
std::size_t firstNonFinite(const Real* data, std::size_t cells, unsigned threads) {
  constexpr std::size_t Chunk = std::size_t{1} << 16;
  // Rounds up, so a partial last chunk is searched too: 70,000 cells give 2 chunks, of 65,536 and
  // 4,464.
  const std::size_t chunks = (cells + Chunk - 1) / Chunk;
  // Each chunk writes only its own slot, so no lock is needed. The start value `cells` means that
  // nothing was found there.
  std::vector<std::size_t> found(chunks, cells);
  parallelFor(chunks, threads, [&](std::size_t c, unsigned) {
    const Real* first = data + c * Chunk;
    const Real* last = data + std::min(cells, (c + 1) * Chunk);
    // Stops at the chunk's first bad value, which is enough because only the lowest index is
    // reported.
    const Real* at = std::find_if(first, last, [](Real v) { return !std::isfinite(v); });
    if (at != last) found[c] = static_cast<std::size_t>(at - data);
  });
  // The minimum gives the first bad cell of the whole array, whichever thread finished first. An
  // array without cells has no chunks, and min_element must not be dereferenced then.
  return found.empty() ? cells : *std::min_element(found.begin(), found.end());
}

// compute(box=...): the box sides, one for every frame or each frame's, as
// the frames' headers give them to --finite-size.
std::vector<std::array<double, 3>> boxLengths(const py::object& values, std::int32_t frames) {
  auto array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(values);
  // Both flags stay false when the conversion failed, since the empty array is tested first; that
  // case ends in the same error as a wrong shape.
  const bool one = array && array.ndim() == 1 && array.shape(0) == 3;
  const bool each = array && array.ndim() == 2 && array.shape(0) == frames && array.shape(1) == 3;
  if (!one && !each) {
    throw py::value_error("box must be the box sides (3,) or each frame's (" + std::to_string(frames) +
                          ", 3)");
  }
  std::vector<std::array<double, 3>> lengths(static_cast<std::size_t>(frames));
  for (std::size_t k = 0; k < lengths.size(); ++k) {
    // A single box is read again for each frame from offset 0; otherwise frame k starts at 3k, so
    // frame 2 uses values 6 to 8.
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

// The run's results as the pipeline hands them: its log and messages,
// every analysis's arrays, then the table's times and means.
State runThrough(const RunParameters& p, Placement& placement, unsigned threads,
                 std::vector<std::string> messages) {
  // Both callers have released the GIL by now, so nothing in here may touch a Python object.
  auto s = std::make_shared<ResultState>();
  s->threads = threads;
  s->out.messages = std::move(messages);
  // Has to come before finish(), which reads the MSD that the pipeline stores in s->out.
  runPipeline(p, placement, &s->out);
  finish(*s);
  return s;
}

// Checks the array and keywords while the GIL is held, copies the per-bead columns, then releases
// the lock, scans for bad values and runs the pipeline on the positions in place.
State computeArray(const py::array& positions, const py::object& types, const py::object& mol,
                   const py::object& masses, const py::object& charges, const py::object& box,
                   const std::vector<std::string>& options, std::int32_t deltaT,
                   const py::object& threads) {
  const std::string fix = "; pass np.ascontiguousarray(x, dtype=np.float64) of shape (frames, beads, 3)";
  // Compares with numpy's own native dtype objects, so integer or byte-swapped arrays are refused
  // with a hint instead of being converted silently.
  const bool single = positions.dtype().is(py::dtype::of<float>());
  if (!single && !positions.dtype().is(py::dtype::of<double>())) {
    throw py::type_error("positions must be float64 or float32, got " +
                         std::string(py::str(positions.dtype())) + fix);
  }
  if (positions.ndim() != 3 || positions.shape(2) != 3) {
    throw py::value_error("positions must have shape (frames, beads, 3), got " +
                          std::string(py::str(positions.attr("shape"))) + fix);
  }
  // The views and the scan for bad values walk memory as one dense block, which a slice or a
  // transposed array does not offer.
  if (!(positions.flags() & py::array::c_style)) {
    throw py::value_error("positions must be C-contiguous, got a strided array" + fix);
  }
  // Must come before the casts below, which would otherwise cut the counts down to 32 bits.
  if (positions.shape(0) > INT32_MAX || positions.shape(1) > INT32_MAX) {
    throw py::value_error("positions has more frames or beads than 2^31 - 1");
  }
  const auto frames = static_cast<std::int32_t>(positions.shape(0));
  const auto beads = static_cast<std::int32_t>(positions.shape(1));
  std::vector<std::string> args = options;
  // Everything after "--" is positional, so the options have to come first. For 100 frames of 5000
  // beads and a delta_t of 10 this adds: -- positions python 100 5000 10.
  for (const std::string& a : {std::string("--"), std::string("positions"), std::string("python"),
                               std::to_string(frames), std::to_string(beads),
                               std::to_string(deltaT)}) {
    args.push_back(a);
  }
  std::vector<std::string> messages;
  const RunParameters p = parse(args, messages);
  const unsigned workers = threadsOf(threads);
  // Made with 0 frames because it carries only types, molecules and boxes; the positions stay in
  // the caller's array.
  Trajectory kinds(0, beads);
  // Without types all beads count as type 1, so results by type have a single group.
  kinds.type = types.is_none() ? std::vector<std::int64_t>(static_cast<std::size_t>(beads), 1)
                               : beadColumn(types, beads, "types");
  if (!mol.is_none()) kinds.mol = beadColumn(mol, beads, "mol");
  const bool displaced = p.com || p.removeDrift;
  // Masses that no requested analysis would use are an error, so that a forgotten option does not
  // go unnoticed; charges are treated alike below.
  if (!masses.is_none() && !displaced && !p.onsager) {
    throw py::value_error("masses weigh centres of mass: they need com, remove_drift or onsager");
  }
  if (!charges.is_none() && !p.conductivity) {
    throw py::value_error("charges weigh the charge dipole: they need conductivity");
  }
  if (p.conductivity && box.is_none()) {
    throw py::value_error("conductivity needs compute(box=...) for the volume, the box sides (3,) or "
                          "each frame's (frames, 3)");
  }
  if (p.com && mol.is_none()) {
    throw py::value_error("com needs compute(mol=...), one molecule id per bead");
  }
  if (p.finiteSize && box.is_none()) {
    throw py::value_error("finite_size needs compute(box=...), the box sides (3,) or each frame's "
                          "(frames, 3)");
  }
  if (!box.is_none()) kinds.boxes.lengths = boxLengths(box, frames);
  FirstFrameKinds first;
  if (displaced || p.conductivity) {
    // The caller's arrays play frame 0's columns; every bead has a type.
    first.read = true;
    first.hasType = true;
    first.hasMol = !mol.is_none();
    first.type = kinds.type;
    // The zeros only give the column its length; hasMol tells whether the ids are real.
    first.mol = first.hasMol ? kinds.mol : std::vector<std::int64_t>(static_cast<std::size_t>(beads), 0);
    if (!masses.is_none()) first.mass = massColumn(masses, beads);
    if (!charges.is_none()) first.charge = chargeColumn(charges, beads);
    first.atoms = beads;
  }
  // Read where they lie, float32 as float32: the kernels widen each value as they copy it.
  const void* data = positions.data();
  // Widened before multiplying, as 100,000 frames of 100,000 beads already exceed 32 bits.
  const std::size_t cells = static_cast<std::size_t>(frames) * static_cast<std::size_t>(beads) * 3;
  // Other Python threads may run from here on. All Python arguments have been read or copied by
  // now, except the positions, whose raw pointer was taken above.
  py::gil_scoped_release unlocked;
  const std::size_t bad = single ? firstNonFinite(static_cast<const float*>(data), cells, workers)
                                 : firstNonFinite(static_cast<const double*>(data), cells, workers);
  if (bad != cells) {
    // Turns the flat index back into frame, bead and axis: with 10 beads, bad = 47 gives cell 15,
    // so frame 1, bead 5, axis 2. The divisor is not zero, since without beads there are no cells
    // to fail.
    const std::size_t cell = bad / 3;
    // Throwing without the GIL is fine: value_error is a plain C++ exception, and unwinding takes
    // the lock back before pybind11 translates it.
    throw py::value_error("positions[" + std::to_string(cell / static_cast<std::size_t>(beads)) +
                          ", " + std::to_string(cell % static_cast<std::size_t>(beads)) + ", " +
                          std::to_string(bad % 3) + "] is not finite; pass unwrapped, finite positions");
  }
  const PositionView view = single ? PositionView(static_cast<const float*>(data), frames, beads)
                                  : PositionView(static_cast<const double*>(data), frames, beads);
  ArrayPlacement placement(p, workers, view, std::move(kinds), std::move(first));
  return runThrough(p, placement, workers, std::move(messages));
}

State runFiles(const std::vector<std::string>& args, const py::object& threads) {
  std::vector<std::string> messages;
  const RunParameters p = parse(args, messages);
  const unsigned workers = threadsOf(threads);
  // The options and thread count are already plain C++ values, so reading and computing need no
  // Python.
  py::gil_scoped_release unlocked;
  OneProcess placement(p, workers);
  return runThrough(p, placement, workers, std::move(messages));
}

// The series' unwrapped positions as a (frames, beads, 3) array: the one
// place the module copies positions, from the reader's per-axis rows.
py::array_t<double> readPositions(const std::vector<std::string>& args, const py::object& threads) {
  const RunParameters p = parse(args);
  const unsigned workers = threadsOf(threads);
  // Allocated while the GIL is held, since making a numpy array calls into Python.
  py::array_t<double> out({static_cast<py::ssize_t>(p.Kmax), static_cast<py::ssize_t>(p.Nbeads),
                           py::ssize_t{3}});
  double* cells = out.mutable_data();
  // Declared after `out` on purpose: if reading throws, locals are destroyed in reverse order, so
  // the GIL is back before the array is released.
  py::gil_scoped_release unlocked;
  // The reader fills its own layout first, so until the function returns the positions are held
  // twice, here and in `out`.
  Trajectory trajectory(p.Kmax, p.Nbeads);
  std::string log;
  // The reader's log text is collected but not passed on, as this function returns only the array.
  if (readFrameSeries(describeSeries(p, workers), trajectory,
                      [&log](std::string_view text) { log += text; }) == SeriesEnd::MissingFrame) {
    throw MsdError(ExitFailure, missingFrameMessage(p));
  }
  const PositionView from(trajectory);
  for (std::int32_t k = 0; k < p.Kmax; ++k) {
    // cells moves on by 3 values per bead and is never reset between frames, which fills the array
    // in C order: frame, bead, axis.
    for (std::int32_t i = 0; i < p.Nbeads; ++i, cells += 3) {
      for (int a = 0; a < 3; ++a) cells[a] = from.axis[a][from.cell(k, i)];
    }
  }
  return out;
}

const MsdStore& perBeadStore(const ResultState& s, const char* what) {
  // Stands before each use of single beads' values, so that a mean_only run gives a clear error
  // naming the property or method asked for.
  if (s.p().meanOnly) {
    throw py::value_error(std::string(what) + " needs each bead's MSD; it cannot go with mean_only");
  }
  return s.store();
}

// Made when first asked for: a result that is never split by type does not pay for it.
const TypeMeans& typeMeansOf(ResultState& s, const char* what) {
  const MsdStore& store = perBeadStore(s, what);
  // Called from the bindings with the GIL held. The reference returned stays valid as long as the
  // result, because the value is made only once.
  if (!s.typeMeans) s.typeMeans = typeMeans(s.out.kinds, store, s.threads);
  return *s.typeMeans;
}

std::pair<std::string, std::string> fitJsonOf(ResultState& s, const py::object& window, const std::string& method) {
  const MsdStore& store = perBeadStore(s, "fit");
  // A copy, so that the window and fit flag set here do not stick to the result and alter later
  // fits.
  RunParameters p = s.p();
  p.fit = true;
  if (!window.is_none()) {
    const auto bounds = window.cast<std::pair<double, double>>();
    // Goes through the command line's parser to get the same checks. repr keeps all the digits a
    // double needs, so (10, 50.5) becomes "10.0:50.5" and reads back exactly.
    parseFitWindow(py::str(py::repr(py::float_(bounds.first))).cast<std::string>() + ":" +
                       py::str(py::repr(py::float_(bounds.second))).cast<std::string>(),
                   p);
  }
  const LagWindow lags = fitLags(p, store.lagList);
  const bool gls = method == "gls";
  const bool blocks = method == "blocks";
  // The time blocks are summed while the frames are read, over the
  // default window's blocks.
  if (blocks && !s.out.blockPlan) {
    throw py::value_error("fit(method='blocks') needs the time blocks summed while the frames are "
                          "read: MSD(fit_method='blocks')");
  }
  if (blocks && !window.is_none()) {
    throw py::value_error("fit(method='blocks') fits the blocks planned from the default window; "
                          "it takes no window");
  }
  // The block pointers are set only for the blocks method; dereferencing blockPlan is allowed
  // there because the check above has made sure it exists.
  const FitSettings settings{blocks ? FitMethod::Blocks : gls ? FitMethod::Gls : FitMethod::T,
                             gls || blocks || s.p().fitMethodGiven, p.axes.count(),
                             std::int64_t{p.Kmax} - 1, blocks ? &s.out.blockSums : nullptr,
                             blocks ? &*s.out.blockPlan : nullptr, p.axes};
  FitReport report =
      fitDiffusion(s.out.kinds, store, typeMeansOf(s, "fit"), timeAxisOf(p), lags, s.threads, settings);
  // Uses the boxes handed over with the run's kinds; for arrays, computeArray has already insisted
  // on box when finite_size is on.
  if (p.finiteSize) addFiniteSize(report, finiteSizeCorrection(p, s.out.kinds.boxes));
  report.centres = p.com;
  const OutputUnits units = outputUnits(p, s.out.kinds.time.units);
  report.timeUnit = units.time;
  report.lengthUnit = units.length;
  // The JSON text comes first, the warning second; Python receives them as a tuple.
  return {fitJson(report), fitWarning(report)};
}

void toTable(const ResultState& s, const std::string& path) {
  // Rows are written to this object and committed only after the last one, so an exception on the
  // way never reaches commit().
  AtomicFile file(path, "table");
  std::string row;
  const TimeAxis time = timeAxisOf(s.p());
  if (s.p().com) file.write(comTableHeader(s.out.kinds, s.p().meanOnly));
  for (std::int32_t r = 0; r < s.store().lags; ++r) {
    // Reuses one string for all rows, which saves an allocation per lag.
    row.clear();
    appendMsdRow(row, s.store(), r, time);
    file.write(row);
  }
  file.commit();
}

// Frames handed one at a time (MSD.accumulate), each copied once into one
// (frames, beads, 3) float64 buffer: mapped pages that grow by mremap, so
// that growing copies nothing and never holds the buffer twice. Within
// --memory-limit when one is given, as the run's plan is.
class FrameBuffer {
 public:
  FrameBuffer(std::int32_t beads, const std::vector<std::string>& options) : beads_(beads) {
    if (beads <= 0) throw py::value_error("a frame must hold at least one bead");
    // Only the limit is taken; the frame count is not known yet (the most, for the checks).
    std::vector<std::string> args = options;
    // The options go through the full parser, which wants all positional values, so the largest
    // frame count and a delta_t of 1 stand in.
    for (const char* a : {"--", "frames", "python", "2147483647", "1", "1"}) args.emplace_back(a);
    // Replaces the second to last value, the bead count; the order of the list above must
    // therefore stay as it is.
    args[args.size() - 2] = std::to_string(beads);
    // Zero means no limit, which is how add() reads it.
    limit_ = parse(args).memoryLimit;
  }
  // A copy would share the mapping, and both destructors would unmap it.
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;
  ~FrameBuffer() {
    // Unmaps the mapped size, which is the capacity and not just the frames in use.
    if (cells_ != nullptr) ::munmap(cells_, capacity_ * frameBytes());
  }

  // Checks shape, count and limit before touching memory, grows when full, then copies the frame
  // into the next free slot.
  void add(const py::array& frame) {
    if (frame.ndim() != 2 || frame.shape(0) != beads_ || frame.shape(1) != 3) {
      throw py::value_error("a frame must have shape (" + std::to_string(beads_) + ", 3), as the first, got " +
                            std::string(py::str(frame.attr("shape"))));
    }
    if (frames_ == INT32_MAX) throw py::value_error("more than 2^31 - 1 frames");
    // Counts the frames held, not the spare capacity. 1000 beads take 24,000 bytes a frame, so a
    // limit of 1 MiB (1,048,576 bytes) admits 43 frames and refuses the 44th, at 1,056,000.
    if (limit_ != 0 && (static_cast<unsigned __int128>(frames_) + 1) * frameBytes() > limit_) {
      throw MsdError(ExitFailure, std::to_string(frames_ + 1) + " frames x " + std::to_string(beads_) +
                                      " beads need " + std::to_string(((frames_ + 1) * frameBytes()) >> 20) +
                                      " MiB of positions, but --memory-limit is " + sizeText(limit_));
    }
    if (static_cast<std::size_t>(frames_) == capacity_) grow();
    double* to = cells_ + static_cast<std::size_t>(frames_) * 3 * static_cast<std::size_t>(beads_);
    const auto n = static_cast<std::size_t>(beads_) * 3;
    const bool contiguous = (frame.flags() & py::array::c_style) != 0;
    // memcpy is right only for dense doubles; dense floats are widened one by one below, without a
    // temporary array.
    if (contiguous && frame.dtype().is(py::dtype::of<double>())) {
      std::memcpy(to, frame.data(), n * sizeof(double));
    } else if (contiguous && frame.dtype().is(py::dtype::of<float>())) {
      const auto* from = static_cast<const float*>(frame.data());
      for (std::size_t c = 0; c < n; ++c) to[c] = static_cast<double>(from[c]);
    } else {
      // Strided arrays and other number types come here: numpy makes a dense float64 copy, which
      // is then copied in.
      auto cast = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(frame);
      if (!cast) throw py::type_error("a frame must be an array of numbers");
      std::memcpy(to, cast.data(), n * sizeof(double));
    }
    // Counted last, so a frame that failed to convert leaves the count as it was and its slot is
    // used by the next one.
    ++frames_;
  }

  std::int32_t frames() const { return frames_; }
  std::int32_t beads() const { return beads_; }
  // Null until the first frame has been added.
  const double* data() const { return cells_; }

 private:
  std::size_t frameBytes() const { return static_cast<std::size_t>(beads_) * 3 * sizeof(double); }
  void grow() {
    // Doubles the capacity, starting at 16 frames (16, 32, 64, ...), so that mremap is called
    // rarely even for long runs.
    const std::size_t more = std::max<std::size_t>(16, capacity_);
    const std::size_t bytes = (capacity_ + more) * frameBytes();
    void* cells = cells_ == nullptr
                      ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                      : ::mremap(cells_, capacity_ * frameBytes(), bytes, MREMAP_MAYMOVE);
    // mmap and mremap report failure as MAP_FAILED, which is not null. After a failed mremap the
    // old mapping still stands, and cells_ and capacity_ still describe it.
    if (cells == MAP_FAILED) throw MsdError(ExitFailure, "cannot map memory for " + std::to_string(capacity_ + more) + " frames");
    cells_ = static_cast<double*>(cells);
    // Changed only after success, as the destructor and the next mremap rely on it being the
    // mapped size.
    capacity_ += more;
  }

  std::int32_t beads_;
  std::int32_t frames_ = 0;
  // Counted in frames, like frames_, and never below it.
  std::size_t capacity_ = 0;
  std::uint64_t limit_ = 0;
  double* cells_ = nullptr;
};

// One of the tables an analysis handed, as a read-only view.
py::array_t<double> handed(const State& s, const std::string& name, const char* missing) {
  const auto found = s->out.arrays.find(name);
  // Analyses that were not asked for leave no table, so the caller supplies the text that says how
  // to get it.
  if (found == s->out.arrays.end()) throw py::value_error(missing);
  std::vector<py::ssize_t> shape(found->second.shape.begin(), found->second.shape.end());
  return owned<double>(s, found->second.values.data(), shape);
}

}  // namespace
}  // namespace msd

PYBIND11_MODULE(_core, m) {
  using namespace msd;
  m.doc() = "msd's exact all-origins mean squared displacement (compiled part)";
  // Static because the translator below outlives this function and, as a lambda without captures,
  // can reach only static objects.
  static py::exception<MsdError> error(m, "Error", PyExc_RuntimeError);
  // Exceptions that are not an MsdError leave the inner try again, and pybind11 offers them to its
  // other translators.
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

  // Held by shared_ptr, so the Result object and the arrays made by owned() share one state, which
  // goes when the last of them does.
  py::class_<ResultState, State>(m, "Result")
      .def_property_readonly("lags", [](const State& s) {
        return owned<std::int32_t>(s, s->store().lagList.data(), {s->store().lags});
      })
      .def_property_readonly("times", [](const State& s) {
        return owned<double>(s, s->times.data(), {s->store().lags});
      })
      .def_property_readonly("mean", [](const State& s) {
        return owned<double>(s, s->mean.data(), {s->store().lags});
      })
      .def_property_readonly("per_bead", [](const State& s) {
        const MsdStore& store = perBeadStore(*s, "per_bead");
        // Rows are lags and columns are beads: 50 lags of 1000 beads give shape (50, 1000).
        return owned<double>(s, store.msds.get(), {store.lags, store.beads});
      })
      .def_property_readonly("types", [](const State& s) {
        const TypeMeans& t = typeMeansOf(*s, "types");
        return owned<std::int64_t>(s, t.types.data(), {static_cast<py::ssize_t>(t.types.size())});
      })
      .def_property_readonly("type_means", [](const State& s) {
        const TypeMeans& t = typeMeansOf(*s, "type_means");
        // Here the types come first, the other way round from per_bead: 2 types and 50 lags give
        // shape (2, 50).
        return owned<double>(s, t.msd.data(), {static_cast<py::ssize_t>(t.types.size()), t.lags});
      })
      .def_property_readonly("per_axis", [](const State& s) {
        return handed(s, "per_axis", "per_axis is made when asked: MSD(per_axis=True)");
      })
      .def_property_readonly("axes", [](const State& s) { return s->p().axes.name(); })
      .def_property_readonly("mols", [](const State& s) {
        return owned<std::int64_t>(s, s->out.kinds.mol.data(),
                                   {static_cast<py::ssize_t>(s->out.kinds.mol.size())});
      })
      .def_property_readonly("beads", [](const State& s) { return s->store().beads; })
      .def_property_readonly("frames", [](const State& s) { return s->p().Kmax; })
      .def_property_readonly("log", [](const State& s) { return s->out.log; })
      .def_property_readonly("messages", [](const State& s) { return s->out.messages; })
      .def("array", [](const State& s, const std::string& name, const std::string& missing) {
        return handed(s, name, missing.c_str());
      })
      .def_property_readonly("array_names", [](const State& s) {
        std::vector<std::string> names;
        for (const auto& [name, array] : s->out.arrays) names.push_back(name);
        return names;
      })
      .def_property_readonly("fit_method", [](const State& s) -> py::object {
        // None means that the run's options named no method, which Python can thus tell from an
        // explicit "t".
        if (!s->p().fitMethodGiven) return py::none();
        return py::str(s->p().fitMethod == FitMethod::Gls ? "gls"
                       : s->p().fitMethod == FitMethod::Blocks ? "blocks" : "t");
      })
      .def("fit_json", [](const State& s, const py::object& window, const std::string& method) {
        return fitJsonOf(*s, window, method);
      })
      .def("to_table", [](const State& s, const std::string& path) { toTable(*s, path); });

  // The shared_ptr holder lets positions() add an owner, so the mapping stays while an array still
  // refers to it.
  py::class_<FrameBuffer, std::shared_ptr<FrameBuffer>>(m, "FrameBuffer")
      .def(py::init<std::int32_t, const std::vector<std::string>&>())
      .def("add", &FrameBuffer::add)
      .def_property_readonly("frames", &FrameBuffer::frames)
      .def("positions", [](const std::shared_ptr<FrameBuffer>& b) {
        // A view of the frames held, keeping the buffer alive.
        py::capsule keep(new std::shared_ptr<FrameBuffer>(b),
                         [](void* p) { delete static_cast<std::shared_ptr<FrameBuffer>*>(p); });
        // The shape covers the frames added so far, not the spare capacity behind them.
        py::array_t<double> array({static_cast<py::ssize_t>(b->frames()), static_cast<py::ssize_t>(b->beads()),
                                   py::ssize_t{3}},
                                  b->data(), keep);
        array.attr("setflags")(py::arg("write") = false);
        return array;
      });
  // No argument has a default here, so the Python side must pass None for whatever the user left
  // out.
  m.def("compute", &computeArray, py::arg("positions"), py::arg("types"), py::arg("mol"),
        py::arg("masses"), py::arg("charges"), py::arg("box"), py::arg("options"), py::arg("delta_t"), py::arg("threads"));
  m.def("read_positions", &readPositions, py::arg("args"), py::arg("threads"));
  m.def("run", &runFiles, py::arg("args"), py::arg("threads"));
}

#include "pipeline/run_pipeline.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/lag_selection.h"
#include "analysis/msd_fft.h"
#include "common/errors.h"
#include "common/phase_timer.h"
#include "common/simd_level.h"
#include "input/image_counts.h"
#include "input/series_probe.h"
#include "output/atomic_file.h"
#include "pipeline/console_text.h"
#include "pipeline/displacement.h"
#include "pipeline/memory_plan.h"
#include "pipeline/frame_time.h"
#include "pipeline/missing_frame.h"
#include "pipeline/progress_line.h"
#include "pipeline/run_series.h"
#include "pipeline/run_analyses.h"
#include "report/fit_window.h"

namespace msd {
namespace {

void writeConsole(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// A rough forecast of the run's wall time, from the throughputs measured
// on one core, to decide whether a progress line is worth showing.
double expectedSeconds(const RunParameters& p, const std::vector<std::int32_t>& lags,
                       std::int32_t passes, unsigned threads) {
  const double frames = p.Kmax;
  const double beads = p.Nbeads;
  const double cores = std::max(threads, 1u);
  double seconds = std::max(passes, 1) * frames * beads / 25e6;
  if (p.method == MsdMethod::Fft) {
    const double length = static_cast<double>(fftLength(static_cast<std::size_t>(p.Kmax)));
    seconds += beads * 6 * 2.5 * length * std::log2(length + 1) / 2e9;
  } else {
    double pairs = 0;
    for (const std::int32_t L : lags) pairs += frames - L;
    seconds += pairs * beads * 3 / 10e9;
  }
  seconds += static_cast<double>(lags.size()) * (p.meanOnly ? 2 : beads + 2) / 25e6;
  return seconds / cores;
}

bool showProgress(const RunParameters& p, double expected) {
  switch (p.progress) {
    case Progress::On:
      return true;
    case Progress::Off:
      return false;
    case Progress::Auto:
      break;
  }
  return ::isatty(STDERR_FILENO) == 1 && expected > 2.0;
}

}  // namespace

int runPipeline(const RunParameters& given, Placement& placement, RunOutput* output) {
  // The analyses' parameters: the frames may yet give the time of a step.
  RunParameters p = given;
  const unsigned threads = placement.threads();
  const bool writer = placement.writes();
  const bool frames = placement.readsFrames();
  // Quiet, the writer keeps its outputs and the fit's line, not the log.
  const bool logs = writer && !p.quiet;
  const auto say = [output](std::string_view text) {
    if (output) {
      output->log += text;
    } else {
      writeConsole(text);
    }
  };
  const auto tell = [output](const std::string& message) {
    if (output) {
      output->messages.push_back(message);
    } else {
      std::fprintf(stderr, "msd: %s\n", message.c_str());
    }
  };
  // A bad MSD_SIMD stops the run before it writes anything.
  placement.step([] { simdLevel(); });
  // The banner and labels announce frame files, the last completed by the first's name.
  if (logs && frames) say(BannerLine);
  // The series' files are asked once, for the plan, the format and the run.
  SeriesDescription series = describeSeries(p, threads);
  if (frames) {
    series.probe = std::make_shared<SeriesProbe>(series);
    placement.useProbe(series.probe);
  }
  // What is displaced comes from frame 0, before the plan: with --com the
  // run's columns are its molecules.
  std::unique_ptr<Displacement> displacement;
  if (p.com || p.removeDrift) {
    placement.step([&] {
      displacement = placement.givenDisplacement(p);
      if (!displacement) displacement = std::make_unique<Displacement>(p, series);
      placement.setDisplacement(displacement.get());
    });
    if (logs) say(displacement->logLine());
    // Kept under -q: the log that says so may not be read.
    if (const std::string warning = displacement->massWarning(); writer && !warning.empty()) {
      if (!output) std::fflush(stdout);
      tell(warning);
    }
  }
  if (logs && frames) say(LabelLine);

  const std::vector<std::unique_ptr<Analysis>> analyses = analysesFor(p);
  const BeadShare share = placement.share();
  RunShape shape;
  shape.frames = p.Kmax;
  shape.runBeads = displacement ? displacement->columns() : p.Nbeads;
  shape.shareBeads = share.count;
  shape.shareFirst = share.first;
  shape.workers = threads;
  shape.alone = placement.alone();
  shape.writer = writer;
  shape.files = output == nullptr;
  shape.givenKinds = placement.givenKinds();
  // Frame 0's charges, read through the run's probe rather than opened again.
  std::optional<FirstFrameKinds> frameKinds;
  if (shape.givenKinds == nullptr && frames && p.conductivity) {
    placement.step([&] { frameKinds = readFirstFrameKinds(p, series); });
    shape.givenKinds = &*frameKinds;
  }
  for (const auto& a : analyses) {
    if (a->readsRows()) placement.rowsRead();
  }

  // The plan comes first: a run too large must fail before the lag list of
  // its 2^31 lags is made.
  MemoryPlan plan;
  bool imagesKept = false;
  std::vector<std::int32_t> lags;
  std::optional<Trajectory> trajectory;
  placement.step([&] {
    shape.lags = chosenLagsAtMost(p.Kmax, p.maxLag, p.logLags);
    shape.gatheredRows = placement.gatheredRows(shape.lags);
    MemoryNeeds needs;
    needs.shape = shape;
    needs.frameBytes = frames ? largestFrameBytes(p, *series.probe) : 0;
    // The counts are read with the rows; displaced columns are not beads, so
    // their rows are unwrapped as they are read and keep no counts.
    const bool counts = frames && firstFrameHasImages(series);
    needs.imagesKept = counts && !displacement;
    if (counts) placement.keepImages();
    needs.selectionBytes = selectionBytes(p);
    for (const auto& a : analyses) needs.analyses += a->bytes(shape);
    // analysesFor puts the MSD first.
    needs.msdKept = analyses.front()->bytes(shape).kept;
    needs.beadStoreKept = !(p.meanOnly && shape.alone);
    needs.meanOnlyHelps = !p.meanOnly && !p.fit && !p.byType && !p.errors;
    const bool limitGiven = p.memoryLimit != 0;
    const std::uint64_t limit = limitGiven ? p.memoryLimit : placement.defaultMemoryLimit();
    needs.reading = placement.readingBytes(limit, needs.frameBytes);
    if (frames) needs.reading.fixed += series.probe->fixedBytes();
    plan = planMemory(needs, limit, limitGiven);
    // Frames loaded ahead, only in a run of one pass that still fits with
    // them: each pass of a run in bead blocks would start a new loading
    // thread, whose buffers glibc keeps in a heap arena of its own.
    const std::uint64_t ahead =
        frames && series.probe->format().loadsAhead ? PrefetchedFrames * needs.frameBytes : 0;
    if (ahead > 0 && plan.blocks <= 1 && threads > 1 && shape.alone) {
      MemoryNeeds more = needs;
      more.reading.fixed += ahead;
      try {
        if (const MemoryPlan wider = planMemory(more, limit, limitGiven); wider.blocks <= 1) {
          plan = wider;
          placement.loadFramesAhead();
        }
      } catch (const MsdError&) {
      }
    }
    imagesKept = needs.imagesKept;
    lags = chooseLags(p.Kmax, p.maxLag, p.logLags);
  });
  const std::int32_t passes = placement.passes(plan.blockBeads);

  ProgressLine progress(placement.mayShowProgress() && !output &&
                        showProgress(p, expectedSeconds(p, lags, passes, threads)));
#ifdef M_MMAP_THRESHOLD
  // Each pass frees its workers' frame buffers and the next pass's threads
  // make new ones; with glibc's sliding threshold the freed ones would stay
  // in the threads' arenas, a second buffer per worker beyond the limit.
  if (passes > 1) ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  Trajectory kinds(0, shape.runBeads);  // the writer's: every column's type and molecule
  placement.step([&] {
    // A placement holding the positions fills no store unless they are displaced.
    trajectory.emplace(p.Kmax, frames || displacement ? plan.blockBeads : 0);
    if (imagesKept) trajectory->keepImages();
    for (const auto& a : analyses) a->start(shape, lags, plan.blockBeads);
  });

  const auto frameCount = static_cast<std::uint64_t>(p.Kmax);
  const FrameLog logged = [&](std::string_view text) {
    say(text);
    if (auto* c = progress.counter()) c->fetch_add(1, std::memory_order_relaxed);
  };
  const FrameLog counted = [&](std::string_view) {
    if (auto* c = progress.counter()) c->fetch_add(1, std::memory_order_relaxed);
  };
  PhaseTimer timer;
  std::uint64_t beadsDone = 0;
  for (std::int32_t pass = 0; pass < passes; ++pass) {
    progress.phase("reading", frameCount * static_cast<std::uint64_t>(passes),
                   frameCount * static_cast<std::uint64_t>(pass), "frames");
    const std::optional<BeadShare> block = placement.readPass(
        pass, plan.blockBeads, *trajectory, pass == 0 && logs ? logged : counted, kinds);
    if (!block) {
      // The log told it on standard output; a run whose log goes to a file
      // must not end silently on the terminal.
      progress.clear();
      if (output) throw MsdError(ExitFailure, missingFrameMessage(p));
      if (writer) tell(missingFrameMessage(p));
      return ExitFailure;
    }
    if (pass == 0) {
      const std::string said = takeFrameTime(p, kinds.time);
      if (writer && !said.empty()) tell(said);
      // The outputs' time unit, and a window in times read in the time the
      // frames give, before any lag is computed.
      const bool windowWaits = p.fit && (!p.timestepGiven || !p.timeUnit.empty());
      if (windowWaits || !p.timeUnit.empty()) {
        placement.step([&] {
          try {
            takeTimeUnit(p, kinds.time.units);
            if (windowWaits) checkFitWindow(p);
          } catch (const MsdError&) {
            progress.clear();
            throw;
          }
        });
      }
    }
    if (passes == 1) timer.mark("read");
    if (pass == 0 && writer) {
      const std::string warning = boxChangeWarning(trajectory->boxChange, p.unwrapJumps);
      if (!warning.empty()) tell(warning);
    }
    if (pass == 0 && logs) say(lagLines(lags));
    progress.phase("computing", static_cast<std::uint64_t>(share.count), beadsDone, "beads");
    placement.step([&] {
      const PassPositions positions = placement.positionsOf(*trajectory, *block);
      for (const auto& a : analyses) {
        a->accumulate(positions, block->first - share.first, threads, progress.counter());
      }
    });
    beadsDone += static_cast<std::uint64_t>(block->count);
  }
  trajectory.reset();  // the outputs are formatted in the room it leaves
  placement.step([&] {
    for (const auto& a : analyses) a->reduce(placement);
  });
  timer.mark(passes > 1 ? ("read+compute in " + std::to_string(passes) + " bead blocks").c_str()
                        : "compute");

  progress.phase("writing", lags.size(), 0, "rows");
  RunResults results;
  results.kinds = &kinds;
  if (output) {
    for (const auto& a : analyses) a->hand(*output, results);
    output->parameters = p;
    output->kinds = std::move(kinds);
    return ExitSuccess;
  }
  for (const auto& a : analyses) {
    a->write(placement, results, progress.counter());
    timer.mark(a->phase());
  }
  placement.step([&] {
    if (!writer) return;
    std::vector<AtomicFile*> outputs;
    for (const auto& a : analyses) {
      for (AtomicFile* f : a->files()) outputs.push_back(f);
    }
    commitTogether(outputs);
  });
  timer.mark("sync");
  progress.clear();
  if (writer) {
    timer.report();
    if (!results.warning.empty()) tell(results.warning);
    say(results.consoleTail);
  }
  return ExitSuccess;
}

}  // namespace msd

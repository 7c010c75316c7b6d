#pragma once

#include "common/run_parameters.h"
#include "pipeline/placement.h"
#include "pipeline/run_output.h"

namespace msd {

// One run, in its phases: the banner, the memory plan, the stores and
// output files, the passes over the frames (each read, then computed by
// every analysis), the reduction, the writing, the commit of every output
// together, and the log's last line. The placement says where each part
// runs. Returns the exit status; throws MsdError (or the placement's
// failure) where the run ends early.
//
// With `output`, the run writes no file, console or standard error: it
// hands the log, the messages and every analysis's results there, and a
// missing frame throws MsdError (status 1) with the hint standard error
// would give.
int runPipeline(const RunParameters& parameters, Placement& placement,
                RunOutput* output = nullptr);

}  // namespace msd

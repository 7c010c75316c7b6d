#include "pipeline/run_analyses.h"

#include "pipeline/errors_analysis.h"
#include "pipeline/blocks_analysis.h"
#include "pipeline/conductivity_analysis.h"
#include "pipeline/msd_analysis.h"
#include "pipeline/moments_analysis.h"
#include "pipeline/report_analysis.h"
#include "pipeline/van_hove_analysis.h"

namespace msd {

std::vector<std::unique_ptr<Analysis>> analysesFor(const RunParameters& p) {
  const bool reporting = p.fit || p.byType || p.plot;
  const bool errors = p.errors || p.fit;
  std::vector<std::unique_ptr<Analysis>> analyses;
  analyses.push_back(std::make_unique<MsdAnalysis>(p, reporting || errors));
  if (p.fit && p.fitMethod == FitMethod::Blocks) analyses.push_back(std::make_unique<BlocksAnalysis>(p));
  // Before the report: it adds to the fit's JSON and console line.
  if (p.conductivity) analyses.push_back(std::make_unique<ConductivityAnalysis>(p));
  if (reporting) analyses.push_back(std::make_unique<ReportAnalysis>(p));
  if (errors) analyses.push_back(std::make_unique<ErrorsAnalysis>(p));
  if (p.nonGaussian || !p.fsQ.empty()) analyses.push_back(std::make_unique<MomentsAnalysis>(p));
  if (p.vanHoveBins > 0) analyses.push_back(std::make_unique<VanHoveAnalysis>(p));
  return analyses;
}

}  // namespace msd

#include "run/arguments.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "common/errors.h"

namespace msd {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::int32_t readCount(const char* text, int position, const char* name) {
  const std::string label =
      "argument " + std::to_string(position) + " (" + name + ") ";
  const char* p = text;
  while (isBlank(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (*p < '0' || *p > '9') {
    throw MsdError(ExitUsage, label + "must be a positive integer, got '" + text + "'");
  }
  std::int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > std::numeric_limits<std::int32_t>::max()) {
      throw MsdError(ExitUsage, label + "is too large, got '" + std::string(text) + "'");
    }
  }
  if (negative || value == 0) {
    throw MsdError(ExitUsage, label + "must be a positive integer, got '" + text + "'");
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::string usageText() {
  return "usage: msd datain dataout Tmax Nbeads DeltaT\n"
         "\n"
         "Reads the frame files datain0, datain<DeltaT>, datain<2 DeltaT>, ... (Tmax of them),\n"
         "unwraps the positions of the beads with ids 1 to Nbeads, and writes the mean\n"
         "squared displacement of every bead for every lag to the table MSD_<dataout>.\n"
         "\n"
         "  datain   frame-file prefix (may include a folder)\n"
         "  dataout  table name suffix: the table is MSD_<dataout>\n"
         "  Tmax     number of frame files, and of lags\n"
         "  Nbeads   number of beads analysed\n"
         "  DeltaT   simulation time steps between two frame files\n"
         "\n"
         "Environment: MSD_THREADS sets the number of threads (default: all hardware\n"
         "threads; 1 runs serially); MSD_TIMING=1 reports phase times on standard error.\n"
         "\n"
         "Exit status: 0 success, 1 bad input or I/O failure, 2 bad command line.\n";
}

Invocation parseArguments(int argc, const char* const* argv) {
  Invocation invocation;
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    invocation.command = Command::Help;
    return invocation;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    invocation.command = Command::Version;
    return invocation;
  }
  if (argc < 6) {
    throw MsdError(ExitUsage, "expected 5 arguments, got " + std::to_string(argc > 0 ? argc - 1 : 0) +
                                  "\n" + usageText());
  }
  RunParameters& p = invocation.parameters;
  p.framePrefix = argv[1];
  p.tableSuffix = argv[2];
  p.Kmax = readCount(argv[3], 3, "Tmax");
  p.Nbeads = readCount(argv[4], 4, "Nbeads");
  p.DeltaT = readCount(argv[5], 5, "DeltaT");
  return invocation;
}

}  // namespace msd

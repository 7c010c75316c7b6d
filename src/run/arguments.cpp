#include "run/arguments.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "common/errors.h"

namespace msd {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::int32_t readCount(const std::string& text, int position, const char* name) {
  const std::string label =
      "argument " + std::to_string(position) + " (" + name + ") ";
  const char* p = text.c_str();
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
      throw MsdError(ExitUsage, label + "is too large, got '" + text + "'");
    }
  }
  if (negative || value == 0) {
    throw MsdError(ExitUsage, label + "must be a positive integer, got '" + text + "'");
  }
  return static_cast<std::int32_t>(value);
}

// A step number given to an option: decimal digits only, at most 2^62, so
// that S + k DeltaT stays within 64 bits for any Tmax and DeltaT.
std::int64_t readStep(const std::string& text, const char* option) {
  const std::string label = std::string("option ") + option + " ";
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    throw MsdError(ExitUsage, label + "must be a non-negative integer, got '" + text + "'");
  }
  constexpr std::int64_t Largest = std::int64_t{1} << 62;
  std::int64_t value = 0;
  for (const char c : text) {
    value = value * 10 + (c - '0');
    if (value > Largest) throw MsdError(ExitUsage, label + "is too large, got '" + text + "'");
  }
  return value;
}

// One option of the command line: its name, the name of its value (empty
// for a flag), what --help says of it, and what it does to the run.
struct OptionSpec {
  const char* name;
  const char* value;
  const char* help;
  std::function<void(RunParameters&, const std::string&)> apply;
};

// Every option of the run. A value is checked by its apply, which throws
// MsdError (status 2) naming the option.
const std::vector<OptionSpec>& runOptions() {
  static const std::vector<OptionSpec> options = {
      {"--first-step", "S",
       "step of frame 0 (default 0): frame k is step S + k DeltaT",
       [](RunParameters& p, const std::string& text) {
         p.firstStep = readStep(text, "--first-step");
         p.firstStepGiven = true;
       }},
  };
  return options;
}

bool looksLikeOption(const std::string& word) {
  return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9') &&
         word[1] != '.';
}

}  // namespace

std::string usageText() {
  std::string text =
      "usage: msd [options] datain dataout Tmax Nbeads DeltaT\n"
      "\n"
      "Reads the frame files datain0, datain<DeltaT>, datain<2 DeltaT>, ... (Tmax of them),\n"
      "unwraps the positions of the beads with ids 1 to Nbeads, and writes the mean\n"
      "squared displacement of every bead for every lag to the table MSD_<dataout>.\n"
      "A '*' in datain stands for the step (traj.*.gz); a datain that is one file\n"
      "holding consecutive frames is read frame by frame. gzip and zstd files are\n"
      "decompressed.\n"
      "\n"
      "  datain   frame-file prefix (may include a folder)\n"
      "  dataout  table name suffix: the table is MSD_<dataout>\n"
      "  Tmax     number of frame files, and of lags\n"
      "  Nbeads   number of beads analysed\n"
      "  DeltaT   simulation time steps between two frame files\n"
      "\n"
      "Options:\n";
  const auto line = [&text](const std::string& left, const char* help) {
    text += "  " + left;
    text += left.size() < 22 ? std::string(22 - left.size(), ' ') : "\n" + std::string(24, ' ');
    text += help;
    text += '\n';
  };
  for (const OptionSpec& option : runOptions()) {
    std::string left = option.name;
    if (*option.value) left += std::string(" ") + option.value;
    line(left, option.help);
  }
  line("-h, --help", "print this help and exit");
  line("--version", "print the version and exit");
  line("--", "end of options: the next argument is datain even if it starts with -");
  text +=
      "\n"
      "Environment: MSD_THREADS sets the number of threads (default: all hardware\n"
      "threads; 1 runs serially); MSD_TIMING=1 reports phase times on standard error.\n"
      "\n"
      "Exit status: 0 success, 1 bad input or I/O failure, 2 bad command line.\n";
  return text;
}

Invocation parseArguments(int argc, const char* const* argv) {
  Invocation invocation;
  RunParameters& p = invocation.parameters;

  CLI::App app{"msd"};
  app.set_help_flag();
  app.prefix_command();  // the positional arguments are ours, verbatim
  bool help = false;
  bool version = false;
  app.add_flag("-h,--help", help);
  app.add_flag("--version", version);
  const auto& options = runOptions();
  std::vector<std::string> values(options.size());
  std::vector<CLI::Option*> given(options.size());
  for (std::size_t i = 0; i < options.size(); ++i) {
    given[i] = *options[i].value ? app.add_option(options[i].name, values[i])
                                 : app.add_flag(options[i].name);
  }
  try {
    app.parse(argc > 0 ? argc : 1, argv);
  } catch (const CLI::ParseError& error) {
    throw MsdError(ExitUsage, std::string(error.what()) + "; see msd --help");
  }
  if (help) {
    invocation.command = Command::Help;
    return invocation;
  }
  if (version) {
    invocation.command = Command::Version;
    return invocation;
  }

  std::vector<std::string> positional = app.remaining();
  if (!positional.empty() && positional.front() == "--") {
    positional.erase(positional.begin());
  } else if (!positional.empty() && looksLikeOption(positional.front())) {
    throw MsdError(ExitUsage, "unknown option '" + positional.front() + "'; see msd --help");
  }
  if (positional.size() < 5) {
    throw MsdError(ExitUsage, "expected 5 arguments, got " + std::to_string(positional.size()) +
                                  "\n" + usageText());
  }
  // Extra arguments are ignored, but an option there would be ignored too,
  // and the run would look as if it had taken it.
  for (std::size_t i = 5; i < positional.size(); ++i) {
    const std::string name = positional[i].substr(0, positional[i].find('='));
    bool known = name == "-h" || name == "--help" || name == "--version";
    for (const OptionSpec& option : options) known = known || name == option.name;
    if (known) {
      throw MsdError(ExitUsage, "option " + name + " must come before datain; see msd --help");
    }
  }
  p.framePrefix = positional[0];
  p.tableSuffix = positional[1];
  p.Kmax = readCount(positional[2], 3, "Tmax");
  p.Nbeads = readCount(positional[3], 4, "Nbeads");
  p.DeltaT = readCount(positional[4], 5, "DeltaT");
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (given[i]->count() > 0) options[i].apply(p, values[i]);
  }
  return invocation;
}

}  // namespace msd

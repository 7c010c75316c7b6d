#include "run/arguments.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/bead_selection.h"
#include "common/errors.h"
#include "common/series_time.h"
#include "input/frame_formats.h"
#include "report/finite_size.h"
#include "report/fit_window.h"
#include "run/moment_options.h"

namespace msd {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::int32_t readCount(const std::string& text, int position, const char* name,
                       std::vector<std::string>& warnings) {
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
  // Read as atoi reads it, as runs always have been; but "2e2" or "20.5"
  // read as 2 or 20 is seldom what was meant.
  const char* rest = p;
  while (isBlank(*rest)) ++rest;
  if (*rest != '\0') {
    warnings.push_back(label + "'" + text + "' is read as " + std::to_string(value) +
                       ": the text after its digits is ignored");
  }
  return static_cast<std::int32_t>(value);
}

double readTimestep(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value) || value <= 0) {
    throw MsdError(ExitUsage, "--timestep must be a positive number, got '" + text + "'");
  }
  return value;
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

// An option's count: digits only, positive, at most 32 bits.
std::int32_t optionCount(const char* option, const std::string& text) {
  const std::string name = option;
  std::int64_t value = 0;
  bool digits = !text.empty();
  for (const char c : text) {
    if (c < '0' || c > '9') {
      digits = false;
      break;
    }
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<std::int32_t>::max()) {
      throw MsdError(ExitUsage, name + " is too large, got '" + text + "'");
    }
  }
  if (!digits || value == 0) {
    throw MsdError(ExitUsage, name + " must be a positive integer, got '" + text + "'");
  }
  return static_cast<std::int32_t>(value);
}

// A size in bytes: digits, then optionally K, M, G or T (powers of 1024).
std::uint64_t optionSize(const char* option, const std::string& text) {
  const std::string name = option;
  const auto bad = [&] {
    return MsdError(ExitUsage, name + " must be a positive size such as 500M or 8G, got '" +
                                   text + "'");
  };
  std::size_t end = 0;
  unsigned __int128 value = 0;
  for (; end < text.size() && text[end] >= '0' && text[end] <= '9'; ++end) {
    value = value * 10 + static_cast<unsigned>(text[end] - '0');
    if (value > std::numeric_limits<std::uint64_t>::max()) {
      throw MsdError(ExitUsage, name + " is too large, got '" + text + "'");
    }
  }
  if (end == 0) throw bad();
  if (end + 1 == text.size()) {
    static constexpr const char Units[] = "KMGT";
    const char* unit = std::strchr(Units, std::toupper(static_cast<unsigned char>(text[end])));
    if (unit == nullptr || *unit == '\0') throw bad();
    value <<= 10 * (unit - Units + 1);
  } else if (end != text.size()) {
    throw bad();
  }
  if (value == 0) throw bad();
  if (value > std::numeric_limits<std::uint64_t>::max()) {
    throw MsdError(ExitUsage, name + " is too large, got '" + text + "'");
  }
  return static_cast<std::uint64_t>(value);
}

// x, y, z, xy, xz, yz or xyz: each axis at most once, in that order.
AxisSet readAxes(const std::string& text) {
  static const char* const Known[] = {"x", "y", "z", "xy", "xz", "yz", "xyz"};
  for (const char* name : Known) {
    if (text != name) continue;
    AxisSet axes;
    for (std::size_t a = 0; a < 3; ++a) {
      axes.on[a] = text.find(static_cast<char>('x' + a)) != std::string::npos;
    }
    return axes;
  }
  throw MsdError(ExitUsage, "--axes must be x, y, z, xy, xz, yz or xyz, got '" + text + "'");
}

// A type: decimal digits, at most 2^62.
bool readType(const std::string& text, std::int64_t& type) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  type = std::stoll(text);
  return true;
}

std::vector<std::string> commaSeparated(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(',', from)) != std::string::npos; from = at + 1) {
    parts.push_back(text.substr(from, at - from));
  }
  parts.push_back(text.substr(from));
  return parts;
}

// all, or type=T,T,...
void readDriftGroup(const std::string& text, RunParameters& p) {
  p.removeDrift = true;
  if (text == "all") return;
  const auto bad = [&] {
    return MsdError(ExitUsage, "--remove-drift must be all or type=T,... (types such as 1,3), got '" +
                                   text + "'");
  };
  if (text.rfind("type=", 0) != 0) throw bad();
  for (const std::string& part : commaSeparated(text.substr(5))) {
    std::int64_t type = 0;
    if (!readType(part, type)) throw bad();
    p.driftTypes.push_back(type);
  }
}

// TYPE=M,...: each type once, each mass a positive finite number.
void readMasses(const std::string& text, RunParameters& p) {
  for (const std::string& part : commaSeparated(text)) {
    const std::size_t equals = part.find('=');
    std::int64_t type = 0;
    if (equals == std::string::npos || !readType(part.substr(0, equals), type)) {
      throw MsdError(ExitUsage, "--masses must be TYPE=M,... such as 1=12.011,2=1.008, got '" + text + "'");
    }
    const std::string value = part.substr(equals + 1);
    double mass = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, mass);
    if (value.empty() || ec != std::errc() || ptr != end || !std::isfinite(mass) || mass <= 0) {
      throw MsdError(ExitUsage, "--masses: the mass of type " + std::to_string(type) +
                                    " must be a positive number, got '" + value + "'");
    }
    for (const auto& given : p.masses) {
      if (given.first == type) {
        throw MsdError(ExitUsage, "--masses gives type " + std::to_string(type) + " twice");
      }
    }
    p.masses.emplace_back(type, mass);
  }
}

// TYPE=Q,...: each type once, each charge a finite number.
void readCharges(const std::string& text, RunParameters& p) {
  for (const std::string& part : commaSeparated(text)) {
    const std::size_t equals = part.find('=');
    std::int64_t type = 0;
    if (equals == std::string::npos || !readType(part.substr(0, equals), type)) {
      throw MsdError(ExitUsage, "--charges must be TYPE=Q,... such as 1=1,2=-1, got '" + text + "'");
    }
    const std::string value = part.substr(equals + 1);
    double charge = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, charge);
    if (value.empty() || ec != std::errc() || ptr != end || !std::isfinite(charge)) {
      throw MsdError(ExitUsage, "--charges: the charge of type " + std::to_string(type) +
                                    " must be a number, got '" + value + "'");
    }
    for (const auto& given : p.charges) {
      if (given.first == type) {
        throw MsdError(ExitUsage, "--charges gives type " + std::to_string(type) + " twice");
      }
    }
    p.charges.emplace_back(type, charge);
  }
}

// T: a positive finite temperature.
void readConductivity(const std::string& text, RunParameters& p) {
  double t = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, t);
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(t) || t <= 0) {
    throw MsdError(ExitUsage, "--conductivity needs a positive temperature T, got '" + text + "'");
  }
  p.conductivity = true;
  p.conductivityT = t;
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
  static const std::string formatNames = frameFormatNames();
  static const std::vector<OptionSpec> options = {
      {"--first-step", "S",
       "step of frame 0 (default 0): frame k is step S + k DeltaT",
       [](RunParameters& p, const std::string& text) {
         p.firstStep = readStep(text, "--first-step");
         p.firstStepGiven = true;
       }},
      {"--timestep", "DT", "time of one simulation step (default 0.01)",
       [](RunParameters& p, const std::string& v) {
         p.timestep = readTimestep(v);
         p.timestepGiven = true;
       }},
      {"--fit", "", "fit MSD = 6 D t + c: D and its 95% interval, MSD_<dataout>.json",
       [](RunParameters& p, const std::string&) { p.fit = true; }},
      {"--fit-window", "FROM:TO",
       "fit window in times (default: 10% to 90% of the largest lag)",
       [](RunParameters& p, const std::string& v) {
         parseFitWindow(v, p);
         p.fit = true;
       }},
      {"--fit-method", "t|gls|blocks",
       "how D's interval is formed: t over the units' slopes (default), a GLS fit or time blocks",
       [](RunParameters& p, const std::string& v) {
         if (v != "t" && v != "gls" && v != "blocks") {
           throw MsdError(ExitUsage, "--fit-method must be t, gls or blocks, got '" + v + "'");
         }
         p.fitMethod = v == "gls" ? FitMethod::Gls : v == "blocks" ? FitMethod::Blocks : FitMethod::T;
         p.fitMethodGiven = true;
         p.fit = true;
       }},
      {"--finite-size", "T,ETA[,ETA_ERR]",
       "also the Yeh-Hummer D_infinite of a cubic box at temperature T, viscosity ETA",
       [](RunParameters& p, const std::string& v) {
         parseFiniteSize(v, p);
         p.fit = true;
       }},
      {"--units", "STYLE", "the unit style where the frames have no ITEM: UNITS (lj, real, ...)",
       [](RunParameters& p, const std::string& v) {
         if (!knownUnitStyle(v)) {
           throw MsdError(ExitUsage, "--units must be one of " + std::string(UnitStyles) + ", got '" + v + "'");
         }
         p.unitStyle = v;
       }},
      {"--time-unit", "UNIT",
       "the outputs' time in fs, ps or ns (for a unit style whose time is in seconds)",
       [](RunParameters& p, const std::string& v) {
         int exponent = 0;
         if (!timeUnitNamed(v, exponent)) {
           throw MsdError(ExitUsage, "--time-unit must be fs, ps or ns, got '" + v + "'");
         }
         p.timeUnit = v;
       }},
      {"--by-type", "", "also write MSD_<dataout>.types, the mean MSD per bead type",
       [](RunParameters& p, const std::string&) { p.byType = true; }},
      {"--plot", "", "also write MSD_<dataout>.svg, a log-log plot of the MSD",
       [](RunParameters& p, const std::string&) { p.plot = true; }},
      {"--max-lag", "M", "compute and write only lags 0 to M (M below Tmax)",
       [](RunParameters& p, const std::string& v) {
         const std::int32_t m = optionCount("--max-lag", v);
         if (m >= p.Kmax) {
           throw MsdError(ExitUsage, "--max-lag must be below Tmax (" + std::to_string(p.Kmax) +
                                         "), got '" + v + "'");
         }
         p.maxLag = m;
       }},
      {"--log-lags", "N",
       "about N lags, log-spaced from 1 to the largest, and 0",
       [](RunParameters& p, const std::string& v) { p.logLags = optionCount("--log-lags", v); }},
      {"--method", "direct|fft",
       "direct (exact, the default) or fft (within 1e-6)",
       [](RunParameters& p, const std::string& v) {
         if (v == "direct") {
           p.method = MsdMethod::Direct;
         } else if (v == "fft") {
           p.method = MsdMethod::Fft;
         } else {
           throw MsdError(ExitUsage, "--method must be direct or fft, got '" + v + "'");
         }
       }},
      {"--unwrap", "jumps",
       "unwrap by the displacements between frames, unbiased under a changing box",
       [](RunParameters& p, const std::string& v) {
         if (v != "jumps") throw MsdError(ExitUsage, "--unwrap must be jumps, got '" + v + "'");
         p.unwrapJumps = true;
       }},
      {"--format", formatNames.c_str(), "the frames' format (default: from the file)",
       [](RunParameters& p, const std::string& v) {
         if (!isFrameFormatName(v)) {
           throw MsdError(ExitUsage, "--format must be one of " + frameFormatNames() + ", got '" + v + "'");
         }
         p.format = v;
       }},
      {"--memory-limit", "SIZE",
       "memory to stay within, e.g. 500M or 8G (default: what is available)",
       [](RunParameters& p, const std::string& v) { p.memoryLimit = optionSize("--memory-limit", v); }},
      {"--axes", "AXES", "axes the MSD sums: x, y, z, xy, xz, yz or xyz (the default)",
       [](RunParameters& p, const std::string& v) { p.axes = readAxes(v); }},
      {"--per-axis", "", "also write MSD_<dataout>.axes, the mean MSD of each axis",
       [](RunParameters& p, const std::string&) { p.perAxis = true; }},
      {"--com", "", "the MSD of each molecule's centre of mass (needs a mol column)",
       [](RunParameters& p, const std::string&) { p.com = true; }},
      {"--remove-drift", "GROUP",
       "less the drift of GROUP's centre of mass: all, or type=T,... such as type=1,3",
       [](RunParameters& p, const std::string& v) { readDriftGroup(v, p); }},
      {"--masses", "TYPE=M,...", "masses per type for --com and --remove-drift (default: equal)",
       [](RunParameters& p, const std::string& v) { readMasses(v, p); }},
      {"--charges", "TYPE=Q,...", "charges per type for --conductivity, where the frames have no q column",
       [](RunParameters& p, const std::string& v) { readCharges(v, p); }},
      {"--conductivity", "T",
       "also write MSD_<dataout>.mscd and the conductivity at temperature T (implies --fit)",
       [](RunParameters& p, const std::string& v) { readConductivity(v, p); }},
      {"--onsager", "",
       "also write MSD_<dataout>.onsager and the species' Onsager coefficients (needs --conductivity)",
       [](RunParameters& p, const std::string&) { p.onsager = true; }},
      {"--mean-only", "", "write only the time and mean columns",
       [](RunParameters& p, const std::string&) { p.meanOnly = true; }},
      {"-q,--quiet", "", "no console log on standard output; errors, warnings and the fit's D line stay",
       [](RunParameters& p, const std::string&) { p.quiet = true; }},
      {"--errors", "", "also write MSD_<dataout>.err, the standard error of the mean MSD per lag",
       [](RunParameters& p, const std::string&) { p.errors = true; }},
      {"--select", "SPEC",
       "analyse the beads of type=LIST, mol=LIST, id=LIST (e.g. \"type=1,3 id=1-100\"); Nbeads counts them",
       [](RunParameters& p, const std::string& v) {
         parseBeadSelection(v);
         p.select = v;
       }},
      {"--non-gaussian", "",
       "also write MSD_<dataout>.ngp: <dr^2>, <dr^4> and alpha2 per lag",
       [](RunParameters& p, const std::string&) { p.nonGaussian = true; }},
      {"--van-hove", "RMAX:BINS",
       "also write MSD_<dataout>.vanhove: |dr| histograms, BINS bins below RMAX",
       [](RunParameters& p, const std::string& v) { parseVanHove(v, p); }},
      {"--van-hove-lags", "L1,L2,...",
       "the lags of --van-hove (default: about 10, log-spaced)",
       [](RunParameters& p, const std::string& v) { parseVanHoveLags(v, p); }},
      {"--fs-q", "Q1,Q2,...",
       "also write MSD_<dataout>.fsqt: F_s(q, t) at each q",
       [](RunParameters& p, const std::string& v) { parseFsQ(v, p); }},
      {"--progress", "", "show the progress line even when standard error is no terminal",
       [](RunParameters& p, const std::string&) { p.progress = Progress::On; }},
      {"--no-progress", "", "never show a progress line",
       [](RunParameters& p, const std::string&) {
         if (p.progress == Progress::On) {
           throw MsdError(ExitUsage, "--progress and --no-progress cannot be given together");
         }
         p.progress = Progress::Off;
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
      "Reads the frame files datain0, datain<DeltaT>, datain<2 DeltaT>, ... (Tmax of them;\n"
      "a * in datain stands for the step, and a datain that is one file holding\n"
      "every frame is read as such; gzip and zstd are read too), unwraps the positions\n"
      "of the beads with ids 1 to Nbeads, and writes the mean squared displacement of\n"
      "every bead for every lag to the table MSD_<dataout>.\n"
      "\n"
      "  datain   frame-file prefix (may include a folder), pattern or file\n"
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
    if (const std::size_t comma = left.find(','); comma != std::string::npos) {
      left.insert(comma + 1, " ");
    }
    if (*option.value) left += std::string(" ") + option.value;
    line(left, option.help);
  }
  line("-h, --help", "print this help and exit");
  line("--version", "print the version and exit");
  line("--", "end of options: the next argument is datain even if it starts with -");
  text +=
      "\n"
      "Environment: MSD_THREADS sets the number of threads (default: all hardware\n"
      "threads; 1 runs serially); MSD_TIMING=1 reports phase times on standard error;\n"
      "MSD_SIMD=portable uses the portable kernels and record readers only.\n"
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
    for (const OptionSpec& option : options) {
      const std::string names = std::string(",") + option.name + ",";
      known = known || names.find("," + name + ",") != std::string::npos;
    }
    if (known) {
      throw MsdError(ExitUsage, "option " + name + " must come before datain; see msd --help");
    }
  }
  p.framePrefix = positional[0];
  p.tableSuffix = positional[1];
  p.Kmax = readCount(positional[2], 3, "Tmax", invocation.warnings);
  p.Nbeads = readCount(positional[3], 4, "Nbeads", invocation.warnings);
  p.DeltaT = readCount(positional[4], 5, "DeltaT", invocation.warnings);
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (given[i]->count() > 0) options[i].apply(p, values[i]);
  }
  // A mean-only store keeps no bead's MSD for these to work from.
  for (const auto& [wanted, name] : {std::pair{p.fit, "--fit"}, std::pair{p.byType, "--by-type"},
                                std::pair{p.errors, "--errors"},
                                std::pair{p.conductivity, "--conductivity"}}) {
    if (wanted && p.meanOnly) {
      throw MsdError(ExitUsage, std::string(name) + " needs each bead's MSD; it cannot go with --mean-only");
    }
  }
  if (p.onsager && !p.conductivity) {
    throw MsdError(ExitUsage, "--onsager takes the temperature of --conductivity T: give both");
  }
  if (p.onsager && !p.select.empty()) {
    throw MsdError(ExitUsage, "--onsager measures from the centre of mass of every bead of the "
                              "frames: it cannot go with --select");
  }
  if (!p.masses.empty() && !p.com && !p.removeDrift && !p.onsager) {
    throw MsdError(ExitUsage, "--masses weighs centres of mass: it needs --com or --remove-drift");
  }
  if (!p.charges.empty() && !p.conductivity) {
    throw MsdError(ExitUsage, "--charges weighs the charge dipole: it needs --conductivity");
  }
  // Its slopes are over the fit's window, and the JSON is the fit's.
  if (p.conductivity) p.fit = true;
  // Known only once every option is in: the window against the lags. A
  // window given in times waits for the frames' own time unless
  // --timestep gives it.
  if (p.fit && p.timeUnit.empty() && (p.timestepGiven || !p.fitWindowGiven)) checkFitWindow(p);
  checkMomentOptions(p);
  return invocation;
}

}  // namespace msd

#include "formats/lammps_text/lammps_text_decoder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "common/errors.h"
#include "formats/lammps_text/frame_reader.h"

namespace msd {
namespace {

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t\r", at);
    if (at == std::string_view::npos) return out;
    const std::size_t end = std::min(line.find_first_of(" \t\r", at), line.size());
    out.push_back(line.substr(at, end - at));
    at = end;
  }
}

}  // namespace

FrameSummary LammpsTextDecoder::decode(std::string_view bytes, const FrameOrigin& origin,
                                       std::int32_t k, FrameRow row, std::string& echo) const {
  return readFrame(bytes, origin.fileName, origin.firstLine, k, DeltaT_, row, echo,
                   path_ ? *path_ : fastestRecordPath(), asRead_);
}

std::vector<double> LammpsTextDecoder::namedColumn(std::string_view text, const FrameOrigin& origin,
                                                   std::int32_t beads, std::string_view name) const {
  const bool isMass = name == "mass";
  const std::size_t atoms = text.find("ITEM: ATOMS");
  if (atoms == std::string_view::npos) return {};
  std::size_t at = text.find('\n', atoms);
  const std::vector<std::string_view> names =
      words(text.substr(atoms + 11, (at == std::string_view::npos ? text.size() : at) - atoms - 11));
  std::size_t idColumn = names.size(), valueColumn = names.size();
  for (std::size_t c = 0; c < names.size(); ++c) {
    if (names[c] == "id") idColumn = c;
    if (names[c] == name) valueColumn = c;
  }
  if (valueColumn == names.size() || idColumn == names.size()) return {};
  std::vector<double> values(static_cast<std::size_t>(std::max(beads, 0)), 0.0);
  std::int64_t line = origin.firstLine;
  for (std::size_t i = 0; i < atoms; ++i) line += text[i] == '\n';
  while (at != std::string_view::npos && at + 1 < text.size()) {
    const std::size_t next = text.find('\n', at + 1);
    const std::string_view record = text.substr(at + 1, (next == std::string_view::npos ? text.size() : next) - at - 1);
    at = next;
    ++line;
    if (record.rfind("ITEM:", 0) == 0) break;
    const std::vector<std::string_view> fields = words(record);
    if (fields.size() != names.size()) continue;
    std::int64_t id = 0;
    std::from_chars(fields[idColumn].data(), fields[idColumn].data() + fields[idColumn].size(), id);
    if (id < 1 || id > beads) continue;
    double v = 0;
    const std::string_view value = fields[valueColumn];
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), v);
    if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(v) ||
        (isMass && v <= 0)) {
      throw MsdError(ExitFailure, origin.fileName + ":" + std::to_string(line) + ": bead " + std::to_string(id) +
                                      (isMass ? " has mass '" : " has charge '") + std::string(value) +
                                      (isMass ? "'; a mass must be a positive number"
                                              : "'; a charge (q) must be a number"));
    }
    values[static_cast<std::size_t>(id - 1)] = v;  // a later record wins, as for the positions
  }
  return values;
}

}  // namespace msd

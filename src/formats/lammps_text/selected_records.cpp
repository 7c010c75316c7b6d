#include "formats/lammps_text/selected_records.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "common/errors.h"

namespace msd {
namespace {

// The fields of a frame's text the selection needs.
struct FrameParts {
  std::size_t countLine = 0, countEnd = 0;  // the count's line: [countLine, countEnd)
  std::size_t records = 0;                   // the first record line
  int id = -1, type = -1, mol = -1;          // columns, -1 when absent
};

std::string_view lineAt(std::string_view text, std::size_t at, std::size_t& next) {
  const std::size_t end = text.find('\n', at);
  next = end == std::string_view::npos ? text.size() : end + 1;
  return text.substr(at, (end == std::string_view::npos ? text.size() : end) - at);
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The n-th blank-separated word of a line, or an empty view.
std::string_view word(std::string_view line, int n) {
  std::size_t at = 0;
  for (int w = 0;; ++w) {
    while (at < line.size() && blank(line[at])) ++at;
    if (at == line.size()) return {};
    std::size_t end = at;
    while (end < line.size() && !blank(line[end])) ++end;
    if (w == n) return line.substr(at, end - at);
    at = end;
  }
}

FrameParts partsOf(std::string_view text, const std::string& fileName) {
  FrameParts p;
  bool counted = false;
  for (std::size_t at = 0, next = 0; at < text.size(); at = next) {
    const std::string_view line = lineAt(text, at, next);
    if (line.starts_with("ITEM: NUMBER OF ATOMS")) {
      p.countLine = next;
      lineAt(text, next, p.countEnd);
      counted = true;
    } else if (line.starts_with("ITEM: ATOMS")) {
      for (int c = 0;; ++c) {
        const std::string_view name = word(line.substr(11), c);
        if (name.empty()) break;
        if (name == "id") p.id = c;
        if (name == "type") p.type = c;
        if (name == "mol") p.mol = c;
      }
      p.records = next;
      if (!counted || p.id < 0) break;
      return p;
    }
  }
  throw MsdError(ExitFailure, fileName + ": --select needs a header with NUMBER OF ATOMS and an id column");
}

std::int64_t integer(std::string_view text, const std::string& fileName, const char* what) {
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    throw MsdError(ExitFailure, fileName + ": expected an integer " + what + ", got '" +
                                    std::string(text) + "'");
  }
  return v;
}

}  // namespace

SelectedRecordsDecoder::SelectedRecordsDecoder(std::unique_ptr<FrameDecoder> inner,
                                               const std::string& select, std::int32_t beads,
                                               const FirstFrame* frame0)
    : inner_(std::move(inner)) {
  const BeadSelection selection = parseBeadSelection(select);
  if (frame0 == nullptr) return;
  const FrameOrigin& origin = frame0->origin;
  const std::string& text = frame0->bytes;
  const FrameParts parts = partsOf(text, origin.fileName);
  for (const auto& [wanted, column, name] :
       {std::tuple{selection.type.has_value(), parts.type, "type"},
        std::tuple{selection.mol.has_value(), parts.mol, "mol"}}) {
    if (wanted && column < 0) {
      throw MsdError(ExitFailure, std::string("--select ") + name + "=... needs a " + name +
                                      " column, and " + origin.fileName + " has none");
    }
  }
  for (std::size_t at = parts.records, next = 0; at < text.size(); at = next) {
    const std::string_view line = lineAt(text, at, next);
    if (word(line, 0).empty()) continue;
    const std::int64_t id = integer(word(line, parts.id), origin.fileName, "id");
    const std::int64_t type = parts.type < 0 ? 0 : integer(word(line, parts.type), origin.fileName, "type");
    const std::int64_t mol = parts.mol < 0 ? 0 : integer(word(line, parts.mol), origin.fileName, "mol");
    if (selection.matches(id, type, mol)) ids_.push_back(id);
  }
  std::sort(ids_.begin(), ids_.end());
  ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
  if (ids_.size() != static_cast<std::size_t>(beads)) {
    throw MsdError(ExitFailure, "--select '" + select + "' selects " + std::to_string(ids_.size()) +
                                    (ids_.size() == 1 ? " bead" : " beads") + " in " +
                                    origin.fileName + ", but Nbeads is " + std::to_string(beads));
  }
  for (std::size_t i = 0; i < ids_.size(); ++i) index_[ids_[i]] = static_cast<std::int32_t>(i);
  ready_ = true;
}

const std::string& SelectedRecordsDecoder::selectedText(std::string_view text,
                                                       const FrameOrigin& origin) const {
  if (!ready_) throw MsdError(ExitFailure, "--select chooses its beads from frame 0, which is not there");
  const FrameParts parts = partsOf(text, origin.fileName);
  thread_local std::string kept;
  thread_local std::vector<char> seen;
  kept.assign(text.substr(0, parts.countLine));
  kept += std::to_string(ids_.size());
  kept += '\n';
  kept.append(text.substr(parts.countEnd, parts.records - parts.countEnd));
  seen.assign(ids_.size(), 0);
  for (std::size_t at = parts.records, next = 0; at < text.size(); at = next) {
    const std::string_view line = lineAt(text, at, next);
    const std::string_view id = word(line, parts.id);
    if (id.empty()) continue;
    const auto found = index_.find(integer(id, origin.fileName, "id"));
    if (found == index_.end()) continue;
    seen[static_cast<std::size_t>(found->second)] = 1;
    const std::size_t from = static_cast<std::size_t>(id.data() - line.data());
    kept.append(line.substr(0, from));
    kept += std::to_string(found->second + 1);
    kept.append(line.substr(from + id.size()));
    kept += '\n';
  }
  const auto missing = std::find(seen.begin(), seen.end(), 0);
  if (missing != seen.end()) {
    throw MsdError(ExitFailure, origin.fileName + ": no record for the selected bead of id " +
                                    std::to_string(ids_[static_cast<std::size_t>(missing - seen.begin())]));
  }
  return kept;
}

FrameSummary SelectedRecordsDecoder::decode(std::string_view text, const FrameOrigin& origin,
                                            std::int32_t k, FrameRow row, std::string& echo) const {
  return inner_->decode(selectedText(text, origin), origin, k, row, echo);
}

std::vector<double> SelectedRecordsDecoder::namedColumn(std::string_view text, const FrameOrigin& origin,
                                                        std::int32_t beads, std::string_view name) const {
  return inner_->namedColumn(selectedText(text, origin), origin, beads, name);
}

}  // namespace msd

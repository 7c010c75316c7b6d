#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/frame_row.h"
#include "formats/lammps_text/record_path.h"

namespace msd {

struct FrameHeader;

// What a frame's header tells the run (layout, box, clock, units); the
// binary dump's decoder takes it from the header it rebuilds, too.
FrameSummary headerSummary(const FrameHeader& header);

// Parses the text of frame file fileName, frame k, whose first line is line
// firstLine of that file: its header (see parseFrameHeader), then its records
// in the layout the ATOMS line names. Appends the header echo to echo and
// stores the unwrapped position of every record whose id is at most
// row.beads; records with larger ids are skipped, a later record with the
// same id wins. Every cell of the row is written, or the call throws MsdError
// (status 1) naming the file and line: malformed or cut-short text, a count
// below 0 or beyond the records present, an id below 1, a non-finite box or
// position, or an analysed bead without a record. `path` chooses the record
// readers; every path gives the same result. Allocates little beyond echo.
// asRead: positions are stored as read, for unwrapping by jumps (see
// parseAtomsLine).
FrameSummary readFrame(std::string_view text, std::string_view fileName, std::int64_t firstLine,
                       std::int32_t k, std::int32_t DeltaT, FrameRow row, std::string& echo,
                       RecordPath path = fastestRecordPath(), bool asRead = false);

}  // namespace msd

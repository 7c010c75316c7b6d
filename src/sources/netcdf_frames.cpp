/*
 * Turns frames of a NetCDF trajectory into flat records: a NetcdfFrameHead followed by doubles.
 * The constructor does the one-time work: it opens the file, checks the shapes of the variables it
 * uses and, for the classic formats, the file's size, then maps the run's frame numbers to file
 * frames by step. load reads one frame using the saved variable ids and that map. The file stays
 * open in between, and the constructor, load and destructor each hold the shared library lock
 * while they call the library.
 */
#include "sources/netcdf_frames.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "common/errors.h"
#include "sources/one_file_frames.h"
#include "sources/frame_buffer.h"
#include "sources/hdf5_calls.h"
#include "sources/netcdf_library.h"

namespace msd {
namespace {

// In order of preference: the constructor takes the first one the file has. The index is cast to
// NetcdfPositions, so this order must match that enum's values.
constexpr const char* Positions[] = {"unwrapped_coordinates", "coordinates", "scaled_coordinates"};

// One lock for every call into the library, whichever file it is on, and
// the H5MD source's too: both reach the one serial HDF5.
std::mutex& libraryLock() { return hdf5CallsMutex(); }

// The bytes the library lays out for a file of ncid's dimensions, variables
// and attributes, with none or one record: the same schema written again
// in memory. The library reads bytes past the end of a file cut short as
// zeros, so the file's own size is checked against these. 0 when the
// schema cannot be written.
std::uint64_t schemaBytes(const NetcdfLibrary& nc, int ncid, int format, int recordVar, bool oneRecord) {
  // The format decides how wide the header's counts and offsets are, so the copy must use the
  // file's own for its size to be comparable.
  const int mode = format == NC_FORMAT_64BIT_OFFSET ? NC_64BIT_OFFSET
                   : format == NC_FORMAT_64BIT_DATA ? NC_64BIT_DATA
                                                    : 0;
  int out;
  if (nc.create_mem("schema", mode, 0, &out) != NC_NOERR) return 0;
  int dims = 0, vars = 0, atts = 0, unlimited = -1;
  nc.inq(ncid, &dims, &vars, &atts, &unlimited);
  bool copied = true;
  const auto copyAtts = [&](int from, int to, int count) {
    for (int a = 0; a < count; ++a) {
      char name[NC_MAX_NAME + 1];
      // Once one call fails, copied stays false and the && skips the library calls after it, so
      // outputs that were never filled in are not used.
      copied = copied && nc.inq_attname(ncid, from, a, name) == NC_NOERR &&
               nc.copy_att(ncid, from, name, out, to) == NC_NOERR;
    }
  };
  // Dimensions and variables are defined in the file's order, so they get the same ids in the
  // copy: dimIds, and recordVar below, can be passed on unchanged.
  for (int d = 0; d < dims; ++d) {
    char name[NC_MAX_NAME + 1];
    std::size_t length;
    int id;
    copied = copied && nc.inq_dim(ncid, d, name, &length) == NC_NOERR &&
             nc.def_dim(out, name, d == unlimited ? NC_UNLIMITED : length, &id) == NC_NOERR;
  }
  for (int v = 0; v < vars; ++v) {
    char name[NC_MAX_NAME + 1];
    nc_type type;
    int ndims, dimIds[NC_MAX_VAR_DIMS], natts, id;
    copied = copied && nc.inq_var(ncid, v, name, &type, &ndims, dimIds, &natts) == NC_NOERR &&
             nc.def_var(out, name, type, ndims, dimIds, &id) == NC_NOERR;
    if (copied) copyAtts(v, id, natts);
  }
  copyAtts(NC_GLOBAL, NC_GLOBAL, atts);
  copied = copied && nc.enddef(out) == NC_NOERR;
  // Writing one value at index 0 of a variable on the unlimited dimension brings the whole first
  // record into being, with the other record variables filled in.
  if (copied && oneRecord) {
    const std::size_t first[1] = {0};
    const double zero = 0;
    copied = nc.put_var1_double(out, recordVar, first, &zero) == NC_NOERR;
  }
  // Closing hands the finished image to the caller, who must free it. This is done after a failed
  // copy too, so that the in-memory file is not left open.
  NC_memio memory{};
  const bool closed = nc.close_memio(out, &memory) == NC_NOERR;
  std::free(memory.memory);
  return copied && closed ? memory.size : 0;
}

}  // namespace

NetcdfFrames::NetcdfFrames(const std::string& path, const SeriesDescription& s) : path_(path) {
  const std::string name = path + ": NetCDF: ";
  const auto fail = [&](const std::string& message) { throw MsdError(ExitFailure, name + message); };
  std::lock_guard<std::mutex> hold(libraryLock());
  nc_ = &netcdfLibrary(path);
  const NetcdfLibrary& nc = *nc_;
  if (const int e = nc.open(path.c_str(), NC_NOWRITE, &ncid_); e != NC_NOERR) {
    ncid_ = -1;
    // The library's messages start "NetCDF: " themselves.
    throw MsdError(ExitFailure, path + ": " + nc.strerror(e));
  }
  try {
    const auto dimension = [&](const char* dim) {
      int id;
      std::size_t length;
      if (nc.inq_dimid(ncid_, dim, &id) != NC_NOERR || nc.inq_dimlen(ncid_, id, &length) != NC_NOERR) {
        fail(std::string("no dimension ") + dim);
      }
      return length;
    };
    const std::size_t frames = dimension("frame");
    const std::size_t atoms = dimension("atom");
    // A variable's id, -1 when there is none; one there must have exactly
    // the dimensions `dims` (by name) and the length `last` on the last one.
    const auto variable = [&](const char* var, std::initializer_list<const char*> dims,
                              std::size_t last, bool needed) {
      int id;
      if (nc.inq_varid(ncid_, var, &id) != NC_NOERR) {
        if (needed) fail(std::string("no variable ") + var);
        return -1;
      }
      // Both lists are built in full, so that a mismatch can be reported as, say, "(frame 10,
      // cell_spatial 2), not (frame, cell_spatial 3)". A last of 0 leaves the length unchecked.
      int ndims;
      int have[NC_MAX_VAR_DIMS];
      nc.inq_varndims(ncid_, id, &ndims);
      std::string want, got;
      for (const char* d : dims) {
        if (!want.empty()) want += ", ";
        want += d;
      }
      bool same = ndims == static_cast<int>(dims.size());
      nc.inq_vardimid(ncid_, id, have);
      for (int d = 0; d < ndims && d < NC_MAX_VAR_DIMS; ++d) {
        char dimName[NC_MAX_NAME + 1] = {};
        std::size_t length = 0;
        nc.inq_dim(ncid_, have[d], dimName, &length);
        if (!got.empty()) got += ", ";
        got += dimName;
        got += ' ';
        got += std::to_string(length);
        // same is already false when the counts of dimensions differ, which keeps this from
        // reading past the end of dims.
        if (same && std::strcmp(dimName, dims.begin()[d]) != 0) same = false;
        if (same && d == ndims - 1 && last != 0 && length != last) same = false;
      }
      if (!same) {
        if (last != 0) {
          want += ' ';
          want += std::to_string(last);
        }
        fail(std::string("variable ") + var + " has dimensions (" + got + "), not (" + want + ")");
      }
      return id;
    };
    const int time = variable("time", {"frame"}, 0, true);
    cellOrigin_ = variable("cell_origin", {"frame", "cell_spatial"}, 3, false);
    cellLengths_ = variable("cell_lengths", {"frame", "cell_spatial"}, 3, true);
    cellAngles_ = variable("cell_angles", {"frame", "cell_angular"}, 3, true);
    // Stops at the first variable found, leaving its index in head_.positions. One that exists
    // with the wrong dimensions throws; the next name is not tried.
    for (int p = 0; p < 3 && positions_ < 0; ++p) {
      positions_ = variable(Positions[p], {"frame", "atom", "spatial"}, 3, false);
      head_.positions = static_cast<NetcdfPositions>(p);
    }
    if (positions_ < 0) fail("no variable unwrapped_coordinates, coordinates or scaled_coordinates");
    nc_type stored;
    nc.inq_vartype(ncid_, positions_, &stored);
    if (stored != NC_FLOAT && stored != NC_DOUBLE) {
      fail(std::string("variable ") + Positions[static_cast<int>(head_.positions)] +
           " is not float or double");
    }
    head_.single = stored == NC_FLOAT;
    id_ = variable("id", {"frame", "atom"}, atoms, false);
    type_ = variable("type", {"frame", "atom"}, atoms, false);
    mol_ = variable("mol", {"frame", "atom"}, atoms, false);
    constexpr const char* Images[] = {"ix", "iy", "iz"};
    for (int a = 0; a < 3; ++a) images_[a] = variable(Images[a], {"frame", "atom"}, atoms, false);
    // Images count only as a full set: a file with ix and iy but no iz is read as having none.
    // Unwrapped positions do without them.
    const bool images = images_[0] >= 0 && images_[1] >= 0 && images_[2] >= 0 &&
                        head_.positions != NetcdfPositions::Unwrapped;
    head_.atoms = static_cast<std::int64_t>(atoms);
    head_.hasId = id_ >= 0;
    head_.hasType = type_ >= 0;
    head_.hasMol = mol_ >= 0;
    head_.hasImages = images;

    int format = 0;
    nc.inq_format(ncid_, &format);
    // The NetCDF-4 formats are HDF5 files, laid out differently, so the sizes worked out here do
    // not apply to them.
    if (format != NC_FORMAT_NETCDF4 && format != NC_FORMAT_NETCDF4_CLASSIC && frames > 0) {
      const std::uint64_t none = schemaBytes(nc, ncid_, format, time, false);
      const std::uint64_t one = schemaBytes(nc, ncid_, format, time, true);
      // The header and fixed part once, plus one record per frame: with none = 1000 and one =
      // 1400, 5 frames need 1400 + 4 * 400 = 3000 bytes. If either size came back as 0, the test
      // below skips the check.
      const std::uint64_t needed = one + (frames - 1) * (one - none);
      struct stat status {};
      if (none != 0 && one > none && ::stat(path.c_str(), &status) == 0 &&
          static_cast<std::uint64_t>(status.st_size) < needed) {
        fail("cut short: " + std::to_string(status.st_size) + " bytes of the " +
             std::to_string(needed) + " its " + std::to_string(frames) + " frames take");
      }
    }

    // The engine stores the step in time (its scale_factor is the timestep).
    std::vector<double> times(frames);
    if (frames > 0) {
      if (const int e = nc.get_var_double(ncid_, time, times.data()); e != NC_NOERR) {
        fail(std::string("time: ") + nc.strerror(e));
      }
    }
    std::map<std::int64_t, std::size_t> frameOf;
    for (std::size_t j = 0; j < frames; ++j) {
      const double t = times[j];
      // Up to 2^53 a double holds whole numbers exactly, so the cast below loses nothing. Written
      // as a negated <=, the test also refuses NaN.
      if (!(std::fabs(t) <= 9007199254740992.0) || std::trunc(t) != t) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", t);
        fail("frame " + std::to_string(j) + ": time " + text + " is not a whole step");
      }
      steps_.push_back(static_cast<std::int64_t>(t));
      // emplace keeps the earlier entry, so steps 0, 100, 100 are reported as frames 1 and 2 both
      // of step 100.
      if (!frameOf.emplace(steps_.back(), j).second) {
        fail("frames " + std::to_string(frameOf[steps_.back()]) + " and " + std::to_string(j) +
             " are both of step " + std::to_string(steps_.back()));
      }
    }
    // Past this check, the loop below runs only when steps_ has entries, which its error message
    // needs for front() and back().
    if (s.frames > 0 && frames == 0) fail("holds no frame");
    const std::int64_t first = s.firstStepGiven ? s.firstStep : (frames > 0 ? steps_[0] : 0);
    for (std::int32_t k = 0; k < s.frames; ++k) {
      // Worked out in 64 bits: first 1000 and DeltaT 50 give step 1150 for k = 3. The lookup is by
      // step, so the file's frames may be in any order.
      const std::int64_t step = first + std::int64_t{s.DeltaT} * k;
      const auto found = frameOf.find(step);
      if (found == frameOf.end()) {
        fail("no frame of step " + std::to_string(step) + " (it holds " + std::to_string(frames) +
             " frames, of steps " + std::to_string(steps_.front()) + " to " +
             std::to_string(steps_.back()) + ")");
      }
      fileFrames_.push_back(found->second);
    }
  } catch (...) {
    // The destructor does not run when a constructor throws, so the file is closed here. The lock
    // was taken outside the try and is still held.
    nc.close(ncid_);
    ncid_ = -1;
    throw;
  }
}

NetcdfFrames::~NetcdfFrames() {
  std::lock_guard<std::mutex> hold(libraryLock());
  if (ncid_ >= 0) nc_->close(ncid_);
}

// The same for every frame, since it depends on head_ alone. It must equal what load writes: id,
// type and positions of 1000 atoms, for example, make 5000 doubles after the head.
std::size_t NetcdfFrames::frameBytes() const {
  return sizeof(NetcdfFrameHead) + sizeof(double) * netcdfFrameValues(head_);
}

bool NetcdfFrames::load(std::int32_t k, FrameOrigin& origin, std::string& text) {
  const std::size_t index = fileFrames_.at(static_cast<std::size_t>(k));
  origin.fileName = path_;
  origin.logName = dumpFrameName(path_, index);
  origin.firstLine = 1;
  // A copy, because head_ is shared by all loads while the step, file frame and cell belong to
  // this one.
  NetcdfFrameHead head = head_;
  head.step = steps_[index];
  head.fileFrame = static_cast<std::int64_t>(index);
  makeRoomForFrame(text, frameBytes());
  // Every byte is written below: a buffer of this size is reused as it is.
  text.resize(frameBytes());
  auto* values = reinterpret_cast<double*>(text.data() + sizeof head);
  const auto atoms = static_cast<std::size_t>(head.atoms);
  // Taken only now, so that making room in the caller's buffer does not hold up other library
  // calls.
  std::lock_guard<std::mutex> hold(libraryLock());
  const NetcdfLibrary& nc = *nc_;
  const auto read = [&](int var, const char* what, std::size_t width, double* to) {
    // The library uses as many entries as the variable has dimensions: {1, 3} for a cell variable
    // (width 0), {1, atoms} for a per-atom scalar, {1, atoms, 3} for positions. Stored floats and
    // integers are converted to double.
    const std::size_t start[3] = {index, 0, 0};
    const std::size_t count[3] = {1, width == 0 ? 3 : atoms, 3};
    if (const int e = nc.get_vara_double(ncid_, var, start, count, to); e != NC_NOERR) {
      throw MsdError(ExitFailure, origin.logName + ": NetCDF: " + what + ": " + nc.strerror(e));
    }
  };
  if (cellOrigin_ >= 0) read(cellOrigin_, "cell_origin", 0, head.origin);
  read(cellLengths_, "cell_lengths", 0, head.lengths);
  read(cellAngles_, "cell_angles", 0, head.angles);
  // The order of this table is the order of the blocks in the record; absent ones take no space,
  // and the flags in the head tell which are there.
  const struct {
    bool present;
    int var;
    const char* what;
  } perAtom[] = {{head.hasId != 0, id_, "id"},
                 {head.hasType != 0, type_, "type"},
                 {head.hasMol != 0, mol_, "mol"},
                 {true, positions_, Positions[static_cast<int>(head.positions)]},
                 {head.hasImages != 0, images_[0], "ix"},
                 {head.hasImages != 0, images_[1], "iy"},
                 {head.hasImages != 0, images_[2], "iz"}};
  for (const auto& v : perAtom) {
    if (!v.present) continue;
    const bool positions = v.var == positions_;
    read(v.var, v.what, positions ? 3 : 1, values);
    values += positions ? 3 * atoms : atoms;
  }
  // Copied last, once the cell values have been read into it.
  std::memcpy(text.data(), &head, sizeof head);
  return true;
}

}  // namespace msd

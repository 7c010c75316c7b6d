#include "sources/h5md_frames.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "common/errors.h"
#include "formats/h5md/h5md_decoder.h"
#include "formats/h5md/h5md_record.h"
#include "sources/one_file_frames.h"
#include "sources/frame_buffer.h"
#include "sources/hdf5_library.h"

namespace msd {
namespace {

// Set under the lock by each LibraryCalls that opens a file; every call
// into the library is made under a LibraryCalls.
const Hdf5Library* h5 = nullptr;

// Held for every HDF5 call: the serial library keeps global state.
class LibraryCalls {
 public:
  // Loads the library first if need be; throws naming `file` if it cannot.
  explicit LibraryCalls(const std::string& file) : lock_(hdf5CallsMutex()) {
    h5 = &hdf5Library(file);
    static bool silenced = false;
    if (!silenced) {
      // Our messages say what was wrong; the library's stack would only repeat it.
      h5->Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
      // The library keeps freed blocks for reuse, up to 16 MiB of chunk and
      // conversion buffers by default: past what the memory plan counts.
      h5->set_free_list_limits(1 << 18, 1 << 16, 1 << 18, 1 << 16, 1 << 18, 1 << 16);
      silenced = true;
    }
  }
  // Only once a file has been opened.
  LibraryCalls() : lock_(hdf5CallsMutex()) {}

 private:
  std::lock_guard<std::mutex> lock_;
};

// An HDF5 identifier of any kind, released (under LibraryCalls) when it goes.
class Id {
 public:
  Id() = default;
  explicit Id(hid_t id) : id_(id) {}
  Id(Id&& other) noexcept : id_(std::exchange(other.id_, H5I_INVALID_HID)) {}
  Id& operator=(Id&& other) noexcept {
    if (this != &other) {
      release();
      id_ = std::exchange(other.id_, H5I_INVALID_HID);
    }
    return *this;
  }
  ~Id() { release(); }
  hid_t get() const { return id_; }
  bool valid() const { return id_ >= 0; }

 private:
  void release() {
    if (id_ >= 0) h5->Idec_ref(id_);
    id_ = H5I_INVALID_HID;
  }
  hid_t id_ = H5I_INVALID_HID;
};

// A data element: time-dependent (a group with step and value) or fixed
// (a dataset); absent when value is not valid.
struct Element {
  std::string name;
  Id value;
  bool timed = false;
  std::vector<hsize_t> dims;         // value's, time first when timed
  std::vector<std::int64_t> steps;  // timed: one per entry, increasing
  bool present() const { return value.valid(); }
};

// Where run frame k's values are in each element.
struct FrameEntries {
  std::int64_t step;
  hsize_t position, image, edges, species, id;
};

std::string describeSteps(const std::vector<std::int64_t>& steps) {
  if (steps.empty()) return "none";
  if (steps.size() == 1) return "only " + std::to_string(steps[0]);
  const std::int64_t every = steps[1] - steps[0];
  bool even = true;
  for (std::size_t i = 2; i < steps.size(); ++i) even = even && steps[i] - steps[i - 1] == every;
  return std::to_string(steps.size()) + " from " + std::to_string(steps.front()) + " to " +
         std::to_string(steps.back()) + (even ? ", every " + std::to_string(every) : "");
}

}  // namespace

class H5mdFile {
 public:
  H5mdFile(const SeriesDescription& s);
  // Frame k's record (frame 0's is the largest).
  std::size_t recordBytes(std::int32_t k) const {
    return h5mdRecordBytes(h5mdPaddedName(group_.size()), static_cast<std::size_t>(atoms_),
                           image_.present(), species_.present() && k == 0, id_.present());
  }
  // Fills text, already of recordBytes(k), with run frame k.
  void load(std::int32_t k, FrameOrigin& origin, std::string& text);

 private:
  [[noreturn]] void fail(const std::string& message) const {
    throw MsdError(ExitFailure, path_ + ": H5MD: " + message);
  }
  bool exists(const Id& at, const char* name) const {
    return h5->Lexists(at.get(), name, H5P_DEFAULT) > 0;
  }
  Element open(const Id& at, const std::string& where, const char* name, bool required);
  void checkType(const Element& e, H5T_class_t kind) const;
  void readEntry(const Element& e, hsize_t index, hid_t memoryType, void* out,
                 std::int64_t step) const;
  hsize_t entryOf(const Element& e, std::int64_t step) const;
  void readBoundary(const Id& box);

  std::string path_;
  Id file_;
  Id transfer_;  // a type conversion buffer of 64 KiB, not 1 MiB a read
  std::string group_;
  hsize_t atoms_ = 0;
  Element position_, edges_, image_, species_, id_;
  bool edgesMatrix_ = false;
  double fixedEdges_[9] = {};
  std::uint8_t periodic_[3] = {1, 1, 1};
  std::vector<FrameEntries> frames_;
};

Element H5mdFile::open(const Id& at, const std::string& where, const char* name, bool required) {
  Element e;
  e.name = where + name;
  if (!exists(at, name)) {
    if (required) fail("no " + e.name + " element");
    return e;
  }
  Id object(h5->Oopen(at.get(), name, H5P_DEFAULT));
  if (!object.valid()) fail("cannot open " + e.name + " (the file is cut short or damaged)");
  if (h5->Iget_type(object.get()) == H5I_DATASET) {
    e.value = std::move(object);
  } else {
    if (!exists(object, "value")) fail(e.name + " has no value");
    e.value = Id(h5->Dopen2(object.get(), "value", H5P_DEFAULT));
    e.timed = true;
  }
  if (!e.value.valid()) fail("cannot open " + e.name + " (the file is cut short or damaged)");
  const Id space(h5->Dget_space(e.value.get()));
  const int rank = h5->Sget_simple_extent_ndims(space.get());
  if (rank < 0 || rank > 4) fail(e.name + ": a value of rank " + std::to_string(rank));
  e.dims.resize(static_cast<std::size_t>(rank));
  h5->Sget_simple_extent_dims(space.get(), e.dims.data(), nullptr);
  if (!e.timed) return e;
  if (rank < 1) fail(e.name + ": a time-dependent value without a time axis");
  const std::string stepName = e.name + "/step";
  Id steps(h5->Dopen2(object.get(), "step", H5P_DEFAULT));
  if (!steps.valid()) fail("no " + stepName);
  const Id stepSpace(h5->Dget_space(steps.get()));
  const int stepRank = h5->Sget_simple_extent_ndims(stepSpace.get());
  const Id stepType(h5->Dget_type(steps.get()));
  if (h5->Tget_class(stepType.get()) != H5T_INTEGER) fail(stepName + " is not integer");
  if (stepRank == 0) {
    // A fixed interval: step i is offset + i interval.
    std::int64_t interval = 0, offset = 0;
    if (h5->Dread(steps.get(), h5->nativeInt64(), H5S_ALL, H5S_ALL, H5P_DEFAULT, &interval) < 0) {
      fail("cannot read " + stepName);
    }
    if (h5->Aexists(steps.get(), "offset") > 0) {
      const Id attribute(h5->Aopen(steps.get(), "offset", H5P_DEFAULT));
      if (h5->Aread(attribute.get(), h5->nativeInt64(), &offset) < 0) fail("cannot read " + stepName + "'s offset");
    }
    for (hsize_t i = 0; i < e.dims[0]; ++i) e.steps.push_back(offset + static_cast<std::int64_t>(i) * interval);
  } else {
    hsize_t count = 0;
    if (stepRank == 1) h5->Sget_simple_extent_dims(stepSpace.get(), &count, nullptr);
    if (stepRank != 1 || count != e.dims[0]) {
      fail(e.name + ": " + std::to_string(e.dims[0]) + " values but " +
           (stepRank == 1 ? std::to_string(count) : "a step list of rank " + std::to_string(stepRank)) +
           " steps");
    }
    e.steps.resize(count);
    if (count > 0 && h5->Dread(steps.get(), h5->nativeInt64(), H5S_ALL, H5S_ALL, H5P_DEFAULT,
                             e.steps.data()) < 0) {
      fail("cannot read " + stepName + " (the file is cut short or damaged)");
    }
  }
  for (std::size_t i = 1; i < e.steps.size(); ++i) {
    if (e.steps[i] <= e.steps[i - 1]) fail(stepName + " is not increasing");
  }
  return e;
}

void H5mdFile::checkType(const Element& e, H5T_class_t kind) const {
  const Id type(h5->Dget_type(e.value.get()));
  // Wider floats would round on the way to double.
  if (h5->Tget_class(type.get()) != kind || h5->Tget_size(type.get()) > 8) {
    fail(e.name + " is not " + (kind == H5T_FLOAT ? "floating point" : "integer") +
         " of at most 8 bytes");
  }
}

void H5mdFile::readBoundary(const Id& box) {
  if (h5->Aexists(box.get(), "boundary") <= 0) return;
  const Id attribute(h5->Aopen(box.get(), "boundary", H5P_DEFAULT));
  const Id type(h5->Aget_type(attribute.get()));
  const Id space(h5->Aget_space(attribute.get()));
  if (h5->Tget_class(type.get()) != H5T_STRING || h5->Sget_simple_extent_npoints(space.get()) != 3) {
    fail("the box's boundary is not 3 strings");
  }
  std::string values[3];
  const Id memory(h5->Tcopy(h5->cString()));
  if (h5->Tis_variable_str(type.get()) > 0) {
    char* read[3] = {};
    h5->Tset_size(memory.get(), H5T_VARIABLE);
    if (h5->Aread(attribute.get(), memory.get(), read) < 0) fail("cannot read the box's boundary");
    for (int a = 0; a < 3; ++a) {
      values[a] = read[a] ? read[a] : "";
      h5->free_memory(read[a]);
    }
  } else {
    const std::size_t size = h5->Tget_size(type.get());
    std::string read(3 * size, '\0');
    h5->Tset_size(memory.get(), size);
    h5->Tset_strpad(memory.get(), H5T_STR_NULLPAD);
    if (h5->Aread(attribute.get(), memory.get(), read.data()) < 0) fail("cannot read the box's boundary");
    for (std::size_t a = 0; a < 3; ++a) values[a] = std::string(read.c_str() + a * size, ::strnlen(read.c_str() + a * size, size));
  }
  for (int a = 0; a < 3; ++a) {
    if (values[a] != "periodic" && values[a] != "none") {
      fail("the box's boundary '" + values[a] + "' is neither periodic nor none");
    }
    periodic_[a] = values[a] == "periodic";
  }
}

H5mdFile::H5mdFile(const SeriesDescription& s) : path_(s.datain) {
  // Each chunk is read once per pass: no chunk cache; and a small metadata
  // cache (of chunk index nodes; it grows to 32 MiB by default), so that
  // the memory plan's fixed part holds the library's own buffers.
  const Id access(h5->Pcreate(h5->fileAccess()));
  H5AC_cache_config_t cache{};
  cache.version = H5AC__CURR_CACHE_CONFIG_VERSION;
  h5->Pget_mdc_config(access.get(), &cache);
  cache.set_initial_size = true;
  cache.initial_size = 1 << 18;
  cache.min_size = 1 << 18;
  cache.max_size = 1 << 18;
  h5->Pset_mdc_config(access.get(), &cache);
  h5->Pset_cache(access.get(), 0, 0, 0, 0.75);
  file_ = Id(h5->Fopen(path_.c_str(), h5->readOnly, access.get()));
  transfer_ = Id(h5->Pcreate(h5->datasetTransfer()));
  h5->Pset_buffer(transfer_.get(), 1 << 16, nullptr, nullptr);
  if (!file_.valid()) {
    fail(h5->Fis_hdf5(path_.c_str()) > 0 ? "the HDF5 file cannot be opened (cut short or damaged)"
                                       : "not an HDF5 file");
  }
  if (!exists(file_, "h5md")) {
    fail("an HDF5 file without the /h5md group: not H5MD (a netCDF-4 file is read as .nc or "
         "with --format netcdf)");
  }
  const Id h5md(h5->Oopen(file_.get(), "h5md", H5P_DEFAULT));
  int version[2] = {0, 0};
  if (!h5md.valid() || h5->Aexists(h5md.get(), "version") <= 0) fail("/h5md has no version");
  {
    const Id attribute(h5->Aopen(h5md.get(), "version", H5P_DEFAULT));
    const Id space(h5->Aget_space(attribute.get()));
    if (h5->Sget_simple_extent_npoints(space.get()) != 2 ||
        h5->Aread(attribute.get(), h5->nativeInt(), version) < 0) {
      fail("/h5md's version is not two integers");
    }
  }
  if (version[0] != 1) {
    fail("H5MD version " + std::to_string(version[0]) + "." + std::to_string(version[1]) +
         " is not read (1.x is)");
  }

  if (!exists(file_, "particles")) fail("no /particles group");
  const Id particles(h5->Gopen2(file_.get(), "particles", H5P_DEFAULT));
  H5G_info_t info{};
  if (!particles.valid() || h5->Gget_info(particles.get(), &info) < 0) fail("cannot open /particles");
  std::vector<std::string> groups;
  for (hsize_t i = 0; i < info.nlinks; ++i) {
    char name[256];
    const ssize_t length = h5->Lget_name_by_idx(particles.get(), ".", H5_INDEX_NAME, H5_ITER_INC, i,
                                              name, sizeof name, H5P_DEFAULT);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof name) continue;
    const std::string position = std::string(name) + "/position";
    if (h5->Lexists(particles.get(), name, H5P_DEFAULT) > 0 &&
        h5->Lexists(particles.get(), position.c_str(), H5P_DEFAULT) > 0) {
      groups.emplace_back(name);
    }
  }
  if (groups.empty()) fail("no group under /particles with a position element");
  if (groups.size() > 1) {
    std::string names;
    for (const std::string& g : groups) names += (names.empty() ? "" : ", ") + g;
    fail(std::to_string(groups.size()) + " particle groups with positions (" + names +
         "); one is read");
  }
  group_ = groups[0];
  const Id group(h5->Gopen2(particles.get(), group_.c_str(), H5P_DEFAULT));
  const std::string where = "/particles/" + group_ + "/";

  position_ = open(group, where, "position", true);
  if (!position_.timed) fail(position_.name + " is not time-dependent");
  checkType(position_, H5T_FLOAT);
  if (position_.dims.size() != 3 || position_.dims[2] != 3) {
    fail(position_.name + ": values are not of shape [frames][atoms][3]");
  }
  atoms_ = position_.dims[1];

  if (!exists(group, "box")) fail("no " + where + "box group");
  const Id box(h5->Gopen2(group.get(), "box", H5P_DEFAULT));
  if (!box.valid()) fail(where + "box is not a group");
  if (h5->Aexists(box.get(), "dimension") > 0) {
    int dimension = 0;
    const Id attribute(h5->Aopen(box.get(), "dimension", H5P_DEFAULT));
    if (h5->Aread(attribute.get(), h5->nativeInt(), &dimension) < 0) fail("cannot read the box's dimension");
    if (dimension != 3) fail("a box of dimension " + std::to_string(dimension) + " (3 is read)");
  }
  readBoundary(box);
  edges_ = open(box, where + "box/", "edges", true);
  checkType(edges_, H5T_FLOAT);
  const std::size_t edgeRank = edges_.dims.size() - (edges_.timed ? 1 : 0);
  edgesMatrix_ = edgeRank == 2;
  const bool vector = edgeRank == 1 && edges_.dims.back() == 3;
  const bool matrix = edgeRank == 2 && edges_.dims.back() == 3 && edges_.dims[edges_.dims.size() - 2] == 3;
  if (!vector && !matrix) fail(edges_.name + ": not 3 edges nor a 3 x 3 matrix");
  if (!edges_.timed) readEntry(edges_, 0, h5->nativeDouble(), fixedEdges_, 0);

  image_ = open(group, where, "image", false);
  if (image_.present()) {
    checkType(image_, H5T_INTEGER);
    if (!image_.timed) fail(image_.name + " is not time-dependent");
    if (image_.dims.size() != 3 || image_.dims[1] != atoms_ || image_.dims[2] != 3) {
      fail(image_.name + ": values are not of position's shape [frames][" + std::to_string(atoms_) + "][3]");
    }
  }
  for (Element* e : {&species_, &id_}) {
    *e = open(group, where, e == &species_ ? "species" : "id", false);
    if (!e->present()) continue;
    checkType(*e, H5T_INTEGER);
    if (e->dims.size() != (e->timed ? 2u : 1u) || e->dims.back() != atoms_) {
      fail(e->name + ": values are not one per atom of position's " + std::to_string(atoms_));
    }
  }

  // The run's frames: position's entries of its steps; the other elements'
  // entries of the same step.
  const std::vector<std::int64_t>& steps = position_.steps;
  if (steps.empty()) fail(position_.name + " holds no frame");
  const std::int64_t first = s.firstStepGiven ? s.firstStep : steps.front();
  for (std::int32_t k = 0; k < s.frames; ++k) {
    FrameEntries f{first + std::int64_t{s.DeltaT} * k, 0, 0, 0, 0, 0};
    const auto at = std::lower_bound(steps.begin(), steps.end(), f.step);
    if (at == steps.end() || *at != f.step) {
      fail(k == 0 ? "no position of step " + std::to_string(f.step) + " (steps: " + describeSteps(steps) + ")"
                  : "no position of step " + std::to_string(f.step) + ", frame " + std::to_string(k) +
                        " at DeltaT " + std::to_string(s.DeltaT) + " (steps: " + describeSteps(steps) + ")");
    }
    f.position = static_cast<hsize_t>(at - steps.begin());
    if (edges_.timed) f.edges = entryOf(edges_, f.step);
    if (image_.present()) f.image = entryOf(image_, f.step);
    if (id_.present() && id_.timed) f.id = entryOf(id_, f.step);
    if (species_.present() && species_.timed) {
      const auto& held = species_.steps;
      const auto after = std::upper_bound(held.begin(), held.end(), f.step);
      if (after == held.begin()) fail(species_.name + " has no step at or before " + std::to_string(f.step));
      f.species = static_cast<hsize_t>(after - held.begin() - 1);
    }
    frames_.push_back(f);
  }
}

hsize_t H5mdFile::entryOf(const Element& e, std::int64_t step) const {
  const auto at = std::lower_bound(e.steps.begin(), e.steps.end(), step);
  if (at == e.steps.end() || *at != step) {
    fail(e.name + " has no step " + std::to_string(step) + " (steps: " + describeSteps(e.steps) + ")");
  }
  return static_cast<hsize_t>(at - e.steps.begin());
}

void H5mdFile::readEntry(const Element& e, hsize_t index, hid_t memoryType, void* out,
                         std::int64_t step) const {
  herr_t status;
  if (!e.timed) {
    status = h5->Dread(e.value.get(), memoryType, H5S_ALL, H5S_ALL, transfer_.get(), out);
  } else {
    const Id fileSpace(h5->Dget_space(e.value.get()));
    std::vector<hsize_t> start(e.dims.size(), 0), count = e.dims;
    start[0] = index;
    count[0] = 1;
    // Of the selection's own shape: HDF5 then maps each chunk at once,
    // where another shape would map it value by value.
    const Id memorySpace(h5->Screate_simple(static_cast<int>(count.size()), count.data(), nullptr));
    status = h5->Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, start.data(), nullptr,
                                 count.data(), nullptr);
    if (status >= 0) {
      status = h5->Dread(e.value.get(), memoryType, memorySpace.get(), fileSpace.get(),
                       transfer_.get(), out);
    }
  }
  if (status < 0) {
    fail("cannot read " + e.name + (e.timed ? " at step " + std::to_string(step) : std::string()) +
         " (the file is cut short or damaged)");
  }
}

void H5mdFile::load(std::int32_t k, FrameOrigin& origin, std::string& text) {
  const FrameEntries& f = frames_[static_cast<std::size_t>(k)];
  origin.fileName = path_;
  origin.logName = dumpFrameName(path_, static_cast<std::size_t>(f.position));
  origin.firstLine = 1;
  H5mdRecordHeader h;
  h.step = f.step;
  h.atoms = static_cast<std::int64_t>(atoms_);
  h.index = static_cast<std::int64_t>(f.position);
  std::copy(periodic_, periodic_ + 3, h.periodic);
  h.hasImage = image_.present();
  h.hasSpecies = species_.present();
  // Types come from frame 0 alone: species is read for it only.
  h.speciesHere = h.hasSpecies && k == 0;
  h.hasId = id_.present();
  h.groupLength = static_cast<std::uint32_t>(h5mdPaddedName(group_.size()));
  double edges[9];
  std::copy(fixedEdges_, fixedEdges_ + 9, edges);
  char* at = text.data() + sizeof h;
  std::fill(at, at + h.groupLength, '\0');
  std::memcpy(at, group_.data(), group_.size());
  at += h.groupLength;
  const auto n = static_cast<std::size_t>(atoms_);
  readEntry(position_, f.position, h5->nativeDouble(), at, f.step);
  at += 3 * n * sizeof(double);
  if (edges_.timed) readEntry(edges_, f.edges, h5->nativeDouble(), edges, f.step);
  if (image_.present()) {
    readEntry(image_, f.image, h5->nativeInt64(), at, f.step);
    at += 3 * n * sizeof(std::int64_t);
  }
  if (h.speciesHere) {
    readEntry(species_, f.species, h5->nativeInt64(), at, f.step);
    at += n * sizeof(std::int64_t);
  }
  if (id_.present()) readEntry(id_, f.id, h5->nativeInt64(), at, f.step);
  if (edgesMatrix_) {
    if (edges[1] != 0 || edges[2] != 0 || edges[3] != 0 || edges[5] != 0 || edges[6] != 0 ||
        edges[7] != 0) {
      fail("the box at step " + std::to_string(f.step) +
           " is triclinic (edges as a matrix with tilts), which is not read");
    }
    edges[1] = edges[4];
    edges[2] = edges[8];
  }
  std::copy(edges, edges + 3, h.edges);
  std::memcpy(text.data(), &h, sizeof h);
}

H5mdFrames::H5mdFrames(const SeriesDescription& s) {
  const LibraryCalls calls(s.datain);
  file_ = std::make_unique<H5mdFile>(s);
}

H5mdFrames::~H5mdFrames() {
  const LibraryCalls calls;
  file_.reset();
}

bool H5mdFrames::load(std::int32_t k, FrameOrigin& origin, std::string& text) {
  // The buffer is made ready before the lock: only the library's reads wait.
  const std::size_t bytes = file_->recordBytes(k);
  makeRoomForFrame(text, bytes);
  text.resize(bytes);
  const LibraryCalls calls;
  file_->load(k, origin, text);
  return true;
}

// What the library allocates while it reads stays in the loading thread's
// heap arena once freed: about 1 MiB a thread, measured.
constexpr std::size_t LibraryBytesPerThread = std::size_t{1} << 20;

std::size_t H5mdFrames::frameBytes() const { return file_->recordBytes(0) + LibraryBytesPerThread; }

}  // namespace msd

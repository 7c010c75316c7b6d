#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace msd {

// One frame of an H5MD file as its source hands it to the decoder, so that
// the HDF5 library (not thread-safe) is called only while loading and the
// frames decode in parallel: this header, the particle group's name, then
// positions (3 doubles an atom), and where the header says so image counts
// (3 int64 an atom), species and ids (an int64 an atom each), as the file
// orders its atoms. Types come from frame 0 alone, so species is in frame
// 0's record only.
struct H5mdRecordHeader {
  char magic[8] = {'m', 's', 'd', 'h', '5', 'm', 'd', '1'};
  std::int64_t step = 0;   // position's step
  std::int64_t atoms = 0;  // atoms in the particle group
  std::int64_t index = 0;  // the step's entry in position's steps
  double edges[3] = {0, 0, 0};
  std::uint8_t periodic[3] = {1, 1, 1};
  std::uint8_t hasImage = 0, hasSpecies = 0, hasId = 0;
  std::uint8_t speciesHere = 0;  // the species array follows (run frame 0 only)
  std::uint32_t groupLength = 0;  // bytes of the group's name, padded to 8 with zeros
};
// The fuzz corpus's seeds are written to this layout (fuzz/make_decoder_seeds.sh).
static_assert(sizeof(H5mdRecordHeader) == 72 && offsetof(H5mdRecordHeader, groupLength) == 64);


// The room the group's name takes, so that the arrays after it stay aligned.
inline std::size_t h5mdPaddedName(std::size_t length) { return (length + 7) / 8 * 8; }

// The record's size for a frame of `atoms` atoms with these elements;
// groupLength is padded.
inline std::size_t h5mdRecordBytes(std::size_t groupLength, std::size_t atoms, bool image,
                                   bool species, bool id) {
  return sizeof(H5mdRecordHeader) + groupLength +
         atoms * (3 * sizeof(double) + (image ? 3 * sizeof(std::int64_t) : 0) +
                  (species ? sizeof(std::int64_t) : 0) + (id ? sizeof(std::int64_t) : 0));
}

}  // namespace msd

#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/lammps_text/record_store.h"

namespace msd {

// Stores the leading records of a binary chunk (`count` records of `width`
// doubles at `records`, value n of a record at index at[n] of it, id type
// mol px py pz ix iy iz; index width for one the layout lacks, read as 0)
// as storeRecord stores them, while each needs no message: whole id, type
// and molecule within 2^53, an id from 1, a finite unwrapped position.
// Returns how many it stored; the record it stops at is left to the
// careful loop, which names its fault. Reads straight from the chunk, one
// loop per position form, so that no record is copied or branches on it.
std::int64_t storeWholeRecords(const char* records, std::int64_t count, std::size_t width,
                               const std::size_t at[9], const RecordTarget& target);

}  // namespace msd

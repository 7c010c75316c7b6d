#pragma once

#include <mutex>

namespace msd {

// Held for every call into the serial HDF5, from the H5MD source or through
// the netCDF library (which loads the same copy of it): one lock for both.
std::mutex& hdf5CallsMutex();

}  // namespace msd

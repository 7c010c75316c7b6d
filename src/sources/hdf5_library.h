#pragma once

#include <hdf5.h>

#include <string>

#include "sources/hdf5_calls.h"

namespace msd {

// The HDF5 functions that the H5MD source calls, loaded the first time an
// H5MD file is read. Linked, the library and what it pulls in (curl, TLS,
// Kerberos) would add about 7 MiB to every run's memory, H5MD or not.
struct Hdf5Library {
  decltype(&::H5open) open;
  decltype(&::H5Aexists) Aexists;
  decltype(&::H5Aget_space) Aget_space;
  decltype(&::H5Aget_type) Aget_type;
  decltype(&::H5Aopen) Aopen;
  decltype(&::H5Aread) Aread;
  decltype(&::H5Dget_space) Dget_space;
  decltype(&::H5Dget_type) Dget_type;
  decltype(&::H5Dopen2) Dopen2;
  decltype(&::H5Dread) Dread;
  decltype(&::H5Eset_auto2) Eset_auto2;
  decltype(&::H5Fis_hdf5) Fis_hdf5;
  decltype(&::H5Fopen) Fopen;
  decltype(&::H5Gget_info) Gget_info;
  decltype(&::H5Gopen2) Gopen2;
  decltype(&::H5Idec_ref) Idec_ref;
  decltype(&::H5Iget_type) Iget_type;
  decltype(&::H5Lexists) Lexists;
  decltype(&::H5Lget_name_by_idx) Lget_name_by_idx;
  decltype(&::H5Oopen) Oopen;
  decltype(&::H5Pcreate) Pcreate;
  decltype(&::H5Pget_mdc_config) Pget_mdc_config;
  decltype(&::H5Pset_buffer) Pset_buffer;
  decltype(&::H5Pset_cache) Pset_cache;
  decltype(&::H5Pset_mdc_config) Pset_mdc_config;
  decltype(&::H5Screate_simple) Screate_simple;
  decltype(&::H5Sget_simple_extent_dims) Sget_simple_extent_dims;
  decltype(&::H5Sget_simple_extent_ndims) Sget_simple_extent_ndims;
  decltype(&::H5Sget_simple_extent_npoints) Sget_simple_extent_npoints;
  decltype(&::H5Sselect_hyperslab) Sselect_hyperslab;
  decltype(&::H5Tcopy) Tcopy;
  decltype(&::H5Tget_class) Tget_class;
  decltype(&::H5Tget_size) Tget_size;
  decltype(&::H5Tis_variable_str) Tis_variable_str;
  decltype(&::H5Tset_size) Tset_size;
  decltype(&::H5Tset_strpad) Tset_strpad;
  decltype(&::H5free_memory) free_memory;
  decltype(&::H5set_free_list_limits) set_free_list_limits;

  // The ids the header's macros stand for (H5T_NATIVE_DOUBLE and the like):
  // read after H5open, as the macros do, since the library sets them there.
  hid_t nativeDouble() const { return global(nativeDouble_); }
  hid_t nativeInt() const { return global(nativeInt_); }
  hid_t nativeInt64() const { return global(nativeInt64_); }
  hid_t cString() const { return global(cString_); }
  hid_t fileAccess() const { return global(fileAccess_); }
  hid_t datasetTransfer() const { return global(datasetTransfer_); }

  // H5F_ACC_RDONLY's value, without the H5check and H5open it calls.
  static constexpr unsigned readOnly = 0x0000u;

  const hid_t* nativeDouble_;
  const hid_t* nativeInt_;
  const hid_t* nativeInt64_;
  const hid_t* cString_;
  const hid_t* fileAccess_;
  const hid_t* datasetTransfer_;

 private:
  hid_t global(const hid_t* id) const {
    open();
    return *id;
  }
};

// The library, loaded once. Throws MsdError (status 1) naming `file` when
// it cannot be loaded.
const Hdf5Library& hdf5Library(const std::string& file);

}  // namespace msd

#pragma once

#include <netcdf.h>
#include <netcdf_mem.h>

#include <string>

namespace msd {

// The netCDF library's functions that the NetCDF source calls, loaded the
// first time a NetCDF file is read. Linked, the library and the forty it
// pulls in (HDF5, curl, TLS, ICU) would add about 9 MB to every run's
// memory, NetCDF or not, which the memory plan does not count.
struct NetcdfLibrary {
  decltype(&::nc_open) open;
  decltype(&::nc_close) close;
  decltype(&::nc_strerror) strerror;
  decltype(&::nc_inq) inq;
  decltype(&::nc_inq_format) inq_format;
  decltype(&::nc_inq_dimid) inq_dimid;
  decltype(&::nc_inq_dimlen) inq_dimlen;
  decltype(&::nc_inq_dim) inq_dim;
  decltype(&::nc_inq_varid) inq_varid;
  decltype(&::nc_inq_var) inq_var;
  decltype(&::nc_inq_varndims) inq_varndims;
  decltype(&::nc_inq_vardimid) inq_vardimid;
  decltype(&::nc_inq_vartype) inq_vartype;
  decltype(&::nc_inq_attname) inq_attname;
  decltype(&::nc_get_var_double) get_var_double;
  decltype(&::nc_get_vara_double) get_vara_double;
  decltype(&::nc_create_mem) create_mem;
  decltype(&::nc_def_dim) def_dim;
  decltype(&::nc_def_var) def_var;
  decltype(&::nc_copy_att) copy_att;
  decltype(&::nc_enddef) enddef;
  decltype(&::nc_put_var1_double) put_var1_double;
  decltype(&::nc_close_memio) close_memio;
};

// The library, loaded once. Throws MsdError (status 1) naming `file` when
// it cannot be loaded.
const NetcdfLibrary& netcdfLibrary(const std::string& file);

}  // namespace msd

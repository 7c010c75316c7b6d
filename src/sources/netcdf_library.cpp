#include "sources/netcdf_library.h"

#include <dlfcn.h>

#include <mutex>

#include "common/errors.h"

namespace msd {

const NetcdfLibrary& netcdfLibrary(const std::string& file) {
  static NetcdfLibrary library{};
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] {
    void* handle = ::dlopen(MSD_NETCDF_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      failure = std::string("the netCDF library ") + MSD_NETCDF_LIBRARY + " cannot be loaded: " + ::dlerror();
      return;
    }
    const auto bind = [&](auto& function, const char* name) {
      void* symbol = ::dlsym(handle, name);
      if (symbol == nullptr && failure.empty()) {
        failure = std::string("the netCDF library ") + MSD_NETCDF_LIBRARY + " has no " + name;
      }
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
    };
    bind(library.open, "nc_open");
    bind(library.close, "nc_close");
    bind(library.strerror, "nc_strerror");
    bind(library.inq, "nc_inq");
    bind(library.inq_format, "nc_inq_format");
    bind(library.inq_dimid, "nc_inq_dimid");
    bind(library.inq_dimlen, "nc_inq_dimlen");
    bind(library.inq_dim, "nc_inq_dim");
    bind(library.inq_varid, "nc_inq_varid");
    bind(library.inq_var, "nc_inq_var");
    bind(library.inq_varndims, "nc_inq_varndims");
    bind(library.inq_vardimid, "nc_inq_vardimid");
    bind(library.inq_vartype, "nc_inq_vartype");
    bind(library.inq_attname, "nc_inq_attname");
    bind(library.get_var_double, "nc_get_var_double");
    bind(library.get_vara_double, "nc_get_vara_double");
    bind(library.create_mem, "nc_create_mem");
    bind(library.def_dim, "nc_def_dim");
    bind(library.def_var, "nc_def_var");
    bind(library.copy_att, "nc_copy_att");
    bind(library.enddef, "nc_enddef");
    bind(library.put_var1_double, "nc_put_var1_double");
    bind(library.close_memio, "nc_close_memio");
  });
  if (!failure.empty()) throw MsdError(ExitFailure, file + ": NetCDF: " + failure);
  return library;
}

}  // namespace msd

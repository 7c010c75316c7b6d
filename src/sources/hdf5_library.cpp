/*
 * Loads the HDF5 shared library at run time and fills a table of pointers to its functions and id
 * variables, which callers use in place of linked symbols. The work is done once per process, and
 * its outcome, the table or a failure message, is kept in statics for later calls. hdf5Library()
 * calls H5open without taking hdf5CallsMutex() itself, so callers hold that lock around it.
 */
#include "sources/hdf5_library.h"

#include <dlfcn.h>

#include "common/errors.h"

namespace msd {

const Hdf5Library& hdf5Library(const std::string& file) {
  static Hdf5Library library{};
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] {
    // The handle is left open, since the pointers in the table are valid only while the library
    // stays loaded.
    void* handle = ::dlopen(MSD_HDF5_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      failure = std::string("the HDF5 library ") + MSD_HDF5_LIBRARY + " cannot be loaded: " + ::dlerror();
      return;
    }
    // Goes on after a missing name, but failure keeps the first one. The cast takes the target's
    // own type, so one lambda serves both functions and id variables.
    const auto bind = [&](auto& target, const char* name) {
      void* symbol = ::dlsym(handle, name);
      if (symbol == nullptr && failure.empty()) {
        failure = std::string("the HDF5 library ") + MSD_HDF5_LIBRARY + " has no " + name;
      }
      target = reinterpret_cast<std::remove_reference_t<decltype(target)>>(symbol);
    };
    bind(library.open, "H5open");
    bind(library.Aexists, "H5Aexists");
    bind(library.Aget_space, "H5Aget_space");
    bind(library.Aget_type, "H5Aget_type");
    bind(library.Aopen, "H5Aopen");
    bind(library.Aread, "H5Aread");
    bind(library.Dget_space, "H5Dget_space");
    bind(library.Dget_type, "H5Dget_type");
    bind(library.Dopen2, "H5Dopen2");
    bind(library.Dread, "H5Dread");
    bind(library.Eset_auto2, "H5Eset_auto2");
    bind(library.Fis_hdf5, "H5Fis_hdf5");
    bind(library.Fopen, "H5Fopen");
    bind(library.Gget_info, "H5Gget_info");
    bind(library.Gopen2, "H5Gopen2");
    bind(library.Idec_ref, "H5Idec_ref");
    bind(library.Iget_type, "H5Iget_type");
    bind(library.Lexists, "H5Lexists");
    bind(library.Lget_name_by_idx, "H5Lget_name_by_idx");
    bind(library.Oopen, "H5Oopen");
    bind(library.Pcreate, "H5Pcreate");
    bind(library.Pget_mdc_config, "H5Pget_mdc_config");
    bind(library.Pset_buffer, "H5Pset_buffer");
    bind(library.Pset_cache, "H5Pset_cache");
    bind(library.Pset_mdc_config, "H5Pset_mdc_config");
    bind(library.Screate_simple, "H5Screate_simple");
    bind(library.Sget_simple_extent_dims, "H5Sget_simple_extent_dims");
    bind(library.Sget_simple_extent_ndims, "H5Sget_simple_extent_ndims");
    bind(library.Sget_simple_extent_npoints, "H5Sget_simple_extent_npoints");
    bind(library.Sselect_hyperslab, "H5Sselect_hyperslab");
    bind(library.Tcopy, "H5Tcopy");
    bind(library.Tget_class, "H5Tget_class");
    bind(library.Tget_size, "H5Tget_size");
    bind(library.Tis_variable_str, "H5Tis_variable_str");
    bind(library.Tset_size, "H5Tset_size");
    bind(library.Tset_strpad, "H5Tset_strpad");
    bind(library.free_memory, "H5free_memory");
    bind(library.set_free_list_limits, "H5set_free_list_limits");
    bind(library.nativeDouble_, "H5T_NATIVE_DOUBLE_g");
    bind(library.nativeInt_, "H5T_NATIVE_INT_g");
    bind(library.nativeInt64_, "H5T_NATIVE_INT64_g");
    bind(library.cString_, "H5T_C_S1_g");
    bind(library.fileAccess_, "H5P_CLS_FILE_ACCESS_ID_g");
    bind(library.datasetTransfer_, "H5P_CLS_DATASET_XFER_ID_g");
    // open is null if its lookup failed, so it is called only while failure is still empty.
    if (failure.empty() && library.open() < 0) failure = "the HDF5 library does not start";
  });
  // A failure is permanent: call_once has completed, so each later call throws the same message
  // with its own file name.
  if (!failure.empty()) throw MsdError(ExitFailure, file + ": H5MD: " + failure);
  return library;
}

// Not recursive: a thread that holds it must not lock it again.
std::mutex& hdf5CallsMutex() {
  static std::mutex m;
  return m;
}

}  // namespace msd

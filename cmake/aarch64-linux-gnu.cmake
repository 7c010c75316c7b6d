# Cross build for 64-bit Arm Linux with Debian's cross compiler; the tests
# run under qemu-user. Target libraries come from Debian's arm64 packages
# (multiarch: /usr/lib/aarch64-linux-gnu), or, where those cannot be
# installed beside the native ones, from their copies unpacked in the build
# folder (cmake/debian-packages.txt says which).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(MSD_TARGET_DEBIAN_ARCH arm64)

# This file is read before project(), so the compiler and emulator are
# installed from here.
include(${CMAKE_CURRENT_LIST_DIR}/DebianPackages.cmake)
msd_require_packages(cross)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The loader, C library and C++ runtime all from the cross packages: once an
# arm64 package has brought libc6:arm64 into /lib/aarch64-linux-gnu, a
# loader of one build with the C library of another hangs threaded programs.
# Libraries of arm64 packages are then found at their multiarch paths.
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)

# Programs are the build machine's; libraries and packages the target's,
# found under the multiarch folders by CMAKE_LIBRARY_ARCHITECTURE.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

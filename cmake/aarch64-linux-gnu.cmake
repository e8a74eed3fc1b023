# Cross build for 64-bit ARM with Debian's own cross compilers and the arm64
# -dev packages installed side by side with the build machine's (multiarch):
#   scripts/setup-cross-deps arm64
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# (`make build ARCH=arm64` does both.) Libraries and headers are found where
# multiarch puts them (/usr/lib/aarch64-linux-gnu, /usr/include/aarch64-linux-gnu),
# so no separate root is needed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(SVG_CROSS_TRIPLET aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${SVG_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${SVG_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${SVG_CROSS_TRIPLET})
# The cross pkg-config reads only the arm64 .pc files.
set(PKG_CONFIG_EXECUTABLE ${SVG_CROSS_TRIPLET}-pkg-config CACHE FILEPATH "pkg-config for the target")

# Test programs are listed (gtest_discover_tests) by running them: through
# qemu's user-mode emulator, with the arm64 dynamic loader and libraries that
# multiarch installed. The worker itself cannot run there (qemu refuses the
# clone that starts it); its tests run on a real arm64 kernel.
find_program(SVG_CROSS_EMULATOR qemu-aarch64-static qemu-aarch64)
if(SVG_CROSS_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SVG_CROSS_EMULATOR})
endif()

# Cross build for 64-bit ARM with Debian's cross compiler and the arm64 builds of the
# libraries (multiarch: tools/ensure_deps.sh arm installs both). Programs built here
# run under qemu-user, tests included (`make arm-test`).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Libraries and their CMake packages from /usr/lib/aarch64-linux-gnu, never the host's.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The arm64 C library and loader come with the arm64 libraries (multiarch), in the
# places the programs look for them. (qemu-aarch64 -L <prefix> would serve too, but a
# process it runs hangs when a forked child calls execve, and the tests start the tool
# that way.)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)

# The toolchain for the board: 32-bit big-endian MIPS, linked statically.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CMAKE_C_COMPILER mips-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mips-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mips)

# A static program needs no position-independent code, which on MIPS is large.
set(CMAKE_CXX_FLAGS_INIT "-fno-pie -mplt -Wno-psabi")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -no-pie")

# SIGRTMIN as the board's own C library numbers it, and so its tools: that library reserves three real-time signals,
# the one linked in here only two.
set(ORVA_BOARD_SIGRTMIN 35)

# BOARD_LIBRARIES is the folder that scripts/lib/board-libraries makes. Nothing is taken from this machine's own.
set(CMAKE_FIND_ROOT_PATH ${BOARD_LIBRARIES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(BOARD_LIBRARIES)
    set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${BOARD_LIBRARIES}/include)
endif()

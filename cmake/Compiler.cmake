set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

add_compile_options(-fno-exceptions -fno-rtti)
add_compile_options(-Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion -Wformat -Werror)
# Members have initial values, so an initialiser may leave them out.
add_compile_options(-Wno-missing-field-initializers)
# GCC 12 reports overlaps that are not there inside std::string (its bug 105329).
add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)

# Files past 2 GiB and dates past 2038 work on the 32-bit board too.
add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64)

# What nothing calls is dropped at link time.
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections)

if(ORVA_SANITIZE OR ORVA_FUZZ)
    set(sanitizers -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all)
    add_compile_options(${sanitizers})
    add_link_options(${sanitizers})
    add_compile_definitions(_GLIBCXX_ASSERTIONS)
endif()

if(ORVA_SANITIZE)
    find_program(MOLD mold)
    if(MOLD)
        add_link_options(-fuse-ld=mold)
    endif()
endif()

if(ORVA_FUZZ)
    # The coverage that guides the fuzzer is compiled into everything; only the targets link its runtime.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

find_program(CMAKE_CXX_COMPILER_LAUNCHER ccache)
if(NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_CXX_COMPILER_LAUNCHER "")
endif()

# cmake -D SOURCES=<src> -D LAYERS=<file> -P CheckLayers.cmake
# Fails when a file includes from a folder that its own may not use. The linker sees only calls; this also sees
# types, templates and constants. LAYERS sets may_use_<folder> for each folder.
cmake_minimum_required(VERSION 3.25)
include(${LAYERS})

file(GLOB_RECURSE files RELATIVE ${SOURCES} ${SOURCES}/*.cpp ${SOURCES}/*.h)
foreach(file IN LISTS files)
    cmake_path(GET file PARENT_PATH folder)
    if(NOT DEFINED may_use_${folder})
        message(SEND_ERROR "${file}: its folder is not listed in src/CMakeLists.txt")
        continue()
    endif()

    file(STRINGS ${SOURCES}/${file} includes REGEX "^ *# *include *\"")
    list(TRANSFORM includes REPLACE "^[^\"]*\"([^\"]*)\".*" "\\1")
    foreach(header IN LISTS includes)
        cmake_path(GET header PARENT_PATH used)
        if(NOT used IN_LIST may_use_${folder})
            message(SEND_ERROR "${file} includes \"${header}\", but may use only: ${may_use_${folder}}")
        endif()
    endforeach()
endforeach()

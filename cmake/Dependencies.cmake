# orva_dependency(<name> <library>...) makes the target dep::<name> from installed libraries, in link order.
function(orva_dependency name)
    add_library(dep::${name} INTERFACE IMPORTED)
    foreach(library IN LISTS ARGN)
        find_library(LIBRARY_${library} ${library} REQUIRED)
        target_link_libraries(dep::${name} INTERFACE ${LIBRARY_${library}})
    endforeach()
endfunction()

# A static library does not bring along what it needs, so each line names that too.
orva_dependency(bsd bsd md)
orva_dependency(uuid uuid)
orva_dependency(jansson jansson)
orva_dependency(tomcrypt tomcrypt tommath)
orva_dependency(mbedtls mbedtls mbedx509 mbedcrypto)
orva_dependency(curl curl mbedtls mbedx509 mbedcrypto)

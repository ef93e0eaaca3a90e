# Warnings (as errors) for the project's own targets: link `korvo_warnings` privately.
add_library(korvo_warnings INTERFACE)
target_compile_options(korvo_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
    -Woverloaded-virtual -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough
    -Werror)
# GCC 12's optimiser reports well-known false positives inside libstdc++
# (std::string copies, optional) at -O2 and above: keep them visible, not fatal.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(korvo_warnings INTERFACE
        -Wno-restrict -Wno-error=maybe-uninitialized -Wno-error=null-dereference
        -Wno-error=stringop-overflow -Wno-error=stringop-overread -Wno-error=array-bounds)
endif()

if(KORVO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# Helper for the project's shared libraries: hidden by default, exported names
# carry KORVO_EXPORT / WIRELET_EXPORT.
function(korvo_shared_library name)
    add_library(${name} SHARED ${ARGN})
    target_link_libraries(${name} PRIVATE korvo_warnings)
    set_target_properties(${name} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
endfunction()

# Warnings (as errors) for the project's own targets: link `korvo_warnings` privately.
add_library(korvo_warnings INTERFACE)
target_compile_options(korvo_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
    -Woverloaded-virtual -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough
    -Werror)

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

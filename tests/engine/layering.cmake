# The engine's layering, checked on its sources (cmake -DKORVO_ENGINE_DIR=<engine> -P this):
#  - protocol/ includes no header of target/ and shows nothing to the user itself (no host
#    header): questions go up through the asker the target layer installs;
#  - target/ includes no header of asm/: the trace listing disassembles with the shared core;
#  - outside the *exports.cpp files no engine code calls an exported function of the engine
#    (IN1_, IN2_, LOAD_, ASM_, EXP_, SRV_): the modules use each other's C++ interfaces.
if(NOT IS_DIRECTORY "${KORVO_ENGINE_DIR}")
    message(FATAL_ERROR "KORVO_ENGINE_DIR is not a directory: ${KORVO_ENGINE_DIR}")
endif()

set(faults "")

function(forbid_includes folder pattern why)
    file(GLOB_RECURSE files "${KORVO_ENGINE_DIR}/${folder}/*.h" "${KORVO_ENGINE_DIR}/${folder}/*.cpp")
    foreach(f IN LISTS files)
        file(STRINGS "${f}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]${pattern}")
        foreach(hit IN LISTS hits)
            list(APPEND faults "${f}: ${hit} (${why})")
        endforeach()
    endforeach()
    set(faults "${faults}" PARENT_SCOPE)
endfunction()

forbid_includes(protocol "target/" "protocol/ is below target/")
forbid_includes(protocol "korvo/platform/host.h" "protocol/ asks through its asker")
forbid_includes(target "asm/" "target/ is below asm/")

file(GLOB_RECURSE sources "${KORVO_ENGINE_DIR}/*.cpp" "${KORVO_ENGINE_DIR}/*.h")
list(FILTER sources EXCLUDE REGEX "exports\\.cpp$")
foreach(f IN LISTS sources)
    file(READ "${f}" text)
    # Comments and export definitions are no calls.
    string(REGEX REPLACE "//[^\n]*" "" text "${text}")
    string(REGEX REPLACE "KORVO_API[^(]*\\(" "(" text "${text}")
    string(REGEX MATCHALL "[^A-Za-z0-9_](IN1|IN2|LOAD|ASM|EXP|SRV)_[A-Za-z0-9_]*[ \t]*\\(" calls
           "${text}")
    foreach(call IN LISTS calls)
        string(REGEX REPLACE "^.|[ \t]*\\($" "" name "${call}")
        list(APPEND faults "${f}: calls the export ${name} (use the module's C++ interface)")
    endforeach()
endforeach()

if(faults)
    list(JOIN faults "\n" report)
    message(FATAL_ERROR "Layering faults:\n${report}")
endif()

# Warnings are set per target so that third-party headers stay out of them.
function(tovek_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  # Identical float results on every machine: no fused multiply-add contraction.
  target_compile_options(${target} PRIVATE -ffp-contract=off)
  if(TOVEK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(TOVEK_SANITIZE OR TOVEK_FUZZ)
    # Undefined behaviour stops the program like a memory fault does, so a test that hits it fails
    # instead of passing with a line of output nobody reads.
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined
                                             -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    # GCC's flow analysis sees through the instrumentation badly and reports maybe-uninitialized
    # values inside the standard library (std::regex's std::function members) that the plain
    # build, which keeps the warning as an error, does not.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
  endif()
  if(TOVEK_FUZZ)
    # Coverage feedback for the fuzzer in every layer (the fuzz targets add -fsanitize=fuzzer), and
    # undefined behaviour stops the run so the fuzzer keeps the input that caused it. The check of
    # calls through mistyped function pointers is left out: clang 14 cannot assemble its prologue next
    # to the coverage counters of coroutines.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link -fno-sanitize-recover=all
                                             -fno-sanitize=function)
  endif()
endfunction()

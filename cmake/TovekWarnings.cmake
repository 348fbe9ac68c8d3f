# Warnings are set per target so that third-party headers stay out of them.
function(tovek_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  # Identical float results on every machine: no fused multiply-add contraction.
  target_compile_options(${target} PRIVATE -ffp-contract=off)
  if(TOVEK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(TOVEK_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

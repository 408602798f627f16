# Common warning set for every target of the project.
function(quillfer_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
    -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough)
  if(QUILLFER_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

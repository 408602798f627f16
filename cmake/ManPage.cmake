# cmake -DHELP2MAN=... -DPROGRAM=... -DNAME=... -DINCLUDE=... -DOUTPUT=... -P ManPage.cmake
# One manual page from the program's --help and --version (help2man), with
# the sections of INCLUDE; for a program with commands ("Commands:" in its
# help) each command's own --help becomes a subsection of COMMANDS. The
# page is compressed beside it, as Debian keeps them.
file(STRINGS ${INCLUDE} summary LIMIT_COUNT 1 REGEX "^#summary ")
string(REGEX REPLACE "^#summary " "" summary "${summary}")
set(ENV{QT_QPA_PLATFORM} offscreen)
set(include ${INCLUDE})

execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NAME} --help failed")
endif()
string(FIND "${help}" "\nCommands:\n" at)
if(at GREATER -1)
  string(SUBSTRING "${help}" ${at} -1 list)
  string(REGEX MATCHALL "\n  [a-z]+ " commands "${list}")
  file(READ ${INCLUDE} text)
  string(APPEND text "\n[COMMANDS]\n")
  foreach(command IN LISTS commands)
    string(STRIP "${command}" command)
    execute_process(COMMAND ${PROGRAM} ${command} --help OUTPUT_VARIABLE usage)
    # Preformatted, with the characters roff would take as its own escaped.
    string(REPLACE "\\" "\\e" usage "${usage}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" usage "${usage}")
    string(APPEND text ".SS ${command}\n.nf\n${usage}.fi\n")
  endforeach()
  set(include ${OUTPUT}.h2m)
  file(WRITE ${include} "${text}")
endif()

execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 --name=${summary} --include=${include} --output=${OUTPUT} ${PROGRAM}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${NAME}")
endif()
execute_process(COMMAND gzip -9 -n -f -k ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip failed for ${OUTPUT}")
endif()

# quillfer_layer(<name> SOURCES <core .cpp...> [UI_SOURCES <Qt .cpp...>]
#                [LINKS <lower layers and libraries...>])
#
# One library per folder: its plain C++ sources, linked to the layers below
# it (docs/ARCHITECTURE.md gives the order). The folder's window, view and
# dialog sources go to quillfer_ui instead, which exists only with the GUI.
function(quillfer_layer name)
  cmake_parse_arguments(LAYER "" "" "SOURCES;UI_SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${LAYER_SOURCES})
  target_link_libraries(${name} PUBLIC ${LAYER_LINKS})
  quillfer_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY QUILLFER_CORE_LIBRARIES ${name})
  if(TARGET quillfer_ui AND LAYER_UI_SOURCES)
    target_sources(quillfer_ui PRIVATE ${LAYER_UI_SOURCES})
  endif()
endfunction()

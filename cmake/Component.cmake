# A component is one subsystem folder (or a group of folders) of src/ built into its own static
# library. The components are layered; the shared object and the example host link all of them
# through the `quarnel_internal` target.
#
#   qel_add_component(NAME <name> DIRS <dir>... [FLAT] [DEPS <target>...])
#
# Sources are the *.cpp/*.c files found under the given folders (with FLAT, only those directly
# in them, not in their sub-folders). A folder may hold a
# `component.cmake`, included after the target exists, to add generated sources or extra
# dependencies to `${QEL_COMPONENT}`.
function(qel_add_component)
  cmake_parse_arguments(C "FLAT" "NAME" "DIRS;DEPS" ${ARGN})
  set(sources)
  set(glob GLOB_RECURSE)
  if(C_FLAT)
    set(glob GLOB)
  endif()
  foreach(dir IN LISTS C_DIRS)
    file(${glob} found CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${C_NAME}_empty.cpp)
    file(WRITE ${stub} "// ${C_NAME} has no sources yet\n")
    set(sources ${stub})
  endif()
  add_library(${C_NAME} STATIC ${sources})
  target_include_directories(${C_NAME} PUBLIC
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${C_NAME} PUBLIC ${C_DEPS})
  set(QEL_COMPONENT ${C_NAME})
  foreach(dir IN LISTS C_DIRS)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/component.cmake)
      include(${CMAKE_CURRENT_SOURCE_DIR}/${dir}/component.cmake)
    endif()
  endforeach()
endfunction()

# The vision library is opened when first used (vistrel_library.cpp), never linked: it is built
# before anything of this component, and the programs that take the component in whole (tests,
# benches) find it in the build tree by their run path, as the shared object finds it beside
# itself.
add_dependencies(${QEL_COMPONENT} Vistrel)
target_link_options(${QEL_COMPONENT} INTERFACE
  "$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-Wl$<COMMA>-rpath$<COMMA>$<TARGET_FILE_DIR:Vistrel>>")

# corvalin_engine_ini(<target> [INSTALL_DESTINATION <dir>])
# Puts an empty "Corvalin.ini" beside a program that links the engine, after every build
# and, when INSTALL_DESTINATION is given, at install time. The engine's start-up reads the
# data-folder override from that file in the program's folder. An existing file is never
# emptied: it may hold the site's DataPath.
function(corvalin_engine_ini target)
  cmake_parse_arguments(INI "" "INSTALL_DESTINATION" "" ${ARGN})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E touch $<TARGET_FILE_DIR:${target}>/Corvalin.ini
    VERBATIM)
  if(INI_INSTALL_DESTINATION)
    install(CODE "
      set(ini \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${INI_INSTALL_DESTINATION}/Corvalin.ini\")
      if(NOT EXISTS \"\${ini}\")
        file(TOUCH \"\${ini}\")
      endif()")
  endif()
endfunction()

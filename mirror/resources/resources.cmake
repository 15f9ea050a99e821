# The built-in template databases (resources 103 and 104): SQLite files made at build time by
# the schema builder from the US and Canadian response templates, then embedded in `mirror`
# by template_databases.cpp.
#
# The generator cannot link `mirror`, which embeds its output. It links a private archive of
# mirror's own sources instead, less this folder's files and database creation (the code
# that uses the embedded bytes); from an archive the linker takes only what the generator
# needs (the schema builder and the table catalogue).
get_target_property(_mirror_sources mirror SOURCES)
set(_generator_sources "")
foreach(_source IN LISTS _mirror_sources)
  if(NOT _source MATCHES "/resources/" AND NOT _source MATCHES "/database_creation[^/]*$")
    list(APPEND _generator_sources ${_source})
  endif()
endforeach()
get_target_property(_mirror_libraries mirror LINK_LIBRARIES)

add_library(mirror_template_schema STATIC EXCLUDE_FROM_ALL ${_generator_sources})
target_include_directories(mirror_template_schema PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(mirror_template_schema PUBLIC ${_mirror_libraries})

add_executable(template_database_generator EXCLUDE_FROM_ALL
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/generator/template_database_generator.cpp)
target_link_libraries(template_database_generator PRIVATE mirror_template_schema SQLite::SQLite3)

set(_template_db_dir ${CMAKE_CURRENT_BINARY_DIR}/template_databases)
file(MAKE_DIRECTORY ${_template_db_dir})
set(_template_dbs "")
foreach(_edition us ca)
  set(_output ${_template_db_dir}/template_${_edition}.db)
  add_custom_command(
    OUTPUT ${_output}
    # Leak reports of a sanitized build are for the test suites; here they would only fail
    # the build of a program that ends right away.
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:template_database_generator> ${_edition} ${_output}
    DEPENDS template_database_generator
    COMMENT "Generating the ${_edition} template database"
    VERBATIM)
  list(APPEND _template_dbs ${_output})
endforeach()

set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/resources/template_databases.cpp
  PROPERTIES
    OBJECT_DEPENDS "${_template_dbs}"
    COMPILE_DEFINITIONS "TEMPLATE_DATABASE_DIR=\"${_template_db_dir}\"")
# The target that owns the generating commands. Only template_databases.cpp waits for them
# (through OBJECT_DEPENDS), so the rest of the library compiles meanwhile.
add_custom_target(mirror_template_databases DEPENDS ${_template_dbs})

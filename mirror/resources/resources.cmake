# The built-in template databases (resources 103 and 104): SQLite files made at build time by
# the schema builder from the US and Canadian response templates, then embedded in `mirror`
# by template_databases.cpp.
#
# The generator cannot link `mirror`, which embeds its output: it links the engine and
# schema objects that `mirror` is made of, as an archive so that only what it needs is
# linked (not the embedding nor the creation code).
add_library(mirror_template_schema STATIC EXCLUDE_FROM_ALL $<TARGET_OBJECTS:mirror_core>)
target_include_directories(mirror_template_schema PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(mirror_template_schema PUBLIC ${mirror_libraries})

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

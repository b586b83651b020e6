# The web build (Emscripten; scripts/web.sh configures it): the game as a static site in
# <build>/site (index.html, tiltmaze.js, tiltmaze.wasm, tiltmaze.data), and with
# TILTMAZE_WEB_NODE the engine and level-map tests and the game itself built for Node, so that
# they can be run against the native build's results.
option(TILTMAZE_WEB_SIMD "Web: the JSON list scanner on wasm SIMD (else its portable path only)" ON)
option(TILTMAZE_WEB_NODE "Web: also build the engine and level-map tests and the game for Node" OFF)

set(TILTMAZE_WEB_PAGE ${PROJECT_SOURCE_DIR}/platform/web/page)
set(TILTMAZE_WEB_SITE ${PROJECT_BINARY_DIR}/site)

# The scanner's SSE2 blocks compile to SIMD128 through Emscripten's SSE2 headers.
if(TILTMAZE_WEB_SIMD)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/platform/json/Decode.cpp DIRECTORY ${PROJECT_SOURCE_DIR}/platform
    PROPERTIES COMPILE_OPTIONS "-msimd128;-msse2")
endif()

# The fonts the game draws with, cut down to the characters it draws.
set(TILTMAZE_WEB_FONTS ${PROJECT_BINARY_DIR}/web-fonts)
file(GLOB TILTMAZE_APP_TEXT_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/app/*.cpp ${PROJECT_SOURCE_DIR}/app/*.hpp)
add_custom_command(
  OUTPUT ${TILTMAZE_WEB_FONTS}/fonts.txt
  COMMAND python3 ${PROJECT_SOURCE_DIR}/tools/make_web_fonts.py --out ${TILTMAZE_WEB_FONTS} ${TILTMAZE_APP_TEXT_SOURCES}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/make_web_fonts.py ${TILTMAZE_APP_TEXT_SOURCES}
  COMMENT "Cutting the game's fonts down to the characters it draws")
add_custom_target(tiltmaze_web_fonts DEPENDS ${TILTMAZE_WEB_FONTS}/fonts.txt)

set(TILTMAZE_WEB_DATA
  "--preload-file=${PROJECT_SOURCE_DIR}/assets@/assets"
  "--exclude-file=${PROJECT_SOURCE_DIR}/assets/examples"
  "--exclude-file=${PROJECT_SOURCE_DIR}/assets/maps"
  "--preload-file=${TILTMAZE_WEB_FONTS}/DejaVuSans.ttf@/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
  "--preload-file=${TILTMAZE_WEB_FONTS}/DejaVuSans-Bold.ttf@/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
  "--preload-file=${TILTMAZE_WEB_FONTS}/ComicNeue-Bold.otf@/usr/share/fonts/opentype/comic-neue/ComicNeue-Bold.otf")

set(TILTMAZE_WEB_COMMON_LINK -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864 -sTOTAL_STACK=1048576)

if(TARGET tiltmaze)
  add_dependencies(tiltmaze tiltmaze_web_fonts)
  set_target_properties(tiltmaze PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${TILTMAZE_WEB_SITE})
  target_link_options(tiltmaze PRIVATE ${TILTMAZE_WEB_COMMON_LINK} -sENVIRONMENT=web -sFORCE_FILESYSTEM=1 -lidbfs.js
    "SHELL:--pre-js ${TILTMAZE_WEB_PAGE}/pre.js" -sEXPORTED_RUNTIME_METHODS=FS,UTF8ToString ${TILTMAZE_WEB_DATA}
    # SDL's Web Audio code calls these from its own JavaScript, which the linker does not see
    # (a file, as a '$' on the command line does not reach emcc through the build tools).
    "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${TILTMAZE_WEB_PAGE}/sdl-audio-funcs.json")
  set_property(TARGET tiltmaze APPEND PROPERTY LINK_DEPENDS ${TILTMAZE_WEB_PAGE}/pre.js
    ${TILTMAZE_WEB_FONTS}/fonts.txt)
  # The page refuses, with a message, a browser that cannot run the SIMD build.
  if(TILTMAZE_WEB_SIMD)
    set(TILTMAZE_WEB_NEEDS_SIMD ON)
  else()
    set(TILTMAZE_WEB_NEEDS_SIMD OFF)
  endif()
  configure_file(${TILTMAZE_WEB_PAGE}/index.html ${TILTMAZE_WEB_SITE}/index.html @ONLY)
endif()

# The same game for a browser without SIMD: the portable list scanner, compiled once more,
# goes before the libraries on the link line, so the archive's SIMD copy is never taken. The
# page loads it when WebAssembly SIMD does not validate.
if(TARGET tiltmaze AND TILTMAZE_WEB_SIMD)
  add_library(tiltmaze_web_portable_json OBJECT ${PROJECT_SOURCE_DIR}/platform/json/Decode.cpp)
  target_link_libraries(tiltmaze_web_portable_json PRIVATE quarrow_platform simdjson::simdjson)
  add_executable(tiltmaze_portable ${PROJECT_SOURCE_DIR}/app/main.cpp $<TARGET_OBJECTS:tiltmaze_web_portable_json>)
  target_link_libraries(tiltmaze_portable PRIVATE tiltmaze_app CLI11::CLI11)
  target_compile_definitions(tiltmaze_portable PRIVATE TILTMAZE_VERSION="${PROJECT_VERSION}")
  add_dependencies(tiltmaze_portable tiltmaze_web_fonts)
  set_target_properties(tiltmaze_portable PROPERTIES SUFFIX ".js" OUTPUT_NAME tiltmaze-portable
    RUNTIME_OUTPUT_DIRECTORY ${TILTMAZE_WEB_SITE})
  get_target_property(TILTMAZE_WEB_PAGE_LINK tiltmaze LINK_OPTIONS)
  target_link_options(tiltmaze_portable PRIVATE ${TILTMAZE_WEB_PAGE_LINK})
  set_property(TARGET tiltmaze_portable APPEND PROPERTY LINK_DEPENDS ${TILTMAZE_WEB_PAGE}/pre.js
    ${TILTMAZE_WEB_FONTS}/fonts.txt)
endif()

if(TILTMAZE_WEB_NODE)
  # Node reads and writes the real file system, so the tests find the tree's data folders.
  set(TILTMAZE_NODE_LINK ${TILTMAZE_WEB_COMMON_LINK} -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

  add_executable(tiltmaze_node ${PROJECT_SOURCE_DIR}/app/main.cpp)
  target_link_libraries(tiltmaze_node PRIVATE tiltmaze_app CLI11::CLI11)
  target_compile_definitions(tiltmaze_node PRIVATE
    TILTMAZE_ASSETS_DIR="${PROJECT_SOURCE_DIR}/assets" TILTMAZE_VERSION="${PROJECT_VERSION}")
  target_link_options(tiltmaze_node PRIVATE ${TILTMAZE_NODE_LINK})
  set_target_properties(tiltmaze_node PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/node)

  file(GLOB_RECURSE TILTMAZE_QUARROW_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/Quarrow/*.cpp)
  add_executable(quarrow_tests_node ${TILTMAZE_QUARROW_TESTS})
  target_include_directories(quarrow_tests_node PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(quarrow_tests_node PRIVATE quarrow_internal quarrow_platform_testing zstd::libzstd_static gtest_main gmock)
  target_compile_definitions(quarrow_tests_node PRIVATE TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")

  add_executable(level_maps_tests_node ${PROJECT_SOURCE_DIR}/tests/levels/level_maps_test.cpp)
  target_link_libraries(level_maps_tests_node PRIVATE quarrow_internal quarrow_platform_testing gtest_main gmock)
  target_compile_definitions(level_maps_tests_node PRIVATE ASSETS_DIR="${PROJECT_SOURCE_DIR}/assets")

  foreach(t quarrow_tests_node level_maps_tests_node)
    target_link_options(${t} PRIVATE ${TILTMAZE_NODE_LINK})
    set_target_properties(${t} PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/node)
  endforeach()
endif()

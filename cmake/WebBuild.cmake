# What every target of the web build (Emscripten) gets, set before the targets are made;
# cmake/Web.cmake adds the page and the Node programs once they exist.
#
# The engine reports errors by throwing and the game catches them where a scene is built,
# so exceptions are caught in wasm as they are natively (Emscripten's default is not to).
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

# The libraries scripts/web.sh builds are static only; the names the project links that only
# a desktop's shared libraries provide point at the static ones.
if(NOT TARGET zstd::libzstd_shared AND TARGET zstd::libzstd_static)
  add_library(zstd::libzstd_shared INTERFACE IMPORTED)
  target_link_libraries(zstd::libzstd_shared INTERFACE zstd::libzstd_static)
endif()

# The host in the browser build: the page's canvas in place of the SDL2
# window, and no PNG files (the page saves pictures with the browser's own
# encoder). Included by host/CMakeLists.txt when building with Emscripten.
qvx_sources(host_sources .)
list(FILTER host_sources EXCLUDE REGEX "/(live_window|sdl_library|sdl_keys|x11_window|png|png_read|screen_png|output_file|interrupt)\\.cpp$")
add_library(qvx_host STATIC ${host_sources})
target_include_directories(qvx_host PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
target_link_libraries(qvx_host PUBLIC qvx_platform)

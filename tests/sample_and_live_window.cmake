# The platform's sample program and its golden screenshot, the live window
# under a private X server, and what the host's tests link; included by
# tests/CMakeLists.txt.
find_package(SDL2 REQUIRED)
find_package(PNG REQUIRED)

# Golden pictures (tests/support/golden.h) are read and written through the
# host's PNG functions, so every test program that may use them links qvx_host.
foreach(target platform_tests scene_tests)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE qvx_host)
  endif()
endforeach()

# The host's tests reach SDL (events for the live window) and libpng.
if(TARGET host_tests)
  target_link_libraries(host_tests PRIVATE SDL2::SDL2 PNG::PNG)
endif()

# The platform's sample program, and its test: the screenshot it writes
# headless must match tests/golden/sample_screen.png.
set(sample_dir ${CMAKE_CURRENT_SOURCE_DIR}/sample)
add_library(qvx_sample_program STATIC ${sample_dir}/sample_program.cpp)
target_include_directories(qvx_sample_program PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qvx_sample_program PUBLIC qvx_host qvx_platform)

add_executable(QvxSample ${sample_dir}/sample_main.cpp)
target_link_libraries(QvxSample PRIVATE qvx_sample_program)

file(GLOB sample_tests_sources CONFIGURE_DEPENDS ${sample_dir}/*_test.cpp)
add_executable(sample_tests ${sample_tests_sources} ${CMAKE_CURRENT_SOURCE_DIR}/support/test_environment.cpp)
target_include_directories(sample_tests PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(sample_tests PRIVATE qvx_sample_program GTest::gtest GTest::gtest_main)
target_compile_definitions(sample_tests PRIVATE
  QVX_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden"
  QVX_BINARY_DIR="${PROJECT_BINARY_DIR}"
  QVX_SAMPLE_PROGRAM="$<TARGET_FILE:QvxSample>")
add_dependencies(sample_tests QvxSample)
gtest_discover_tests(sample_tests DISCOVERY_MODE PRE_TEST
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=dummy")

# The live window under a private X server (skipped where Xvfb or xdotool is
# missing): the sample program always, Qvx1 once it exists. The scripts wait
# for states with deadlines that only a program gone wrong reaches; the
# time limits here are above those.
set(live_script ${CMAKE_CURRENT_SOURCE_DIR}/host/live_xvfb_test.sh)
if(EXISTS ${live_script})
  foreach(mode sample sample-scaled)
    add_test(NAME live_${mode}_xvfb COMMAND ${live_script} ${mode} $<TARGET_FILE:QvxSample>)
    set_tests_properties(live_${mode}_xvfb PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600
      ENVIRONMENT "SDL_VIDEODRIVER=x11;SDL_AUDIODRIVER=dummy" RESOURCE_LOCK xvfb)
  endforeach()
  if(TARGET Qvx1)
    add_test(NAME live_qvx1_xvfb COMMAND ${live_script} qvx1 $<TARGET_FILE:Qvx1>)
    set_tests_properties(live_qvx1_xvfb PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1200
      ENVIRONMENT "SDL_VIDEODRIVER=x11;SDL_AUDIODRIVER=dummy" RESOURCE_LOCK xvfb)
    add_test(NAME live_qvx1_two_xvfb COMMAND ${live_script} qvx1-two $<TARGET_FILE:Qvx1>)
    set_tests_properties(live_qvx1_two_xvfb PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300
      ENVIRONMENT "SDL_VIDEODRIVER=x11;SDL_AUDIODRIVER=dummy" RESOURCE_LOCK xvfb)
  endif()
  if(TARGET qvx-render)
    add_test(NAME live_render_viewer_xvfb COMMAND ${live_script} render-viewer $<TARGET_FILE:qvx-render>)
    set_tests_properties(live_render_viewer_xvfb PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300
      ENVIRONMENT "SDL_VIDEODRIVER=x11;SDL_AUDIODRIVER=dummy" RESOURCE_LOCK xvfb)
  endif()
endif()

# Fullscreen on an X display without a window manager (Alt+Enter and
# --fullscreen), under a private X server of its own.
set(fullscreen_script ${CMAKE_CURRENT_SOURCE_DIR}/host/live_fullscreen_xvfb_test.sh)
if(EXISTS ${fullscreen_script})
  foreach(mode toggle start)
    add_test(NAME live_fullscreen_${mode}_xvfb COMMAND ${fullscreen_script} ${mode} $<TARGET_FILE:QvxSample>)
    set_tests_properties(live_fullscreen_${mode}_xvfb PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120
      ENVIRONMENT "SDL_VIDEODRIVER=x11;SDL_AUDIODRIVER=dummy" RESOURCE_LOCK xvfb)
  endforeach()
endif()

# The live window's first exposure on an X display (host_tests' LiveWindowOnX11),
# under a private X server of its own.
set(live_window_script ${CMAKE_CURRENT_SOURCE_DIR}/host/live_window_xvfb_test.sh)
if(EXISTS ${live_window_script} AND TARGET host_tests)
  add_test(NAME live_window_exposure_xvfb COMMAND ${live_window_script} $<TARGET_FILE:host_tests>)
  set_tests_properties(live_window_exposure_xvfb PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()

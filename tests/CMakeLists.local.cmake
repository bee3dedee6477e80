# Programs and scripts the host's tests run; included by tests/CMakeLists.txt.

# Golden pictures (tests/support/golden.h) are read and written through the
# host's PNG functions, so every test program that may use them links qvx_host.
foreach(target platform_tests scene_tests)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE qvx_host)
  endif()
endforeach()

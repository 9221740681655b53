# Debian's hardening flags for every target: fortified libc calls, stack
# protector, position-independent executables and a read-only GOT bound at start.
# Off for sanitizer and fuzzing builds, which bring their own instrumentation;
# _FORTIFY_SOURCE needs an optimising build.
option(ZELKORA_HARDENING "Build with Debian's hardening flags" ON)
if(ZELKORA_HARDENING AND NOT ZELKORA_SANITIZE AND NOT ZELKORA_BUILD_FUZZ AND NOT WIN32
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE$<SEMICOLON>-D_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro,-z,now)
endif()

add_library(zk_warnings INTERFACE)
target_compile_options(zk_warnings INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic>
  $<$<CXX_COMPILER_ID:MSVC>:/W4>)
if(ZELKORA_WERROR)
  target_compile_options(zk_warnings INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang>:-Werror> $<$<CXX_COMPILER_ID:MSVC>:/WX>)
endif()
# GCC 12 raises -Wrestrict false alarms on libstdc++'s inlined std::string code at
# -O3 (GCC bug 105329); MinGW's Release build meets two. They stay warnings there.
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(zk_warnings INTERFACE -Wno-error=restrict)
endif()

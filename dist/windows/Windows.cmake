# zk_windows_resources(target rc_template manifest_name): the target's version
# resource from rc_template, with the shared application manifest embedded
# (UTF-8 process code page, long paths). No-op outside Windows.
function(zk_windows_resources target template name)
  if(NOT WIN32)
    return()
  endif()
  set(ZK_MANIFEST_NAME ${name})
  set(ZK_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  set(ZK_ICON ${PROJECT_SOURCE_DIR}/src/app/resources/zelkora.ico)
  configure_file(${PROJECT_SOURCE_DIR}/dist/windows/zelkora.manifest.in ${ZK_MANIFEST} @ONLY)
  configure_file(${template} ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc APPEND PROPERTY OBJECT_DEPENDS ${ZK_MANIFEST} ${ZK_ICON})
endfunction()

# <windows.h> without its min/max macros and rarely used parts, with the UTF-16 (W) API.
if(WIN32)
  add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)
endif()

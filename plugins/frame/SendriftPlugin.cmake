# sendrift_plugin(<Name> SOURCES <files...>
#                 [LIBRARIES <targets...>]     linked besides the frame
#                 [TITLE <text>]               "Plugin_Name" and "Plugin_Title" (default <Name>)
#                 [DESCRIPTION <text>]         "Plugin_Description"
#                 [SUMMARY_FORMAT <text>]      "Plugin_SummaryFormat" (default "Destination: %@")
#                 [STRINGS <file>]             more <key>/<string> pairs of the English table
#                 [ICON <png>]                 default: the frame's icon
#                 [HELP_FOLDER <folder> HELP_FILE <file>]   "CFBundleHelpBookFolder", "VUHelpFileName"
#                 [RESOURCES <files or folders...>]         copied into Resources/
#                 [VERSION <x.y>]              default: the project's version
#                 [OUTPUT_DIRECTORY <dir>]     tests: stage there and do not install
#                 [TARGET <target>])           default sendrift_<Name>
#
# Builds the plug-in's shared object (the target, exporting only its factory; the
# staged bundle is its target <target>_bundle)
# and lays out <Name>.plugin/Contents/{Info.plist, bin/lib<Name>.so, Resources/ (icon,
# en.lproj/Localizable.strings, the resources)} in the application bundle's PlugIns folder
# of the build tree, from where it is installed with the application.
set(SENDRIFT_FRAME_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")
set(SENDRIFT_APP_PLUGINS_DIR ${ZTQ_STAGE_DIR}/lib/quillmark/Quillmark.app/Contents/PlugIns CACHE INTERNAL "")
set(SENDRIFT_APP_PLUGINS_INSTALL_DIR lib/quillmark/Quillmark.app/Contents/PlugIns CACHE INTERNAL "")

function(sendrift_plugin name)
  cmake_parse_arguments(SP ""
      "TARGET;TITLE;DESCRIPTION;SUMMARY_FORMAT;STRINGS;ICON;HELP_FOLDER;HELP_FILE;VERSION;OUTPUT_DIRECTORY"
      "SOURCES;LIBRARIES;RESOURCES" ${ARGN})
  if(NOT SP_SOURCES)
    message(FATAL_ERROR "sendrift_plugin(${name}): no SOURCES")
  endif()
  set(SP_NAME ${name})
  set(SP_PRINCIPAL_CLASS Vu${name})
  if(NOT SP_TITLE)
    set(SP_TITLE ${name})
  endif()
  if(NOT SP_SUMMARY_FORMAT)
    set(SP_SUMMARY_FORMAT "Destination: %@")
  endif()
  if(NOT SP_VERSION)
    set(SP_VERSION ${PROJECT_VERSION})
  endif()
  if(NOT SP_ICON)
    set(SP_ICON ${SENDRIFT_FRAME_DIR}/Resources/Sendrift.png)
  endif()
  get_filename_component(SP_ICON_NAME ${SP_ICON} NAME)
  foreach(var SP_TITLE SP_DESCRIPTION SP_SUMMARY_FORMAT)
    string(REPLACE "&" "&amp;" ${var} "${${var}}")
    string(REPLACE "<" "&lt;" ${var} "${${var}}")
    string(REPLACE ">" "&gt;" ${var} "${${var}}")
  endforeach()
  set(SP_STRINGS_XML "")
  if(SP_STRINGS)
    file(READ ${SP_STRINGS} SP_STRINGS_XML)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SP_STRINGS})
  endif()
  set(SP_HELP_KEYS "")
  if(SP_HELP_FOLDER AND SP_HELP_FILE)
    string(CONCAT SP_HELP_KEYS "\t<key>CFBundleHelpBookFolder</key>\n\t<string>${SP_HELP_FOLDER}</string>\n"
                               "\t<key>VUHelpFileName</key>\n\t<string>${SP_HELP_FILE}</string>\n")
  endif()

  set(target sendrift_${name})
  if(SP_TARGET)
    set(target ${SP_TARGET})
  endif()
  add_library(${target} MODULE ${SP_SOURCES})
  target_link_libraries(${target} PRIVATE ztq_plugin_frame qmk_plugin_protocol ${SP_LIBRARIES} ztq_warnings)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} PREFIX lib SUFFIX .so
                                             CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.plugin-files)
  configure_file(${SENDRIFT_FRAME_DIR}/Info.plist.in ${work}/Info.plist @ONLY)
  configure_file(${SENDRIFT_FRAME_DIR}/Localizable.strings.in ${work}/Localizable.strings @ONLY)

  if(SP_OUTPUT_DIRECTORY)
    set(plugins_dir ${SP_OUTPUT_DIRECTORY})
  else()
    set(plugins_dir ${SENDRIFT_APP_PLUGINS_DIR})
  endif()
  set(bundle ${plugins_dir}/${name}.plugin)
  set(contents ${bundle}/Contents)
  set(copy_resources "")
  foreach(res IN LISTS SP_RESOURCES)
    if(IS_DIRECTORY ${res})
      get_filename_component(res_name ${res} NAME)
      list(APPEND copy_resources COMMAND ${CMAKE_COMMAND} -E copy_directory ${res} ${contents}/Resources/${res_name})
    else()
      list(APPEND copy_resources COMMAND ${CMAKE_COMMAND} -E copy ${res} ${contents}/Resources/)
    endif()
  endforeach()
  set(stamp ${work}/staged.stamp)
  add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${bundle}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${contents}/bin ${contents}/Resources/en.lproj
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${contents}/bin/lib${name}.so
      COMMAND ${CMAKE_COMMAND} -E copy ${work}/Info.plist ${contents}/Info.plist
      COMMAND ${CMAKE_COMMAND} -E copy ${work}/Localizable.strings ${contents}/Resources/en.lproj/Localizable.strings
      COMMAND ${CMAKE_COMMAND} -E copy ${SP_ICON} ${contents}/Resources/${SP_ICON_NAME}
      ${copy_resources}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${target} ${work}/Info.plist ${work}/Localizable.strings ${SP_ICON} ${SP_RESOURCES}
      VERBATIM)
  add_custom_target(${target}_bundle ALL DEPENDS ${stamp})
  if(NOT SP_OUTPUT_DIRECTORY)
    install(DIRECTORY ${bundle} DESTINATION ${SENDRIFT_APP_PLUGINS_INSTALL_DIR} USE_SOURCE_PERMISSIONS)
  endif()
endfunction()

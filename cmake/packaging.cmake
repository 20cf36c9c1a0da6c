# What gets installed and how it is packed: a Debian package on Linux, a ZIP (and an NSIS
# installer where makensis is found) on Windows. Everything the packages carry is in the
# install component "program"; `cmake --build build --target dist` lays the same tree out in
# dist/ to be run in place.
include(GNUInstallDirs)

# The program looks for icon.ico beside itself, so the two always share a folder. On Linux
# that folder is private to the package and the command on PATH is a link to the program.
if(WIN32)
  set(ZIMBREL_PROGRAM_DIR .)
else()
  set(ZIMBREL_PROGRAM_DIR lib/zimbrel)
endif()
set(ZIMBREL_DIST_DIR ${PROJECT_SOURCE_DIR}/dist CACHE PATH "Folder that the dist target fills with the runnable program")

if(WIN32)
  set(zimbrel_dependency_set RUNTIME_DEPENDENCY_SET zimbrel_dlls)
endif()
install(TARGETS zimbrel ${zimbrel_dependency_set} RUNTIME DESTINATION ${ZIMBREL_PROGRAM_DIR} COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/data/icon.ico DESTINATION ${ZIMBREL_PROGRAM_DIR} COMPONENT program)

if(WIN32)
  # The DLLs the program links (libcurl, uchardet, sqlite3, the compiler's runtime),
  # found in the compiler's and Qt's bin folders and in ZIMBREL_RUNTIME_DIRS.
  set(ZIMBREL_RUNTIME_DIRS "" CACHE STRING "More folders holding DLLs that the program links")
  get_filename_component(zimbrel_compiler_bin ${CMAKE_CXX_COMPILER} DIRECTORY)
  install(RUNTIME_DEPENDENCY_SET zimbrel_dlls
    PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
    POST_EXCLUDE_REGEXES "[/\\\\][Ss][Yy][Ss][Tt][Ee][Mm]32[/\\\\]"
    DIRECTORIES ${zimbrel_compiler_bin} ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS} ${ZIMBREL_RUNTIME_DIRS}
    DESTINATION ${ZIMBREL_PROGRAM_DIR} COMPONENT program)

  # windeployqt adds the Qt DLLs and the plugins Qt loads at run time (the Windows platform,
  # the ICO image reader, the styles) beside the installed program.
  if(TARGET Qt6::windeployqt)
    set(ZIMBREL_WINDEPLOYQT $<TARGET_FILE:Qt6::windeployqt>)
  else()
    find_program(ZIMBREL_WINDEPLOYQT NAMES windeployqt windeployqt6 windeployqt-qt6
                 HINTS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS})
  endif()
  if(NOT ZIMBREL_WINDEPLOYQT)
    message(FATAL_ERROR "windeployqt not found: it ships with Qt for Windows, in Qt's bin folder")
  endif()
  install(CODE "
    set(zimbrel_root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ZIMBREL_PROGRAM_DIR}\")
    execute_process(
      COMMAND \"${ZIMBREL_WINDEPLOYQT}\" $<IF:$<CONFIG:Debug>,--debug,--release>
              --no-translations --no-system-d3d-compiler --no-opengl-sw
              --dir \"\${zimbrel_root}\" \"\${zimbrel_root}/$<TARGET_FILE_NAME:zimbrel>\"
      COMMAND_ERROR_IS_FATAL ANY)
  " COMPONENT program)
else()
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging)
  file(CREATE_LINK ../${ZIMBREL_PROGRAM_DIR}/zimbrel ${CMAKE_CURRENT_BINARY_DIR}/packaging/zimbrel SYMBOLIC)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/zimbrel DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  install(FILES ${PROJECT_SOURCE_DIR}/data/zimbrel.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT program)
  install(FILES ${PROJECT_SOURCE_DIR}/data/zimbrel.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps COMPONENT program)
endif()

add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --config $<CONFIG> --component program
          --prefix ${ZIMBREL_DIST_DIR}
  DEPENDS zimbrel
  COMMENT "Installing the program with its data files and libraries into ${ZIMBREL_DIST_DIR}"
  VERBATIM)

set(CPACK_PACKAGE_NAME zimbrel)
set(CPACK_PACKAGE_VENDOR Talvoro)
set(CPACK_PACKAGE_CONTACT Talvoro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Web-scraping workbench with CSS, XPath and regex selectors")
set(CPACK_PACKAGE_DESCRIPTION
  "Zimbrel fetches a page over plain HTTP or through headless Chromium, picks elements with a CSS selector, an XPath expression or a regular expression, optionally follows the links it finds, and exports the items to JSON, CSV or SQLite.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Zimbrel)
set(CPACK_PACKAGE_EXECUTABLES zimbrel Zimbrel)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
# Only the component above, so that nothing installed without a component (a rule added
# later, or one of a library's own) can slip into the packages.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};program;/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its platform plugin at run time, so dpkg-shlibdeps cannot see that it is needed.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
# The browser method drives Chromium through ChromeDriver; the HTTP method needs neither.
# The window asks for Courier (URW Nimbus Mono on Debian); the emoji in tab titles and
# status lines need a font that has them.
# chromium-driver depends on chromium today; both are named so that the browser stays
# recommended whatever becomes of that dependency.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "chromium, chromium-driver, fonts-urw-base35, fonts-noto-color-emoji")

set(CPACK_NSIS_PACKAGE_NAME Zimbrel)
set(CPACK_NSIS_DISPLAY_NAME "Zimbrel ${PROJECT_VERSION}")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/data/icon.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/data/icon.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME zimbrel.exe)
# The program sits at the top of the installation, beside icon.ico, not in bin/.
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  find_program(ZIMBREL_MAKENSIS makensis PATHS "C:/Program Files (x86)/NSIS" "C:/Program Files/NSIS")
  if(ZIMBREL_MAKENSIS)
    list(APPEND CPACK_GENERATOR NSIS)
  endif()
else()
  set(CPACK_GENERATOR DEB)
endif()

include(CPack)

# The translations of the programs' texts: one PO file per language in po/.
# Every PO file is checked with msgfmt -c (its printf conversions among
# others) at each build. Linux programs read them as gettext catalogs from
# build/locale/ (installed under share/locale); the Windows programs, whose
# toolchain has no gettext, carry them built in (cmake/po_to_cpp.cmake).
#
# A new language: add po/LANG.po and its name to this list.
set(QYMORVINT_LANGUAGES ja)

set(QYMORVINT_TEXT_DOMAIN qyMorvint)
find_program(MSGFMT msgfmt REQUIRED)

# Compiles po_file into locale/language/LC_MESSAGES/ of the build folder
# and appends the .mo file to the list named by out_list.
function(qymorvint_catalog language po_file out_list)
  set(dir ${CMAKE_BINARY_DIR}/locale/${language}/LC_MESSAGES)
  set(mo ${dir}/${QYMORVINT_TEXT_DOMAIN}.mo)
  add_custom_command(
    OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${MSGFMT} -c -o ${mo} ${po_file}
    DEPENDS ${po_file}
    COMMENT "Checking and compiling ${po_file}"
    VERBATIM)
  set(${out_list} ${${out_list}} ${mo} PARENT_SCOPE)
endfunction()

set(qymorvint_catalogs)
set(qymorvint_po_files)
foreach(language ${QYMORVINT_LANGUAGES})
  qymorvint_catalog(${language} ${PROJECT_SOURCE_DIR}/po/${language}.po qymorvint_catalogs)
  list(APPEND qymorvint_po_files ${PROJECT_SOURCE_DIR}/po/${language}.po)
endforeach()
add_custom_target(qymorvint_catalogs ALL DEPENDS ${qymorvint_catalogs})

if(WIN32)
  set(built_in ${CMAKE_BINARY_DIR}/built_in_catalogs.cpp)
  add_custom_command(
    OUTPUT ${built_in}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${built_in} "-DLANGUAGES=${QYMORVINT_LANGUAGES}"
            -DPO_DIR=${PROJECT_SOURCE_DIR}/po -P ${PROJECT_SOURCE_DIR}/cmake/po_to_cpp.cmake
    DEPENDS ${qymorvint_po_files} ${PROJECT_SOURCE_DIR}/cmake/po_to_cpp.cmake
            ${qymorvint_catalogs}
    COMMENT "Building the catalogs into the Windows programs"
    VERBATIM)
  target_sources(qymorvint PRIVATE ${built_in})
else()
  foreach(language ${QYMORVINT_LANGUAGES})
    install(FILES ${CMAKE_BINARY_DIR}/locale/${language}/LC_MESSAGES/${QYMORVINT_TEXT_DOMAIN}.mo
            DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${language}/LC_MESSAGES
            COMPONENT programs)
  endforeach()
endif()
add_dependencies(qymorvint_core qymorvint_catalogs)
# The installed catalogs relative to the installed programs, so that the
# programs find them under any prefix (/usr/local, or /usr in the .deb).
file(RELATIVE_PATH locale_from_programs ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LOCALEDIR})
set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/messages.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             TEXT_DOMAIN="${QYMORVINT_TEXT_DOMAIN}"
             INSTALLED_LOCALE_DIR="${locale_from_programs}")
# Where a program that cannot find itself (a system without /proc) looks
# first: the build folder's catalogs.
set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/platform/platform_posix.cpp APPEND PROPERTY
             COMPILE_DEFINITIONS BUILD_LOCALE_DIR="${CMAKE_BINARY_DIR}/locale")

# Installation and packages: on Linux the set of .deb packages laid out as
# Debian's own are (cpack --preset deb), on Windows a .zip of the two
# executables with a read-me and the license (cpack --preset win32-zip).
#
# The .deb packages, one per install component:
#   qymorvint          programs     the programs, man pages, catalogs, completion
#   libqymorvint1      library      libqymorvint.so.1
#   libqymorvint-dev   development  headers, libqymorvint.so, pkg-config, CMake package
#   python3-qymorvint  python       the Python module (python/CMakeLists.txt)
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME qymorvint)
set(CPACK_PACKAGE_VENDOR "qyMorvint developers")
set(CPACK_PACKAGE_CONTACT "qyMorvint developers <maintainers@qymorvint.example>")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  install(TARGETS qyMorvint qyMorvint-pack RUNTIME DESTINATION .)
  # Windows text: CR LF line ends, and a .txt name that opens in Notepad.
  configure_file(packaging/README.txt README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
          DESTINATION .)
  set(CPACK_GENERATOR ZIP)
else()
  set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  install(TARGETS qyMorvint qyMorvint-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT programs)

  # The library goes into Debian's multiarch folder, lib/x86_64-linux-gnu,
  # under any prefix: GNUInstallDirs gives it for the prefix /usr alone,
  # while the build folder is configured for /usr/local and packaged for
  # /usr. /usr/local/lib/<triplet> is on Debian's library, pkg-config and
  # CMake search paths as well. A CMAKE_INSTALL_LIBDIR of one's own is kept.
  if(CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_LIBDIR STREQUAL "lib")
    set(library_dir lib/${CMAKE_LIBRARY_ARCHITECTURE})
  else()
    set(library_dir ${CMAKE_INSTALL_LIBDIR})
  endif()

  # The packages and their components. Each package has its own folder in
  # /usr/share/doc with the copyright and changelog.
  set(package_programs qymorvint)
  set(packaged_components programs)
  if(QYMORVINT_SHARED)
    get_target_property(soversion qymorvint SOVERSION)
    set(package_library libqymorvint${soversion})
    set(package_development libqymorvint-dev)
    list(APPEND packaged_components library development)
  endif()
  if(QYMORVINT_PYTHON)
    set(package_python python3-qymorvint)
    list(APPEND packaged_components python)
  endif()

  # Man pages and the changelog are gzip -9n compressed, as Debian's are:
  # no name and no time stamp in the header, so a rebuild gives the same bytes.
  # The English pages in man/, each translation in man/LANG/.
  file(GLOB man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1
       ${PROJECT_SOURCE_DIR}/man/*/*.1)
  set(compressed)
  foreach(source ${man_pages} ${PROJECT_SOURCE_DIR}/packaging/changelog)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    get_filename_component(name ${source} NAME)
    get_filename_component(folder ${relative} DIRECTORY)
    # man/ja/qyMorvint.1 gives ja, man/qyMorvint.1 and the changelog nothing.
    string(REGEX REPLACE "^(man|packaging)/?" "" language "${folder}")
    set(output_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging/${language})
    set(output ${output_dir}/${name}.gz)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
      COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${source} ${output}
      DEPENDS ${source}
      VERBATIM)
    list(APPEND compressed ${output})
    if(source IN_LIST man_pages)
      # man/qyMorvint.1 goes to man1, man/ja/qyMorvint.1 to ja/man1.
      if(language)
        set(language ${language}/)
      endif()
      install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/${language}man1
              COMPONENT programs)
    endif()
  endforeach()
  add_custom_target(qymorvint_compressed_docs ALL DEPENDS ${compressed})

  # The packages are native (versions without a Debian revision): each
  # one's changelog is changelog.gz, in Debian's changelog format.
  foreach(component ${packaged_components})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz packaging/copyright
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package_${component}}
            COMPONENT ${component})
  endforeach()
  install(FILES completion/qyMorvint completion/qyMorvint-pack
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          COMPONENT programs)

  if(QYMORVINT_SHARED)
    # libqymorvint.so.1 and its versioned file in the library's package,
    # the link libqymorvint.so that the linker looks for in the -dev one.
    # The imported target's include folder is the library's own
    # INSTALL_INTERFACE.
    install(TARGETS qymorvint EXPORT qymorvint-targets
            LIBRARY DESTINATION ${library_dir} COMPONENT library
                    NAMELINK_COMPONENT development)
    install(DIRECTORY include/qymorvint DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
            COMPONENT development FILES_MATCHING PATTERN "*.h")

    # The CMake package: find_package(qymorvint) gives qymorvint::qymorvint.
    # Its files find the library and headers relative to their own place,
    # so they hold under any prefix.
    include(CMakePackageConfigHelpers)
    set(cmake_package_dir ${library_dir}/cmake/qymorvint)
    configure_package_config_file(cmake/qymorvint-config.cmake.in
      ${CMAKE_CURRENT_BINARY_DIR}/packaging/qymorvint-config.cmake
      INSTALL_DESTINATION ${cmake_package_dir})
    # The SONAME changes with the first number of the version alone.
    write_basic_package_version_file(
      ${CMAKE_CURRENT_BINARY_DIR}/packaging/qymorvint-config-version.cmake
      VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/qymorvint-config.cmake
                  ${CMAKE_CURRENT_BINARY_DIR}/packaging/qymorvint-config-version.cmake
            DESTINATION ${cmake_package_dir} COMPONENT development)
    install(EXPORT qymorvint-targets NAMESPACE qymorvint::
            FILE qymorvint-targets.cmake DESTINATION ${cmake_package_dir}
            COMPONENT development)

    # The pkg-config file names the prefix the files are installed under:
    # written at install time, when the prefix is known (/usr in the
    # packages, cmake --install's --prefix otherwise).
    set(pc_template ${PROJECT_SOURCE_DIR}/packaging/qymorvint.pc.in)
    set(pc_file ${CMAKE_CURRENT_BINARY_DIR}/packaging/qymorvint.pc)
    install(CODE "
      set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
      set(library_dir \"${library_dir}\")
      set(include_dir \"${CMAKE_INSTALL_INCLUDEDIR}\")
      set(version \"${PROJECT_VERSION}\")
      configure_file(\"${pc_template}\" \"${pc_file}\" @ONLY)
      file(INSTALL \"${pc_file}\" DESTINATION \"\${prefix}/${library_dir}/pkgconfig\"
           FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
      " COMPONENT development)
  endif()

  file(STRINGS packaging/changelog changelog_head LIMIT_COUNT 1)
  if(NOT changelog_head MATCHES "^qymorvint \\(${PROJECT_VERSION}\\) ")
    message(WARNING "packaging/changelog has no entry for ${PROJECT_VERSION} at its top")
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL ${packaged_components})
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # Versioned dependencies on the shared libraries the programs and the
  # module link, libqymorvint.so.1 among them (see the pre-build script).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

  # Each package's description: its first line is the synopsis. (CPack
  # would put CPACK_PACKAGE_DESCRIPTION_SUMMARY before every one of them,
  # so that is left unset.)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME ${package_programs})
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
  string(CONCAT CPACK_DEBIAN_PROGRAMS_DESCRIPTION
    "extractor and packer for PAC version 3 archives\n"
    "qyMorvint decompresses every entry of a PAC archive of format version 3\n"
    "byte for byte into a folder beside the archive, naming each file after\n"
    "its number and its content (bitmap, PNG, Ogg, WAV or data). It reads\n"
    "damaged archives as far as they go and tells, in Japanese or in English,\n"
    "where and why it stopped. qyMorvint-pack packs the files back into an\n"
    "archive.")

  string(CONCAT library_summary
    "libqymorvint reads the entries of PAC archives of format version 3,\n"
    "whole or in pieces, extracts them as qyMorvint does and packs files\n"
    "into new archives, for C++ programs and the Python module.\n")
  if(QYMORVINT_SHARED)
    set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${package_library})
    set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_LIBRARY_PACKAGE_SOURCE qymorvint)
    string(CONCAT CPACK_DEBIAN_LIBRARY_DESCRIPTION
      "library for PAC version 3 archives\n" "${library_summary}"
      "\nThis package holds the shared library.")
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${package_development})
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SOURCE qymorvint)
    string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
      "library for PAC version 3 archives - development files\n" "${library_summary}"
      "\nThis package holds the C++ headers, the link libqymorvint.so, the\n"
      "pkg-config file qymorvint.pc and the CMake package qymorvint\n"
      "(find_package(qymorvint), target qymorvint::qymorvint).")
    # The headers are the library's at this very version.
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${package_library} (= ${PROJECT_VERSION})")
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)

    # The library's package carries a shlibs file and an ldconfig trigger,
    # as Debian's libraries do. The shlibs asks for this very version: the
    # library is built with every symbol visible, and the programs and the
    # module use more of it than its installed headers, symbols that may
    # change in any release; a symbols file would promise more than that.
    set(library_control ${CMAKE_CURRENT_BINARY_DIR}/packaging/library-control)
    file(CONFIGURE OUTPUT ${library_control}/shlibs
         CONTENT "libqymorvint ${soversion} ${package_library} (= ${PROJECT_VERSION})\n")
    file(CONFIGURE OUTPUT ${library_control}/triggers
         CONTENT "activate-noawait ldconfig\n")
    set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
        ${library_control}/shlibs ${library_control}/triggers)
    # CPack's own dpkg-shlibdeps run on the library's package would also
    # give it maintainer scripts that call ldconfig, which the trigger
    # replaces: the pre-build script finds the library's dependencies
    # instead, and lets CPack's run for the programs and the module read
    # the shlibs above.
    set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS OFF)
    set(soname_file libqymorvint.so.${soversion})
    configure_file(cmake/deb_pre_build.cmake.in
                   ${CMAKE_CURRENT_BINARY_DIR}/packaging/deb_pre_build.cmake @ONLY)
    set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/packaging/deb_pre_build.cmake)
  endif()

  if(QYMORVINT_PYTHON)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${package_python})
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SOURCE qymorvint)
    string(CONCAT CPACK_DEBIAN_PYTHON_DESCRIPTION
      "Python 3 module for PAC version 3 archives\n"
      "The module qymorvint gives Python programs what libqymorvint does:\n"
      "PAC archives of format version 3 read entry by entry, extracted as\n"
      "qyMorvint does, and files packed into new archives.")
    # The module is built for one version of Python (its file name says
    # which), as dh_python3 would put it.
    find_package(Python3 COMPONENTS Interpreter REQUIRED)
    math(EXPR python_next_minor "${Python3_VERSION_MINOR} + 1")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
        "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${python_next_minor})")
  endif()
endif()
include(CPack)

# Installation and packages: on Linux a .deb laid out as Debian's own
# packages are (cpack --preset deb), on Windows a .zip of the two executables
# with a read-me and the license (cpack --preset win32-zip).
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME qymorvint)
set(CPACK_PACKAGE_VENDOR "qyMorvint developers")
set(CPACK_PACKAGE_CONTACT "qyMorvint developers <maintainers@qymorvint.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "extractor and packer for PAC version 3 archives")
set(CPACK_PACKAGE_DESCRIPTION
  "qyMorvint decompresses every entry of a PAC archive of format version 3\n"
  "byte for byte into a folder beside the archive, naming each file after\n"
  "its number and its content (bitmap, PNG, Ogg, WAV or data). It reads\n"
  "damaged archives as far as they go and tells, in Japanese or in English,\n"
  "where and why it stopped. qyMorvint-pack packs the files back into an\n"
  "archive.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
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
  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/qymorvint)
  set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  install(TARGETS qyMorvint qyMorvint-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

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
      install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/${language}man1)
    endif()
  endforeach()
  add_custom_target(qymorvint_compressed_docs ALL DEPENDS ${compressed})

  # The package is native (version without a Debian revision): its
  # changelog is changelog.gz, in Debian's changelog format.
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz packaging/copyright
          DESTINATION ${doc_dir})
  install(FILES completion/qyMorvint completion/qyMorvint-pack
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

  file(STRINGS packaging/changelog changelog_head LIMIT_COUNT 1)
  if(NOT changelog_head MATCHES "^qymorvint \\(${PROJECT_VERSION}\\) ")
    message(WARNING "packaging/changelog has no entry for ${PROJECT_VERSION} at its top")
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Versioned dependencies on the shared libraries the programs link.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
include(CPack)

# Run by CPack on the staged package: the configuration folder goes from /usr/etc to /etc, and
# the template's link beside the program points at it with an absolute path, as Debian wants a
# link from one top-level folder to another.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/usr/etc")
if(NOT staged)
    file(GLOB staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/etc")
endif()
foreach(etc ${staged})
    get_filename_component(usr ${etc} DIRECTORY)
    get_filename_component(root ${usr} DIRECTORY)
    file(RENAME ${etc} ${root}/etc)
    file(REMOVE ${usr}/lib/zarnock-scheme-editor/default.wsc)
    file(CREATE_LINK /etc/zarnock-scheme-editor/default.wsc
         ${usr}/lib/zarnock-scheme-editor/default.wsc SYMBOLIC)
endforeach()

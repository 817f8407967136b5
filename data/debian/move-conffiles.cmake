# Run by CPack on the staged package: the configuration folder goes from /usr/etc to /etc, and
# the template's link beside the program points at it with an absolute path, as Debian wants a
# link from one top-level folder to another. The programs, already stripped, lose the
# compiler's version notes (.comment), as Debian's own stripping removes them.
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
file(GLOB_RECURSE staged_files "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER staged_files INCLUDE REGEX "/usr/(bin/zarnock-scheme|lib/zarnock-scheme-editor/zarnock-scheme-editor)$")
set(programs)
foreach(file ${staged_files})
    if(NOT IS_SYMLINK ${file})
        list(APPEND programs ${file})
    endif()
endforeach()
if(NOT programs)
    message(FATAL_ERROR "no program staged under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program ${programs})
    execute_process(COMMAND ${CPACK_ZSE_OBJCOPY} --remove-section=.comment ${program}
                    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

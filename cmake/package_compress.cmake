# Run by CPack after its staging install: the manual page and the changelog are compressed
# (gzip -9n, no name or time stamp, so the same sources make the same package).
file(GLOB_RECURSE staged LIST_DIRECTORIES false
    "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/*.1" "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/doviv3/changelog")
foreach(file IN LISTS staged)
    execute_process(COMMAND gzip -9nf ${file} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# doviv3_install_with_runpath(TARGET DESTINATION RUNPATH): installs TARGET (a program or a
# plugin that links the control library) into DESTINATION under the prefix with RUNPATH, a
# path from $ORIGIN to the prefix's library folder.
#
# Not install(TARGETS): CMake then edits the runpath in place at install, and to make room for
# that it ends the build tree's runpath with a ':' (".../control:"), an empty entry, which the
# loader reads as the current folder: a libmad.so.0 in the folder a user runs a program from
# would be loaded. Here the build tree's runpath is the control library's folder alone, made as
# long as RUNPATH with "/." steps (the same folder), and the installed copy gets RUNPATH.
function(doviv3_install_with_runpath target destination runpath)
    get_target_property(control_dir doduz3u100 BINARY_DIR)
    string(LENGTH "${runpath}" wanted)
    set(build_runpath "${control_dir}")
    string(LENGTH "${build_runpath}" length)
    while(length LESS wanted)
        string(APPEND build_runpath "/.")
        math(EXPR length "${length} + 2")
    endwhile()
    set_target_properties(${target} PROPERTIES SKIP_BUILD_RPATH ON)
    target_link_options(${target} PRIVATE "LINKER:-rpath,${build_runpath}")
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${destination})
    else()
        install(FILES $<TARGET_FILE:${target}> DESTINATION ${destination})
    endif()
    string(REPLACE "$ORIGIN" "\\$ORIGIN" escaped "${runpath}")
    install(CODE "
        set(installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\")
        file(RPATH_SET FILE \"\${installed}\" NEW_RPATH \"${escaped}\")
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_STRIP}\" \"\${installed}\" COMMAND_ERROR_IS_FATAL ANY)
        endif()")
endfunction()

# The install test: installs the build into a fresh prefix, builds the README's host (the
# fenced blocks marked "<!-- file: host/... -->") against it with find_package(doviv3) and once
# more with pkg-config, builds its playlist host ("playlist/..."), its converter
# ("converter/...", which converts the fixture) and the Designer host (the
# blocks marked "form_host/...", which must be examples/designer/ byte for byte), plays a
# fixture with each and a list with the playlist host; checks that
# the programs, doviv3-player's menu entry and icon, the manual page, the Designer plugin and
# the QML module land in the prefix. Run by CTest with -DBUILD_DIR, -DSOURCE_DIR, -DWORK_DIR,
# -DFIXTURE, -DGENERATOR, -DLIBDIR, -DBINDIR, -DDATADIR, -DCXX_FLAGS, -DDESKTOP_FILE_VALIDATE,
# -DQT_PLUGINS_DIR, -DQML_DIR (Qt's QML folder under a prefix) and -DQML_EXAMPLE (the built QML
# example, run against the installed Doviv3 module); prints "SKIPPED" (CTest's skip pattern)
# for the play when there is no test sound server.
cmake_minimum_required(VERSION 3.25)

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
    endif()
    set(run_output "${out}" PARENT_SCOPE)
endfunction()

# Writes each fenced block of the README that follows a line starting "<!-- file: NAME" to
# destination/NAME, as a reader would copy it. Fails on a marker without a block, on a name
# given twice, and when a name given after `destination` has no block.
function(extract_readme_files readme destination)
    file(READ ${readme} text)
    set(written "")
    while(TRUE)
        string(FIND "${text}" "\n<!-- file: " at)
        if(at EQUAL -1)
            break()
        endif()
        math(EXPR at "${at} + 12")
        string(SUBSTRING "${text}" ${at} -1 text)
        string(REGEX MATCH "^([A-Za-z0-9_]+/[A-Za-z0-9_.]+)[^\n]*-->\n```[a-z]*\n" opening "${text}")
        if(NOT opening)
            string(SUBSTRING "${text}" 0 80 where)
            message(FATAL_ERROR "README.md: a file marker is not followed by a fenced block: ${where}")
        endif()
        set(name ${CMAKE_MATCH_1})
        if(name IN_LIST written)
            message(FATAL_ERROR "README.md gives ${name} twice")
        endif()
        string(LENGTH "${opening}" skip)
        string(SUBSTRING "${text}" ${skip} -1 text)
        string(FIND "${text}" "\n```\n" end)
        if(end EQUAL -1)
            message(FATAL_ERROR "README.md: the block of ${name} is not closed")
        endif()
        math(EXPR end "${end} + 1")   # the block's last line keeps its newline
        string(SUBSTRING "${text}" 0 ${end} block)
        file(WRITE ${destination}/${name} "${block}")
        list(APPEND written ${name})
    endwhile()
    foreach(name ${ARGN})
        if(NOT name IN_LIST written)
            message(FATAL_ERROR "README.md has no block marked <!-- file: ${name} -->")
        endif()
    endforeach()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

run("installing" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(expected include/doviv3/doviv3.h include/doviv3/doviv3_conversion.h include/doviv3/doviv3_file_names.h
        include/doviv3/doviv3_host_services.h ${LIBDIR}/cmake/doviv3/doviv3Config.cmake
        ${LIBDIR}/cmake/doviv3/doviv3ConfigVersion.cmake ${LIBDIR}/cmake/doviv3/doviv3Targets.cmake
        ${LIBDIR}/pkgconfig/doviv3.pc ${LIBDIR}/libdoduz3u100.so ${LIBDIR}/libdoduz3u100.so.1
        share/man/man1/doviv3.1 ${QT_PLUGINS_DIR}/designer/libdoviv3_designer.so)
    if(NOT EXISTS ${prefix}/${expected})
        message(FATAL_ERROR "the install has no ${expected}")
    endif()
endforeach()
# The manual page reads without a formatting warning.
find_program(GROFF groff)
if(GROFF)
    execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${prefix}/share/man/man1/doviv3.1
        RESULT_VARIABLE status ERROR_VARIABLE warnings)
    if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
        message(FATAL_ERROR "groff reads doviv3.1 with ${status}: ${warnings}")
    endif()
endif()
# The programs, and the menu entry and icon a freedesktop.org desktop finds doviv3-player by.
set(desktop_entry ${DATADIR}/applications/doviv3-player.desktop)
set(icon ${DATADIR}/icons/hicolor/scalable/apps/doviv3-player.svg)
foreach(expected ${BINDIR}/doviv3-player ${BINDIR}/doviv3 ${desktop_entry} ${icon})
    if(NOT EXISTS ${prefix}/${expected})
        message(FATAL_ERROR "the install has no ${expected}")
    endif()
endforeach()
if(NOT DESKTOP_FILE_VALIDATE)
    message(FATAL_ERROR "desktop-file-validate is missing (scripts/install-deps.sh installs desktop-file-utils)")
endif()
run("validating ${desktop_entry}" ${DESKTOP_FILE_VALIDATE} ${prefix}/${desktop_entry})
if(run_output)
    message(FATAL_ERROR "desktop-file-validate ${desktop_entry} has remarks:\n${run_output}")
endif()
# The entry starts the installed program and names the installed icon.
file(STRINGS ${prefix}/${desktop_entry} exec_line REGEX "^Exec=")
file(STRINGS ${prefix}/${desktop_entry} icon_line REGEX "^Icon=")
if(NOT exec_line MATCHES "^Exec=doviv3-player( |$)" OR NOT icon_line STREQUAL "Icon=doviv3-player")
    message(FATAL_ERROR "the menu entry does not start doviv3-player with its icon: ${exec_line}; ${icon_line}")
endif()
file(READ ${prefix}/${icon} icon_text LIMIT 4096)
if(NOT icon_text MATCHES "<svg[ \n]")
    message(FATAL_ERROR "${icon} is not an SVG picture")
endif()
# The QML module Doviv3 in Qt's QML folder under the prefix, its plugin finding the control
# library of the prefix by itself (no LD_LIBRARY_PATH), as the QML engine will load it.
set(qml_module ${prefix}/${QML_DIR}/Doviv3)
foreach(expected qmldir libdoviv3qml.so doviv3qml.qmltypes)
    if(NOT EXISTS ${qml_module}/${expected})
        message(FATAL_ERROR "the install has no ${QML_DIR}/Doviv3/${expected}")
    endif()
endforeach()
run("listing the QML plugin's libraries" ldd ${qml_module}/libdoviv3qml.so)
string(REGEX MATCH "libdoduz3u100\\.so\\.1 => ([^ \t\n]+)" found "${run_output}")
file(REAL_PATH "${CMAKE_MATCH_1}" found_control)
file(REAL_PATH ${prefix}/${LIBDIR}/libdoduz3u100.so.1 installed_control)
if(NOT found OR NOT found_control STREQUAL installed_control)
    message(FATAL_ERROR "the QML plugin does not find the control library in the prefix:\n${run_output}")
endif()

file(GLOB_RECURSE engine_files ${prefix}/*engine*)
if(engine_files)
    message(FATAL_ERROR "the engine library is installed on its own: ${engine_files}")
endif()

# The README's hosts, from its own text. The Designer host is examples/designer/ as well.
set(readme_dir ${WORK_DIR}/readme)
extract_readme_files(${SOURCE_DIR}/README.md ${readme_dir} host/CMakeLists.txt host/main.cpp
    playlist/CMakeLists.txt playlist/main.cpp form_host/CMakeLists.txt form_host/main.cpp
    form_host/player_form.ui converter/CMakeLists.txt converter/main.cpp)
foreach(name CMakeLists.txt main.cpp player_form.ui)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${readme_dir}/form_host/${name}
        ${SOURCE_DIR}/examples/designer/${name} RESULT_VARIABLE differs)
    if(differs)
        message(FATAL_ERROR "examples/designer/${name} is not the README's form_host/${name}")
    endif()
endforeach()
# The CMake package. With -Werror=dev: a CMakeLists.txt without project() only warns, yet a
# reader copying it sees the warning.
run("configuring the README's host" ${CMAKE_COMMAND} -S ${readme_dir}/host -B ${readme_dir}/host/build
    -G ${GENERATOR} -Werror=dev -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
run("building the README's host" ${CMAKE_COMMAND} --build ${readme_dir}/host/build)
# The playlist host of the state object.
run("configuring the README's playlist host" ${CMAKE_COMMAND} -S ${readme_dir}/playlist -B ${readme_dir}/playlist/build
    -G ${GENERATOR} -Werror=dev -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
run("building the README's playlist host" ${CMAKE_COMMAND} --build ${readme_dir}/playlist/build)
# The host whose window is a Designer form holding the control.
run("configuring the README's form host" ${CMAKE_COMMAND} -S ${readme_dir}/form_host
    -B ${readme_dir}/form_host/build -G ${GENERATOR} -Werror=dev -DCMAKE_PREFIX_PATH=${prefix}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
run("building the README's form host" ${CMAKE_COMMAND} --build ${readme_dir}/form_host/build)

# The converting host of the conversion interface: it needs no sound server, so it converts
# the fixture here, and the WAV file it writes holds audio.
run("configuring the README's converter" ${CMAKE_COMMAND} -S ${readme_dir}/converter -B ${readme_dir}/converter/build
    -G ${GENERATOR} -Werror=dev -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
run("building the README's converter" ${CMAKE_COMMAND} --build ${readme_dir}/converter/build)
run("converting with the README's converter" ${readme_dir}/converter/build/converter ${FIXTURE} ${WORK_DIR}/converted.wav)
file(SIZE ${WORK_DIR}/converted.wav converted_size)
if(converted_size LESS_EQUAL 44)
    message(FATAL_ERROR "the README's converter wrote ${converted_size} bytes: no audio")
endif()
message("converter: converted ${FIXTURE} to ${converted_size} bytes of WAV")

# The pkg-config file, with the same host source.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run("pkg-config" pkg-config --cflags --libs doviv3)
string(STRIP "${run_output}" pc_flags)
foreach(expected "/include/doviv3" "-ldoduz3u100" "-lQt6Widgets")
    string(FIND "${pc_flags}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "pkg-config --cflags --libs doviv3 gives no ${expected}: ${pc_flags}")
    endif()
endforeach()
separate_arguments(pc_list UNIX_COMMAND "${pc_flags}")
separate_arguments(extra_flags UNIX_COMMAND "${CXX_FLAGS}")
run("compiling the host with pkg-config's flags" c++ -std=c++17 ${extra_flags}
    ${readme_dir}/host/main.cpp -o ${WORK_DIR}/pc_host ${pc_list})

if("$ENV{DOVIV3_TEST_SINK}" STREQUAL "")
    message("SKIPPED: playing needs the test sound server (DOVIV3_TEST_SINK is unset)")
    return()
endif()

# The play: the host exits 0 after Finished, with the error number after an ErrorCode. A 2 s
# file that ends much sooner did not play.
# The hosts CMake built find the library through the rpath it recorded, as the README says;
# the one built with pkg-config's flags alone needs LD_LIBRARY_PATH.
foreach(host ${readme_dir}/host/build/host ${WORK_DIR}/pc_host ${readme_dir}/form_host/build/form_host)
    set(library_path "")
    if(host STREQUAL ${WORK_DIR}/pc_host)
        set(library_path LD_LIBRARY_PATH=${prefix}/${LIBDIR})
    endif()
    string(TIMESTAMP start "%s")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${library_path} ${host} ${FIXTURE}
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
    string(TIMESTAMP end "%s")
    math(EXPR seconds "${end} - ${start}")
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${host} ${FIXTURE} ended with ${status}:\n${out}\n${err}")
    endif()
    if(seconds LESS 1)
        message(FATAL_ERROR "${host} ended after ${seconds} s: the 2 s file did not play\n${err}")
    endif()
    message("${host}: played ${FIXTURE} and exited 0 after Finished in about ${seconds} s")
endforeach()

# The QML example imports the installed module through QML_IMPORT_PATH alone, plays the
# fixture and saves a picture of its window.
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen QML_IMPORT_PATH=${prefix}/${QML_DIR}
        ${QML_EXAMPLE} ${FIXTURE} --screenshot ${WORK_DIR}/qml_example.png
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
if(NOT status EQUAL 0 OR NOT EXISTS ${WORK_DIR}/qml_example.png)
    message(FATAL_ERROR "the QML example on the installed module ended with ${status}:\n${out}\n${err}")
endif()
message("doviv3-qml-example: played ${FIXTURE} with the installed Doviv3 module")

# A file with no audio in it ends at once: the host hears Finished, then ErrorCode 7, and
# exits with that number instead of waiting for ever.
string(RANDOM LENGTH 5000 noise)
file(WRITE ${WORK_DIR}/noise.mp3 "${noise}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${readme_dir}/host/build/host ${WORK_DIR}/noise.mp3
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
if(NOT status EQUAL 7)
    message(FATAL_ERROR "the README's host with noise.mp3 ended with ${status} (7 expected):\n${out}\n${err}")
endif()
message("the README's host: a file with no audio ended with ErrorCode 7")

# The playlist host plays the fixture, goes on past the file with no audio, plays the fixture
# again, and exits with the number of files that could not be played.
string(TIMESTAMP start "%s")
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${readme_dir}/playlist/build/playlist
        ${FIXTURE} ${WORK_DIR}/noise.mp3 ${FIXTURE}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
string(TIMESTAMP end "%s")
math(EXPR seconds "${end} - ${start}")
if(NOT status EQUAL 1)
    message(FATAL_ERROR "the README's playlist host ended with ${status} (1 expected):\n${out}\n${err}")
endif()
if(seconds LESS 3)
    message(FATAL_ERROR "the README's playlist host ended after ${seconds} s: the 2 s file did not play twice\n${err}")
endif()
string(FIND "${err}" "noise.mp3: No audio could be decoded from the input file" named)
if(named EQUAL -1)
    message(FATAL_ERROR "the README's playlist host did not name the file that failed:\n${err}")
endif()
message("the README's playlist host: played two files, named the one with no audio, exited 1")

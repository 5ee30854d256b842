# Checks that the control library exports only its API: DOVIV3 and its state object
# DOVIV3State (with their Qt meta-object data), the conversion interface DOVIV3Conversion and
# the file-name codec, besides the type of the error they raise (bridge_error, which a host
# catches). The bridge, the engine client and everything else linked in stay hidden: tests
# reach them through the control's objects linked into them (doviv3_control_internals).
#   cmake -DNM=nm -DLIBRARY=libdoduz3u100.so -P exported_symbols.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${NM} -D --defined-only -C ${LIBRARY}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")

# A symbol's name after "ADDRESS TYPE ", its arguments cut off.
set(api decode_file_name encode_file_name decode_arguments)
# What a host must find: the codec, and the conversion interface beside the control.
set(required decode_file_name encode_file_name decode_arguments DOVIV3Conversion::start
    DOVIV3Conversion::progress DOVIV3Conversion::close DOVIV3Conversion::outcome
    DOVIV3Conversion::outcomeErrno DOVIV3Conversion::releaseEngine DOVIV3Conversion::waitEnded
    DOVIV3Conversion::waitUntil DOVIV3Conversion::stream DOVIV3Conversion::audioDeviceCount
    DOVIV3Conversion::audioDeviceName DOVIV3Conversion::noAudioDeviceReason DOVIV3::HostServices
    DOVIV3::GetNoWaveOutDeviceReason)
set(found_control FALSE)
set(found "")
set(stray "")
foreach(line IN LISTS lines)
    if(line STREQUAL "")
        continue()
    endif()
    string(REGEX REPLACE "^[0-9a-f]* +[A-Za-z] +" "" name "${line}")
    string(REGEX REPLACE "\\(.*$" "" bare "${name}")
    list(APPEND found "${bare}")
    if(name MATCHES "^((non-virtual thunk to |vtable for |typeinfo for |typeinfo name for )?DOVIV3(State|Conversion)?(::|$))")
        set(found_control TRUE)
    elseif(name MATCHES "^(vtable for |typeinfo for |typeinfo name for )?bridge_error$")
    elseif(bare IN_LIST api)
    elseif(name MATCHES "^(_init|_fini|_edata|_end|__bss_start)$")   # the linker's own
    elseif(line MATCHES "^[0-9a-f]* +[WVu] +((void |bool |int )?std::|(typeinfo (name )?for )?Q[A-Za-z]+(::|$))")
        # Weak copies of the standard library's and Qt's inline code (an unoptimised build
        # keeps more of them): their headers give those names default visibility, so that
        # the copies are one across libraries. They are the libraries' API, not ours.
    elseif(name MATCHES "^__odr_asan\\.")   # AddressSanitizer's mark beside an exported global
    else()
        list(APPEND stray "${name}")
    endif()
endforeach()
if(NOT found_control)
    message(FATAL_ERROR "${LIBRARY} does not export DOVIV3")
endif()
foreach(name IN LISTS required)
    if(NOT name IN_LIST found)
        message(FATAL_ERROR "${LIBRARY} does not export ${name}")
    endif()
endforeach()
if(stray)
    list(LENGTH stray count)
    list(JOIN stray "\n  " text)
    message(FATAL_ERROR "${LIBRARY} exports ${count} symbols beside its API:\n  ${text}")
endif()

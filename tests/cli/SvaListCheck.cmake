# `sva list` on a simulated machine lists its drive: run as the user runs the
# programs (through the emulator when cross-built), on an administrator's machine
# (SCSI path) or, with -DNON_ADMIN=ON, a user's (HID path).
#   cmake -DSVA=… -DSVASIM=… -DDIR=… [-DEMULATOR=…] [-DNON_ADMIN=ON] -P SvaListCheck.cmake
foreach(var SVA SVASIM DIR)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "${var} not given")
    endif()
endforeach()
set(serial "WINLIST1")
set(init_flags)
if(NON_ADMIN)
    # The HID path the SDK takes for a user is a Windows 10 one.
    set(init_flags --non-admin --os win10)
endif()
file(REMOVE_RECURSE "${DIR}")
# The folder as the programs name it: under wine the host's root is drive Z:
# (a path starting with '/' would be an option to a Windows program).
set(machine "${DIR}")
if(EMULATOR MATCHES "wine")
    set(machine "Z:${DIR}")
endif()

function(run expect_text)
    execute_process(COMMAND ${EMULATOR} ${ARGN} RESULT_VARIABLE status
                    OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${ARGN}: exit ${status}\n${out}${err}")
    endif()
    if(expect_text AND NOT out MATCHES "${expect_text}")
        message(FATAL_ERROR "${ARGN}: no '${expect_text}' in:\n${out}${err}")
    endif()
    message(STATUS "${ARGN}\n${out}")
endfunction()

run("" "${SVASIM}" init "${machine}" ${init_flags})
run("" "${SVASIM}" add-drive "${machine}" --serial ${serial} --mode 7 --capacity 64M --letters E,F)
set(ENV{SVA_SIM} "${machine}")
set(ENV{SVA_SIM_TIMESCALE} 0)
run("${serial}" "${SVA}" list)
file(REMOVE_RECURSE "${DIR}")

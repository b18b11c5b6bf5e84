# Makes the Debian package of a build with cpack and checks it as a
# distribution would: lintian finds nothing but what the package's own
# overrides list with a reason, every ELF file is stripped, and the package
# holds its documents, desktop entries, icons and manual pages and recommends
# JACK.
file(REMOVE_RECURSE "${OUTPUT}")
execute_process(COMMAND cpack -G DEB --config "${BUILD}/CPackConfig.cmake" -B "${OUTPUT}"
    RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
file(GLOB package "${OUTPUT}/*.deb")
if(NOT result EQUAL 0 OR NOT package)
    message(FATAL_ERROR "cpack made no package:\n${log}")
endif()

execute_process(COMMAND dpkg-deb --field "${package}" Package Recommends
    OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
if(NOT fields MATCHES "Recommends: jackd2\n")
    message(FATAL_ERROR "the package does not recommend jackd2:\n${fields}")
endif()

execute_process(COMMAND dpkg-deb --contents "${package}"
    OUTPUT_VARIABLE contents COMMAND_ERROR_IS_FATAL ANY)
set(doc usr/share/doc/zelaudio-plugins)
foreach(file ${doc}/copyright ${doc}/changelog.gz
        usr/share/applications/ruvex.desktop usr/share/applications/pelamo.desktop
        usr/share/icons/hicolor/scalable/apps/ruvex.svg
        usr/share/icons/hicolor/scalable/apps/pelamo.svg
        usr/share/man/man1/Ruvex.1.gz usr/share/man/man1/Pelamo.1.gz
        usr/share/man/man1/ruvex-render.1.gz usr/share/man/man1/pelamo-render.1.gz
        usr/share/lintian/overrides/zelaudio-plugins)
    if(NOT contents MATCHES " \\./${file}\n")
        message(FATAL_ERROR "not in the package: /${file}\n${contents}")
    endif()
endforeach()

# No symbol table or debug section left in a binary: the plug-ins keep only
# the dynamic symbols hosts look up.
execute_process(COMMAND dpkg-deb --extract "${package}" "${OUTPUT}/root" COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE files "${OUTPUT}/root/usr/*")
set(binaries 0)
foreach(file ${files})
    file(READ "${file}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
        continue()
    endif()
    math(EXPR binaries "${binaries} + 1")
    execute_process(COMMAND readelf --section-headers --wide "${file}"
        OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
    if(sections MATCHES "\\.symtab|\\.debug_|\\.comment")
        message(FATAL_ERROR "not stripped: ${file}")
    endif()
endforeach()
# Four programs, and each product's VST3, LV2 and CLAP plug-ins.
if(NOT binaries EQUAL 10)
    message(FATAL_ERROR "${binaries} ELF files in the package, not 10")
endif()

execute_process(COMMAND lintian --fail-on error,warning,info,pedantic --display-info --pedantic
        --display-experimental --tag-display-limit 0 "${package}"
    RESULT_VARIABLE result OUTPUT_VARIABLE findings ERROR_VARIABLE errors)
# lintian warns when it runs as root, as CI does; that is no finding.
string(REGEX REPLACE "running with root privileges is not recommended!\n" "" errors "${errors}")
if(NOT result EQUAL 0 OR NOT findings STREQUAL "" OR NOT errors STREQUAL "")
    message(FATAL_ERROR "lintian (exit ${result}):\n${findings}${errors}")
endif()

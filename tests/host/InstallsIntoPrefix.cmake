# Installs the build into an empty prefix, as `cmake --install --prefix` does
# for a packager, and checks that everything lands where hosts look for it and
# that the lilv tools find the installed LV2 bundles there.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${PREFIX}"
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "install failed: ${errors}")
endif()

foreach(product Ruvex Pelamo)
    string(TOLOWER ${product} lower)
    foreach(file
            lib/vst3/${product}.vst3/Contents/x86_64-linux/${product}.so
            lib/lv2/${product}.lv2/manifest.ttl
            lib/lv2/${product}.lv2/lib${product}.so
            lib/clap/${product}.clap
            bin/${product}
            bin/${lower}-render)
        if(NOT EXISTS "${PREFIX}/${file}")
            message(FATAL_ERROR "not installed: ${PREFIX}/${file}")
        endif()
    endforeach()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E env "LV2_PATH=${PREFIX}/lib/lv2" ${LV2LS}
    OUTPUT_VARIABLE listed RESULT_VARIABLE result)
foreach(uri ${URIS})
    if(NOT listed MATCHES "(^|\n)${uri}(\n|$)")
        message(FATAL_ERROR "lv2ls does not find ${uri} in ${PREFIX}/lib/lv2:\n${listed}")
    endif()
endforeach()

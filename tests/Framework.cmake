# The tests of the framework alone (fx/), which need neither JUCE nor a
# display: the main build runs them, and so does the build for ARM64.

# The DSP components and the spec records: plain C++, no JUCE. One small
# executable per file, so each builds and runs on its own in seconds.
file(GLOB ZELFX_DSP_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/dsp/*.cpp)
foreach(source ${ZELFX_DSP_TESTS})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_compile_options(${name} PRIVATE ${ZELFX_WARNINGS})
    target_link_libraries(${name} PRIVATE ZelFx GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST)
endforeach()

# CPUs without FMA run glibc's software fmaf: the exact fma is checked against
# it as well, with the CPU's features hidden from glibc.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    gtest_discover_tests(ExactFmaTests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
        TEST_SUFFIX ".softwareFmaf"
        PROPERTIES ENVIRONMENT "GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX,-AVX2,-FMA,-FMA4,-AVX512F")
    # The tilt's tests once more with the SSE4 build chosen by the environment,
    # as a CPU without AVX2 plays it.
    gtest_discover_tests(TiltTests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
        TEST_SUFFIX ".sse4" PROPERTIES ENVIRONMENT "ZELFX_VECTOR_BUILD=sse4")
endif()

# The framework's handoff between threads: plain C++ as well, one executable
# per file, its tests named Plugin.* so that the ThreadSanitizer build runs them.
file(GLOB ZELFX_PLUGIN_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/plugin/*.cpp)
add_custom_target(PluginTests)
foreach(source ${ZELFX_PLUGIN_TESTS})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_compile_options(${name} PRIVATE ${ZELFX_WARNINGS})
    target_link_libraries(${name} PRIVATE ZelFx GTest::gtest_main Threads::Threads)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST TEST_PREFIX "Plugin.")
    add_dependencies(PluginTests ${name})
endforeach()

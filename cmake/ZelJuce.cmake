# JUCE's modules, compiled once per build into the static library ZelJuce,
# which both products (and so every plug-in format and the standalone), the
# renderers, the benchmarks, the fuzzers and the tests link. JUCE's modules
# are interface libraries that compile their sources into every target that
# links them; ZelJuce links them privately, which compiles them here, and
# passes on only their include folders, definitions and system libraries.
#
# What JUCE compiles per product stays with the product: juce_add_plugin's
# shared code (the plug-in utilities) and its format targets (the VST3, LV2
# and Standalone clients), which read the product's JucePlugin_ definitions.

# The configuration of JUCE every target sees, in the modules and in our code.
set(ZELFX_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0)
# The standalone programs offer JACK beside ALSA on Linux. JUCE loads the
# JACK library when it starts, so a machine without JACK runs them on ALSA.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    list(APPEND ZELFX_JUCE_DEFINITIONS JUCE_JACK=1)
endif()

set(ZELFX_JUCE_FORMATS VST3 Standalone)
if(APPLE)
    list(APPEND ZELFX_JUCE_FORMATS AU)
endif()

add_library(ZelJuce STATIC ${CMAKE_SOURCE_DIR}/shell/JuceProductName.cpp)
target_link_libraries(ZelJuce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_recommended_config_flags
        PkgConfig::ZELFX_CODECS)
# Debian's JUCE takes PNG and JPEG from the system and links them into each
# target that juce_add_plugin or juce_add_console_app makes, not through the
# modules; this library is where the image code is.
if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries(ZelJuce PRIVATE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()
target_include_directories(ZelJuce PRIVATE ${CMAKE_SOURCE_DIR})
# The few module sources that ask which formats are built (the splash screen
# of a window, an AU parameter check) see what the products' shared code saw
# when it compiled them itself.
set(ZELFX_JUCE_BUILDS)
foreach(format ${ZELFX_JUCE_FORMATS})
    list(APPEND ZELFX_JUCE_BUILDS JucePlugin_Build_${format}=1)
endforeach()
target_compile_definitions(ZelJuce PRIVATE
    ${ZELFX_JUCE_DEFINITIONS}
    ${ZELFX_JUCE_BUILDS}
    # Each module source includes this first: it names the product for JUCE,
    # which names the standalone's JACK client after it.
    JUCE_APP_CONFIG_HEADER="shell/JuceLibraryConfig.h")
# What the modules' headers need in every target that includes them: their
# include folders, and every definition but the library's own build list and
# configuration header.
target_include_directories(ZelJuce INTERFACE
    $<TARGET_GENEX_EVAL:ZelJuce,$<TARGET_PROPERTY:ZelJuce,INCLUDE_DIRECTORIES>>)
target_compile_definitions(ZelJuce INTERFACE
    $<FILTER:$<TARGET_GENEX_EVAL:ZelJuce,$<TARGET_PROPERTY:ZelJuce,COMPILE_DEFINITIONS>>,EXCLUDE,^JucePlugin_|^JUCE_APP_CONFIG_HEADER=>)

# The test programs that load the built plug-ins use JUCE's VST3 and LV2
# hosts, which the plug-ins must not carry. Only juce_audio_processors holds
# them, so it alone compiles again with them on; its objects come first on
# those programs' link lines, so the linker takes them instead of ZelJuce's.
get_target_property(ZELFX_JUCE_PROCESSORS_SOURCES juce::juce_audio_processors INTERFACE_SOURCES)
add_library(ZelJuceHosting OBJECT ${ZELFX_JUCE_PROCESSORS_SOURCES})
target_include_directories(ZelJuceHosting PRIVATE
    $<TARGET_GENEX_EVAL:ZelJuce,$<TARGET_PROPERTY:ZelJuce,INCLUDE_DIRECTORIES>>)
target_compile_definitions(ZelJuceHosting
    PRIVATE
        $<TARGET_GENEX_EVAL:ZelJuce,$<TARGET_PROPERTY:ZelJuce,COMPILE_DEFINITIONS>>
    PUBLIC
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1)
target_link_libraries(ZelJuceHosting
    PRIVATE juce::juce_recommended_config_flags
    PUBLIC ZelJuce)
set_target_properties(ZelJuceHosting PROPERTIES EXCLUDE_FROM_ALL ON)

# Sanitizer builds compile at -O1 (see ZELFX_SANITIZER), JUCE's targets too,
# which its recommended flags would give -O3.
if(ZELFX_SANITIZER)
    set_property(TARGET juce_recommended_config_flags
        PROPERTY INTERFACE_COMPILE_OPTIONS "$<$<CONFIG:Debug>:-g;-O0>")
endif()

# The framework: fx/dsp and fx/plugin, plain C++ without JUCE.
set(ZELFX_WARNINGS -Wall -Wextra)

add_library(ZelFx STATIC
    ${CMAKE_SOURCE_DIR}/fx/plugin/Specs.cpp
    ${CMAKE_SOURCE_DIR}/fx/plugin/Plugin.cpp
    ${CMAKE_SOURCE_DIR}/fx/plugin/HostParameters.cpp
    ${CMAKE_SOURCE_DIR}/fx/dsp/VectorBuilds.cpp
    ${CMAKE_SOURCE_DIR}/fx/dsp/TiltKernel.cpp
    ${CMAKE_SOURCE_DIR}/fx/dsp/ClipKernel.cpp
    ${CMAKE_SOURCE_DIR}/fx/dsp/FirKernel.cpp
    ${CMAKE_SOURCE_DIR}/fx/dsp/LoudnessKernel.cpp)
target_include_directories(ZelFx PUBLIC ${CMAKE_SOURCE_DIR})
# Highway's run-time choice of the kernels' build (libhwy); ARM64 has one
# build and needs only the headers.
if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
    find_package(hwy CONFIG REQUIRED)
    target_link_libraries(ZelFx PUBLIC hwy::hwy)
endif()
# No contraction by the compiler: the DSP rounds exactly where it says so.
target_compile_options(ZelFx PUBLIC -ffp-contract=off PRIVATE ${ZELFX_WARNINGS})
# Each plug-in binary keeps its own copy of the framework to itself.
set_target_properties(ZelFx PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# Where `cmake --install` puts things, decided when installing: into the
# user's own folders (~/.vst3, ~/.lv2, ~/.clap, ~/.local/bin, the desktop
# entries and icons under ~/.local/share) when the prefix is the default one,
# into the standard layout under any other prefix (P/lib/vst3, P/lib/lv2,
# P/lib/clap, P/bin, P/share; `--prefix /usr` and the Debian package install
# system-wide). The package's documents and lintian's overrides are
# installed only into a prefix.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(ZELFX_DEFAULT_PREFIX "${CMAKE_INSTALL_PREFIX}" CACHE INTERNAL "")
endif()
set(ZELFX_PACKAGE zelaudio-plugins)
set(ZELFX_USER_vst3 .vst3)
set(ZELFX_USER_lv2 .lv2)
set(ZELFX_USER_clap .clap)
set(ZELFX_USER_bin .local/bin)
set(ZELFX_USER_applications .local/share/applications)
set(ZELFX_USER_icons .local/share/icons/hicolor/scalable/apps)
set(ZELFX_USER_man .local/share/man/man1)
set(ZELFX_USER_doc "")
set(ZELFX_USER_lintian "")
set(ZELFX_SYSTEM_vst3 lib/vst3)
set(ZELFX_SYSTEM_lv2 lib/lv2)
set(ZELFX_SYSTEM_clap lib/clap)
set(ZELFX_SYSTEM_bin bin)
set(ZELFX_SYSTEM_applications share/applications)
set(ZELFX_SYSTEM_icons share/icons/hicolor/scalable/apps)
set(ZELFX_SYSTEM_man share/man/man1)
set(ZELFX_SYSTEM_doc share/doc/${ZELFX_PACKAGE})
set(ZELFX_SYSTEM_lintian share/lintian/overrides)

# Installs a bundle (kind vst3, lv2 or clap), a program (kind bin) or a
# file of the package's (applications, icons, man, doc, lintian). A
# plug-in's library is not a program: it is installed without the execute
# bits. `--strip`, and the Debian package, strip every ELF file installed as
# Debian strips its own packages': programs of everything, plug-ins of all
# but their dynamic symbols, both without the compiler's comments.
function(zelfx_install kind path component)
    install(CODE "
        if(\"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"${ZELFX_DEFAULT_PREFIX}\" AND DEFINED ENV{HOME})
            set(destination \"\$ENV{HOME}/${ZELFX_USER_${kind}}\")
            set(wanted \"${ZELFX_USER_${kind}}\")
        else()
            set(destination \"\${CMAKE_INSTALL_PREFIX}/${ZELFX_SYSTEM_${kind}}\")
            set(wanted TRUE)
        endif()
        if(wanted)
            file(INSTALL \"${path}\" DESTINATION \"\${destination}\" USE_SOURCE_PERMISSIONS)
            get_filename_component(name \"${path}\" NAME)
            set(installed \"\$ENV{DESTDIR}\${destination}/\${name}\")
            if(IS_DIRECTORY \"\${installed}\")
                file(GLOB_RECURSE installed \"\${installed}/*\")
            endif()
            foreach(file \${installed})
                file(READ \"\${file}\" magic LIMIT 4 HEX)
                if(NOT magic STREQUAL \"7f454c46\")
                    continue()
                endif()
                set(how --strip-all)
                if(NOT \"${kind}\" STREQUAL bin)
                    set(how --strip-unneeded)
                    file(CHMOD \"\${file}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
                endif()
                if(CMAKE_INSTALL_DO_STRIP)
                    execute_process(COMMAND \"${CMAKE_STRIP}\" \${how}
                        --remove-section=.comment --remove-section=.note \"\${file}\"
                        COMMAND_ERROR_IS_FATAL ANY)
                endif()
            endforeach()
        endif()
        " COMPONENT ${component})
endfunction()

set(ZELFX_COMPANY "Zel Audio")
set(ZELFX_WEBSITE "https://zelaudio.example")
set(ZELFX_EMAIL "support@zelaudio.example")
set(ZELFX_MANUFACTURER_CODE Zela)
set(ZELFX_URI_BASE "${ZELFX_WEBSITE}/plugins")

# The shell: its processor and editor compile once per product, with the
# product's effect; what knows no effect compiles once, into ZelShell.
set(ZELFX_SHELL_SOURCES
    ${CMAKE_SOURCE_DIR}/shell/processor/PluginProcessor.cpp
    ${CMAKE_SOURCE_DIR}/shell/editor/PluginEditor.cpp)
if(TARGET ZelJuce)
    add_library(ZelShell STATIC ${CMAKE_SOURCE_DIR}/shell/processor/StateDocument.cpp)
    target_include_directories(ZelShell PUBLIC
        ${CMAKE_SOURCE_DIR}/shell/processor ${CMAKE_SOURCE_DIR}/shell/editor ${CMAKE_SOURCE_DIR}/shell)
    target_compile_options(ZelShell PRIVATE ${ZELFX_WARNINGS})
    target_link_libraries(ZelShell
        PUBLIC ZelJuce
        PRIVATE juce::juce_recommended_config_flags EXPAT::EXPAT)
    set_target_properties(ZelShell PROPERTIES
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endif()

# One product: the shell compiled with the product's effect, wrapped as
# VST3 and Standalone (and AU on macOS) by JUCE and as LV2 and CLAP by the
# shell's own clients, described to hosts in one line; `clap_feature` is the
# CLAP feature naming its kind ("distortion", "equalizer"), `lv2_class` its
# class in LV2's core ("DistortionPlugin", "EQPlugin").
function(zelfx_add_product name dir code description clap_feature lv2_class)
    set(formats VST3 Standalone)
    if(APPLE)
        list(APPEND formats AU)
    endif()
    juce_add_plugin(${name}
        COMPANY_NAME "${ZELFX_COMPANY}"
        COMPANY_WEBSITE "${ZELFX_WEBSITE}"
        COMPANY_EMAIL "${ZELFX_EMAIL}"
        DESCRIPTION "${description}"
        PRODUCT_NAME "${name}"
        VERSION 0.2.6
        BUNDLE_ID "example.zelaudio.${dir}"
        PLUGIN_MANUFACTURER_CODE ${ZELFX_MANUFACTURER_CODE}
        PLUGIN_CODE ${code}
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        COPY_PLUGIN_AFTER_BUILD FALSE
        VST3_CATEGORIES Fx
        LV2URI "${ZELFX_URI_BASE}/${dir}"
        FORMATS ${formats})
    target_sources(${name} PRIVATE ${ZELFX_SHELL_SOURCES})
    # JUCE hides the plug-in's own code, but the C++ library's template
    # instances and the audio loop's resolver stay exported; a version script
    # keeps each binary down to its format's entry points.
    zelfx_add_lv2(${name} ${lv2_class})
    zelfx_add_clap(${name} ${dir} ${clap_feature})
    foreach(format VST3 LV2 CLAP)
        set(exports ${CMAKE_SOURCE_DIR}/cmake/${format}Exports.map)
        target_link_options(${name}_${format} PRIVATE "LINKER:--version-script=${exports}")
        set_property(TARGET ${name}_${format} APPEND PROPERTY LINK_DEPENDS ${exports})
    endforeach()
    target_include_directories(${name} PUBLIC
        ${CMAKE_SOURCE_DIR}/shell/processor ${CMAKE_SOURCE_DIR}/shell/editor ${CMAKE_SOURCE_DIR}/shell
        ${CMAKE_SOURCE_DIR}/effects/${dir})
    target_compile_definitions(${name} PUBLIC JucePlugin_LV2URI="${ZELFX_URI_BASE}/${dir}")
    target_compile_options(${name} PRIVATE ${ZELFX_WARNINGS})
    # JUCE's modules are compiled once, in ZelJuce; the tests, benchmarks and
    # tools link the product's shared code with the same definitions.
    target_link_libraries(${name}
        PRIVATE
            ZelShell
            ZelJuce
            juce::juce_recommended_config_flags
            juce::juce_recommended_warning_flags
        PUBLIC
            ZelFx)

    zelfx_install(vst3
        "$<GENEX_EVAL:$<TARGET_PROPERTY:${name}_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>" plugins)
    zelfx_install(lv2 "$<TARGET_FILE_DIR:${name}_LV2>" plugins)
    zelfx_install(clap "$<TARGET_FILE:${name}_CLAP>" plugins)
    zelfx_install(bin "$<TARGET_FILE:${name}_Standalone>" plugins)
endfunction()

# A product's LV2 bundle, where JUCE put it before (the bundle and binary
# names are what hosts' saved projects know): the shell's LV2 client, and the
# description the product's processor writes of its ports right after the
# binary is linked.
function(zelfx_add_lv2 name lv2_class)
    set(bundle ${CMAKE_CURRENT_BINARY_DIR}/${name}_artefacts/$<CONFIG>/LV2/${name}.lv2)
    add_executable(${name}_Lv2Description
        ${CMAKE_SOURCE_DIR}/clients/lv2/Lv2Description.cpp ${CMAKE_SOURCE_DIR}/clients/lv2/Lv2Ports.cpp)
    zelfx_use_product(${name}_Lv2Description ${name})
    target_compile_definitions(${name}_Lv2Description PRIVATE ZELFX_LV2_CLASS="${lv2_class}")
    add_library(${name}_LV2 MODULE
        ${CMAKE_SOURCE_DIR}/clients/lv2/Lv2Client.cpp ${CMAKE_SOURCE_DIR}/clients/lv2/Lv2Ports.cpp
        ${CMAKE_SOURCE_DIR}/clients/lv2/Lv2Ui.cpp ${CMAKE_SOURCE_DIR}/clients/core/MessageLoop.cpp
        ${CMAKE_SOURCE_DIR}/clients/core/EditorHost.cpp)
    zelfx_use_product(${name}_LV2 ${name})
    set_target_properties(${name}_LV2 PROPERTIES
        OUTPUT_NAME ${name}
        LIBRARY_OUTPUT_DIRECTORY ${bundle}
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    add_dependencies(${name}_LV2 ${name}_Lv2Description)
    # A new description program writes the bundle's description again.
    set_property(TARGET ${name}_LV2 APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${name}_Lv2Description>)
    add_custom_command(TARGET ${name}_LV2 POST_BUILD
        COMMAND ${name}_Lv2Description ${bundle} $<TARGET_FILE_NAME:${name}_LV2>
        VERBATIM)
endfunction()

# A product's CLAP plug-in, one file: the shell's CLAP client on the
# product's processor.
function(zelfx_add_clap name dir feature)
    add_library(${name}_CLAP MODULE
        ${CMAKE_SOURCE_DIR}/clients/clap/ClapClient.cpp ${CMAKE_SOURCE_DIR}/clients/clap/ClapEditor.cpp
        ${CMAKE_SOURCE_DIR}/clients/core/MessageLoop.cpp
        ${CMAKE_SOURCE_DIR}/clients/core/EditorHost.cpp)
    zelfx_use_product(${name}_CLAP ${name})
    target_include_directories(${name}_CLAP SYSTEM PRIVATE ${ZELFX_CLAP_INCLUDE_DIR})
    target_compile_definitions(${name}_CLAP PRIVATE
        ZELFX_CLAP_ID="example.zelaudio.${dir}" ZELFX_CLAP_FEATURE="${feature}")
    set_target_properties(${name}_CLAP PROPERTIES
        OUTPUT_NAME ${name}
        PREFIX ""
        SUFFIX .clap
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name}_artefacts/$<CONFIG>/CLAP
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# A test, benchmark or tool that runs a product's real processor: it links the
# product's shared code (JUCE included) and compiles with its definitions.
function(zelfx_use_product target product)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:${product},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:${product},COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE ${ZELFX_WARNINGS})
    target_link_libraries(${target} PRIVATE ${product})
endfunction()

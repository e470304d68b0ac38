# The plug-in, its JUCE library and its JUCE-based tests and tools.
find_package(JUCE CONFIG REQUIRED)

set(ESRAJ_PRODUCT_NAME "Brevalune Esraj")
set(ESRAJ_COMPANY_NAME "Brevalune Audio")
set(ESRAJ_COMPANY_WEBSITE "https://brevalune.example")
set(ESRAJ_COMPANY_EMAIL "support@brevalune.example")
set(ESRAJ_LV2_URI "https://brevalune.example/plugins/esraj")
# Opened by the copy warning's "How to fix" link.
set(ESRAJ_HELP_URL "https://brevalune.example/help/another-copy" CACHE STRING
    "Help page about another installed copy of the plug-in")

# The resources, embedded in the namespace MorvintData. Regenerated whenever a
# resource file changes.
set(ESRAJ_RESOURCE_FILES
    ${CMAKE_SOURCE_DIR}/resources/Inter-Light.ttf
    ${CMAKE_SOURCE_DIR}/resources/Inter-Regular.ttf
    ${CMAKE_SOURCE_DIR}/resources/Inter-SemiBold.ttf
    ${CMAKE_SOURCE_DIR}/resources/Inter-Bold.ttf
    ${CMAKE_SOURCE_DIR}/resources/factory.json
    ${CMAKE_SOURCE_DIR}/resources/artwork.jpg)
set(ESRAJ_RESOURCE_DIR ${CMAKE_BINARY_DIR}/resources)
file(MAKE_DIRECTORY ${ESRAJ_RESOURCE_DIR})
add_custom_command(
    OUTPUT ${ESRAJ_RESOURCE_DIR}/BinaryData.h ${ESRAJ_RESOURCE_DIR}/BinaryData.cpp
    COMMAND ${CMAKE_COMMAND} -DOUT_DIR=${ESRAJ_RESOURCE_DIR} -DNAMESPACE=MorvintData
            "-DFILES=${ESRAJ_RESOURCE_FILES}" -P ${CMAKE_SOURCE_DIR}/cmake/EmbedResources.cmake
    DEPENDS ${ESRAJ_RESOURCE_FILES} ${CMAKE_SOURCE_DIR}/cmake/EmbedResources.cmake
    COMMENT "Embedding resources"
    VERBATIM)
add_library(esraj_resources STATIC ${ESRAJ_RESOURCE_DIR}/BinaryData.cpp)
target_include_directories(esraj_resources PUBLIC ${ESRAJ_RESOURCE_DIR})
set_target_properties(esraj_resources PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden)

# Processor, presets and editor with JUCE compiled once, shared by the plug-in,
# the tests and the tools. JUCE's plug-in hosting is left out: a plug-in
# carries no host (esraj_core_hosting below has it, for the tests).
file(GLOB ESRAJ_CORE_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/processor/*.cpp
    ${CMAKE_SOURCE_DIR}/presets/*.cpp
    ${CMAKE_SOURCE_DIR}/editor/*.cpp)
list(FILTER ESRAJ_CORE_SOURCES EXCLUDE REGEX "/PluginEntry\\.cpp$")

set(ESRAJ_CORE_JUCE_MODULES
    juce::juce_audio_utils
    juce::juce_audio_processors
    juce::juce_gui_extra
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS)

add_library(esraj_core STATIC ${ESRAJ_CORE_SOURCES})
target_include_directories(esraj_core PUBLIC
    ${CMAKE_SOURCE_DIR}/processor
    ${CMAKE_SOURCE_DIR}/presets
    ${CMAKE_SOURCE_DIR}/editor)
target_compile_definitions(esraj_core PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    ESRAJ_PRODUCT_NAME="${ESRAJ_PRODUCT_NAME}"
    ESRAJ_COMPANY_NAME="${ESRAJ_COMPANY_NAME}"
    ESRAJ_VERSION_STRING="${PROJECT_VERSION}"
    ESRAJ_HELP_URL="${ESRAJ_HELP_URL}")
target_link_libraries(esraj_core
    PUBLIC
        esraj_engine
        esraj_resources
        juce::juce_recommended_config_flags
    PRIVATE
        ${ESRAJ_CORE_JUCE_MODULES})
target_include_directories(esraj_core INTERFACE
    $<TARGET_PROPERTY:esraj_core,INCLUDE_DIRECTORIES>)
target_compile_definitions(esraj_core INTERFACE
    $<TARGET_PROPERTY:esraj_core,COMPILE_DEFINITIONS>)
target_compile_options(esraj_core PRIVATE -Wno-dangling-pointer)
set_target_properties(esraj_core PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

# The same library with JUCE's VST3 and LV2 hosting (and the lilv, sord, serd
# and sratom it bundles), for tests and tools that load the built plug-ins.
# Only the sources of JUCE's juce_audio_processors module depend on the
# hosting switches (the other modules' headers merely declare the hosting
# classes then), so this library takes every other object of esraj_core as it
# is and compiles that module's sources again with hosting on.
get_target_property(ESRAJ_HOSTING_SOURCES juce_audio_processors INTERFACE_SOURCES)
set(objects_of_hosting_sources "")
foreach(source IN LISTS ESRAJ_HOSTING_SOURCES)
    get_filename_component(name "${source}" NAME)
    string(REPLACE "." "\\." name "${name}")
    list(APPEND objects_of_hosting_sources "/${name}\\.o$")
endforeach()
list(JOIN objects_of_hosting_sources "|" objects_of_hosting_sources)
add_library(esraj_core_hosting STATIC
    "$<FILTER:$<TARGET_OBJECTS:esraj_core>,EXCLUDE,${objects_of_hosting_sources}>"
    ${ESRAJ_HOSTING_SOURCES})
target_include_directories(esraj_core_hosting PUBLIC
    $<TARGET_PROPERTY:esraj_core,INCLUDE_DIRECTORIES>)
target_compile_definitions(esraj_core_hosting PUBLIC
    $<TARGET_PROPERTY:esraj_core,COMPILE_DEFINITIONS>
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1)
target_compile_options(esraj_core_hosting PRIVATE
    $<TARGET_PROPERTY:esraj_core,COMPILE_OPTIONS>)
# esraj_core's link dependencies, JUCE's as link-only items: named directly,
# JUCE's module targets would bring their sources to compile once more.
add_library(esraj_core_links INTERFACE)
foreach(module IN LISTS ESRAJ_CORE_JUCE_MODULES)
    target_link_libraries(esraj_core_links INTERFACE $<LINK_ONLY:${module}>)
endforeach()
target_link_libraries(esraj_core_hosting PUBLIC
    esraj_engine
    esraj_resources
    juce::juce_recommended_config_flags
    esraj_core_links)
set_target_properties(esraj_core_hosting PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

set(ESRAJ_FORMATS VST3 LV2 Standalone)
if(APPLE)
    list(APPEND ESRAJ_FORMATS AU)
endif()

juce_add_plugin(BrevaluneEsraj
    PRODUCT_NAME "${ESRAJ_PRODUCT_NAME}"
    COMPANY_NAME "${ESRAJ_COMPANY_NAME}"
    COMPANY_WEBSITE "${ESRAJ_COMPANY_WEBSITE}"
    COMPANY_EMAIL "${ESRAJ_COMPANY_EMAIL}"
    VERSION ${PROJECT_VERSION}
    PLUGIN_MANUFACTURER_CODE Brvl
    PLUGIN_CODE Esrj
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    LV2URI "${ESRAJ_LV2_URI}"
    VST3_CATEGORIES Instrument Synth
    AU_MAIN_TYPE kAudioUnitType_MusicDevice
    FORMATS ${ESRAJ_FORMATS})

# Debian's JUCE replaces the LV2 URI with a relative default unless the
# wrapper sees it defined here.
target_compile_definitions(BrevaluneEsraj PUBLIC
    JucePlugin_LV2URI="${ESRAJ_LV2_URI}"
    JUCE_DISPLAY_SPLASH_SCREEN=0)
target_sources(BrevaluneEsraj PRIVATE ${CMAKE_SOURCE_DIR}/processor/PluginEntry.cpp)
target_link_libraries(BrevaluneEsraj PUBLIC esraj_core)

# Each format's entry point is a layer of the project's own in front of
# JUCE's (processor/formats/), which screens what a host hands over before
# JUCE's client parses it. JUCE's client sources are compiled in every format
# target, so JUCE's entry point is renamed only where its own format is built.
function(esraj_rename_juce_entry format source from to)
    set_property(SOURCE ${JUCE_MODULES_DIR}/juce_audio_plugin_client/${source} APPEND PROPERTY COMPILE_DEFINITIONS
        "$<$<STREQUAL:$<TARGET_PROPERTY:NAME>,BrevaluneEsraj_${format}>:${from}=${to}>")
endfunction()
esraj_rename_juce_entry(VST3 juce_audio_plugin_client_VST3.cpp GetPluginFactory juceGetPluginFactory)
target_sources(BrevaluneEsraj_VST3 PRIVATE ${CMAKE_SOURCE_DIR}/processor/formats/Vst3Entry.cpp)
esraj_rename_juce_entry(LV2 juce_audio_plugin_client_LV2.cpp lv2_descriptor juceLv2Descriptor)
target_sources(BrevaluneEsraj_LV2 PRIVATE ${CMAKE_SOURCE_DIR}/processor/formats/Lv2Entry.cpp)
# The Standalone's application class is the project's own.
target_compile_definitions(BrevaluneEsraj_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
target_sources(BrevaluneEsraj_Standalone PRIVATE ${CMAKE_SOURCE_DIR}/processor/formats/StandaloneApp.cpp)

# A plug-in binary exports its format's entry points and nothing else. Hidden
# visibility keeps JUCE's and the project's code in; the version script also
# hides the libstdc++ template instances, which namespace std gives default
# visibility.
function(esraj_export_only target)
    list(JOIN ARGN "; " names)
    set(script ${CMAKE_BINARY_DIR}/${target}.exports)
    file(CONFIGURE OUTPUT ${script} CONTENT "{\n  global: ${names};\n  local: *;\n};\n")
    target_link_options(${target} PRIVATE -Wl,--version-script=${script})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
esraj_export_only(BrevaluneEsraj_VST3 GetPluginFactory ModuleEntry ModuleExit)
esraj_export_only(BrevaluneEsraj_LV2 lv2_descriptor lv2ui_descriptor)

# The LV2 bundle's Turtle corrected after juce_lv2_helper has written it: the
# scale points of the processor's choice parameters get their choice indices
# in place of normalised values, and the maker's e-mail a mailto: link. The
# bundle is written again whenever the correcting script changes.
set(ESRAJ_CHOICE_PARAMETERS sa thaat intonation off_notes size breath)
string(REPLACE ";" "," choices "${ESRAJ_CHOICE_PARAMETERS}")
add_custom_command(TARGET BrevaluneEsraj_LV2 POST_BUILD
    COMMAND ${CMAKE_COMMAND} "-DTTL=$<TARGET_FILE_DIR:BrevaluneEsraj_LV2>/dsp.ttl" "-DCHOICES=${choices}"
            -P ${CMAKE_SOURCE_DIR}/cmake/FixLv2Turtle.cmake
    VERBATIM)
set_property(TARGET BrevaluneEsraj_LV2 APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/FixLv2Turtle.cmake)

# Makes a program a plug-in host for the built plug-ins: JUCE's hosting with
# the project's library (esraj_core_hosting) and the render support, built
# after the VST3 and LV2 plug-ins, which it finds under ESRAJ_BUILD_DIR. The
# render support's objects are taken as they are: linking
# esraj_render_support would bring in esraj_core too.
function(esraj_link_hosting target)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:esraj_render_support>)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:esraj_render_support,INTERFACE_INCLUDE_DIRECTORIES>)
    target_link_libraries(${target} PRIVATE esraj_core_hosting)
    target_compile_definitions(${target} PRIVATE ESRAJ_BUILD_DIR="${CMAKE_BINARY_DIR}")
    add_dependencies(${target} BrevaluneEsraj_VST3 BrevaluneEsraj_LV2)
endfunction()

# JUCE-based tests: one executable per folder, each linking the shared library,
# or, with HOSTING, made a plug-in host by esraj_link_hosting.
function(esraj_add_juce_tests name folder)
    cmake_parse_arguments(PARSE_ARGV 2 arg "HOSTING" "" "")
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
    if(sources)
        add_executable(${name} ${sources})
        if(arg_HOSTING)
            esraj_link_hosting(${name})
        else()
            target_link_libraries(${name} PRIVATE esraj_core)
        endif()
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
        target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
        target_compile_definitions(${name} PRIVATE
            ESRAJ_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/${folder}"
            ESRAJ_BUILD_DIR="${CMAKE_BINARY_DIR}")
        esraj_sandbox_tests(${name})
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120)
    endif()
endfunction()

esraj_add_juce_tests(processor_tests processor)
target_link_libraries(processor_tests PRIVATE esraj_render_support)
# Some tests run the render tool itself.
add_dependencies(processor_tests esraj_render)
target_compile_definitions(processor_tests PRIVATE ESRAJ_RENDER_TOOL="$<TARGET_FILE:esraj_render>")
# FNV-1a of a minute of the built-in phrase at 48 kHz, recorded from the
# straightforward engine before optimisation.
target_compile_definitions(processor_tests PRIVATE ESRAJ_LONG_RENDER_CHECKSUM=0xa3f24bc42a3b15acull)
esraj_add_juce_tests(presets_tests presets)
# Replaces the allocation functions of the whole program, so it cannot run
# under a sanitizer's own allocator.
if(NOT ESRAJ_SANITIZE)
    esraj_add_juce_tests(realtime_tests realtime)
endif()
esraj_add_juce_tests(concurrency_tests concurrency)
esraj_add_juce_tests(editor_tests editor)

add_subdirectory(${CMAKE_SOURCE_DIR}/tools ${CMAKE_BINARY_DIR}/tools)

# Loads the built plug-ins through JUCE's hosting code.
esraj_add_juce_tests(hosting_tests hosting HOSTING)
find_program(ESRAJ_TOOL_SORDI sordi)
target_compile_definitions(hosting_tests PRIVATE ESRAJ_SORDI="${ESRAJ_TOOL_SORDI}")

# Real windows on a private X server the program starts itself: the
# Standalone app and the plug-ins' editors in JUCE's host.
find_package(X11 REQUIRED)
add_executable(editor_window_tests
    ${CMAKE_SOURCE_DIR}/tests/editor/windows/test_windows.cpp
    ${CMAKE_SOURCE_DIR}/tests/editor/windows/XvfbDisplay.cpp)
esraj_link_hosting(editor_window_tests)
target_link_libraries(editor_window_tests PRIVATE GTest::gtest X11::X11)
target_include_directories(editor_window_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
add_dependencies(editor_window_tests BrevaluneEsraj_VST3 BrevaluneEsraj_LV2 BrevaluneEsraj_Standalone)
esraj_sandbox_tests(editor_window_tests)
gtest_discover_tests(editor_window_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)

# Real LV2 hosts on the built bundle.
add_subdirectory(${CMAKE_SOURCE_DIR}/tests/lv2 ${CMAKE_BINARY_DIR}/tests/lv2)
add_subdirectory(${CMAKE_SOURCE_DIR}/tests/scripts ${CMAKE_BINARY_DIR}/tests/scripts)
# The format layers driven from the VST3 SDK and the lv2 headers alone.
add_subdirectory(${CMAKE_SOURCE_DIR}/tests/formats ${CMAKE_BINARY_DIR}/tests/formats)
# What the plug-in binaries export.
add_subdirectory(${CMAKE_SOURCE_DIR}/tests/exports ${CMAKE_BINARY_DIR}/tests/exports)

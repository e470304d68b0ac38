# The plug-in, its JUCE library and its JUCE-based tests and tools.
find_package(JUCE CONFIG REQUIRED)

set(ESRAJ_PRODUCT_NAME "Brevalune Esraj")
set(ESRAJ_COMPANY_NAME "Brevalune Audio")
set(ESRAJ_COMPANY_WEBSITE "https://brevalune.example")
set(ESRAJ_COMPANY_EMAIL "support@brevalune.example")
set(ESRAJ_LV2_URI "https://brevalune.example/plugins/esraj")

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
set_target_properties(esraj_resources PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Processor, presets and editor with JUCE compiled once, shared by the plug-in,
# the tests and the tools.
file(GLOB ESRAJ_CORE_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/processor/*.cpp
    ${CMAKE_SOURCE_DIR}/presets/*.cpp
    ${CMAKE_SOURCE_DIR}/editor/*.cpp)
list(FILTER ESRAJ_CORE_SOURCES EXCLUDE REGEX "/PluginEntry\\.cpp$")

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
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    ESRAJ_PRODUCT_NAME="${ESRAJ_PRODUCT_NAME}"
    ESRAJ_COMPANY_NAME="${ESRAJ_COMPANY_NAME}"
    ESRAJ_VERSION_STRING="${PROJECT_VERSION}")
target_link_libraries(esraj_core
    PUBLIC
        esraj_engine
        esraj_resources
        juce::juce_recommended_config_flags
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_gui_extra
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
target_include_directories(esraj_core INTERFACE
    $<TARGET_PROPERTY:esraj_core,INCLUDE_DIRECTORIES>)
target_compile_definitions(esraj_core INTERFACE
    $<TARGET_PROPERTY:esraj_core,COMPILE_DEFINITIONS>)
target_compile_options(esraj_core PRIVATE -Wno-dangling-pointer)
set_target_properties(esraj_core PROPERTIES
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
target_link_libraries(BrevaluneEsraj PUBLIC esraj_core)

# JUCE-based tests: one executable per folder, each linking the shared library.
function(esraj_add_juce_tests name folder)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
    if(sources)
        add_executable(${name} ${sources})
        target_link_libraries(${name} PRIVATE esraj_core GTest::gtest_main)
        target_compile_definitions(${name} PRIVATE
            ESRAJ_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/${folder}"
            ESRAJ_BUILD_DIR="${CMAKE_BINARY_DIR}")
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120)
    endif()
endfunction()

esraj_add_juce_tests(processor_tests processor)
target_link_libraries(processor_tests PRIVATE esraj_render_support)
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

add_subdirectory(${CMAKE_SOURCE_DIR}/tools ${CMAKE_BINARY_DIR}/tools)

# Loads the built plug-ins through JUCE's hosting code.
add_executable(hosting_tests ${CMAKE_SOURCE_DIR}/tests/hosting/test_hosting.cpp)
target_link_libraries(hosting_tests PRIVATE esraj_render_support GTest::gtest_main)
find_program(ESRAJ_TOOL_SORDI sordi)
target_compile_definitions(hosting_tests PRIVATE
    ESRAJ_BUILD_DIR="${CMAKE_BINARY_DIR}"
    ESRAJ_SORDI="${ESRAJ_TOOL_SORDI}")
add_dependencies(hosting_tests BrevaluneEsraj_VST3 BrevaluneEsraj_LV2)
gtest_discover_tests(hosting_tests DISCOVERY_TIMEOUT 120)

# Real LV2 hosts on the built bundle.
add_subdirectory(${CMAKE_SOURCE_DIR}/tests/lv2 ${CMAKE_BINARY_DIR}/tests/lv2)

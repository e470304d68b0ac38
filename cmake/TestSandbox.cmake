# Every test but the engine's (which starts nothing and writes nothing) runs
# in namespaces of its own, made by tests/support/sandbox.py: whatever it
# starts or leaves outside the source and build folders (processes, servers,
# temporary folders, shared memory) goes with it, however it ends. Linux only.

# Debian's interpreter first: a version manager's shim on PATH can take ten
# times as long to start, and every test starts one.
find_program(ESRAJ_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(ESRAJ_PYTHON3 python3)

set(ESRAJ_TEST_SANDBOX "")
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(ESRAJ_TEST_SANDBOX ${ESRAJ_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/support/sandbox.py
        --keep ${CMAKE_SOURCE_DIR} --keep ${CMAKE_BINARY_DIR} --)
endif()

# For a test program whose tests gtest_discover_tests lists: CMake 3.25 runs
# the listing and each test through the target's CROSSCOMPILING_EMULATOR.
function(esraj_sandbox_tests target)
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${ESRAJ_TEST_SANDBOX})
endfunction()

# The sandbox seen from outside, so not itself sandboxed: a command that
# starts a JACK server and leaves litter behind leaves nothing, however it ends.
if(ESRAJ_TEST_SANDBOX)
    find_program(ESRAJ_TOOL_JACKD jackd)
    add_test(NAME sandbox_leaves_nothing
        COMMAND ${ESRAJ_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/support/test_sandbox.py
                ${CMAKE_SOURCE_DIR}/tests/support/sandbox.py ${ESRAJ_TOOL_JACKD})
    set_tests_properties(sandbox_leaves_nothing PROPERTIES TIMEOUT 120)
endif()

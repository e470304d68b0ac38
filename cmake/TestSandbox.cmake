# Every test but the engine's (which starts nothing and writes nothing) runs
# in namespaces of its own, made by tests/support/sandbox.py: whatever it
# starts or leaves outside the source and build folders (processes, servers,
# temporary folders, shared memory) goes with it, however it ends. Where the
# machine refuses namespaces, tests run directly (scripts/test.sh says so once).
# Linux only.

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
# starts a JACK server and leaves litter behind leaves nothing, however it
# ends (skipped where the machine refuses namespaces); and where they are
# refused, the command runs directly, never in namespaces made halfway.
if(ESRAJ_TEST_SANDBOX)
    find_program(ESRAJ_TOOL_JACKD jackd)
    add_test(NAME sandbox_leaves_nothing
        COMMAND ${ESRAJ_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/support/test_sandbox.py
                ${CMAKE_SOURCE_DIR}/tests/support/sandbox.py ${ESRAJ_TOOL_JACKD})
    set_tests_properties(sandbox_leaves_nothing PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
    add_test(NAME sandbox_falls_back
        COMMAND ${ESRAJ_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/support/test_sandbox_fallback.py
                ${CMAKE_SOURCE_DIR}/tests/support/sandbox.py)
    set_tests_properties(sandbox_falls_back PROPERTIES TIMEOUT 60)
endif()

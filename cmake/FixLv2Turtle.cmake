# Corrects the dsp.ttl that JUCE's juce_lv2_helper writes into the LV2 bundle.
# Run in script mode after the helper:
#   cmake -DTTL=<bundle>/dsp.ttl -DCHOICES=id,id,... -P FixLv2Turtle.cmake
#
# Scale points: JUCE 7.0.5 gives each entry of a choice menu its normalised
# value (0 to 1), while the parameter's declared range, the one hosts send
# values on, runs from its minimum to its maximum (0 to n-1 for a choice). So
# entry i of n is given the value minimum + i (maximum - minimum) / (n - 1).
#
# The maker's e-mail: JUCE writes "foaf:mbox <address>", a relative IRI that
# hosts resolve to a file inside the bundle; it becomes <mailto:address>. An
# empty or missing website or e-mail fails, as hosts would show a file there.
#
# The values are worked out from each entry's position, so running the script
# again on its own output changes nothing. It also fails when a parameter
# named in CHOICES has no scale points or a range that does not fit them.

if(NOT EXISTS "${TTL}")
    message(FATAL_ERROR "FixLv2Turtle: no file ${TTL}")
endif()
file(READ "${TTL}" ttl)
set(original "${ttl}")
string(REPLACE "," ";" choices "${CHOICES}")

foreach(id IN LISTS choices)
    # One parameter's block: from "plug:<id>" on its own line to the blank
    # line that ends it.
    string(FIND "${ttl}" "\nplug:${id}\n" start)
    if(start EQUAL -1)
        message(FATAL_ERROR "FixLv2Turtle: ${TTL} declares no parameter ${id}")
    endif()
    string(SUBSTRING "${ttl}" 0 ${start} before)
    string(SUBSTRING "${ttl}" ${start} -1 rest)
    string(FIND "${rest}" "\n\n" length)
    string(SUBSTRING "${rest}" 0 ${length} block)
    string(LENGTH "${block}" blockLength)
    string(SUBSTRING "${rest}" ${blockLength} -1 after)

    foreach(bound minimum maximum)
        if(NOT block MATCHES "lv2:${bound} (-?[0-9]+)[ \t]+;")
            message(FATAL_ERROR "FixLv2Turtle: parameter ${id} has no integral lv2:${bound}")
        endif()
        set(${bound} ${CMAKE_MATCH_1})
    endforeach()

    # The "rdf:value <number>" of each scale point, in the order written.
    set(fixed "")
    set(count 0)
    while(block MATCHES "rdf:value [-+0-9.eE]+")
        string(FIND "${block}" "${CMAKE_MATCH_0}" at)
        string(LENGTH "${CMAKE_MATCH_0}" matchLength)
        string(SUBSTRING "${block}" 0 ${at} head)
        math(EXPR next "${at} + ${matchLength}")
        string(SUBSTRING "${block}" ${next} -1 block)
        string(APPEND fixed "${head}rdf:value @${count}@")
        math(EXPR count "${count} + 1")
    endwhile()
    string(APPEND fixed "${block}")

    math(EXPR span "${maximum} - ${minimum}")
    math(EXPR steps "${count} - 1")
    if(count LESS 2 OR NOT fixed MATCHES "lv2:scalePoint")
        message(FATAL_ERROR "FixLv2Turtle: parameter ${id} has ${count} scale points")
    endif()
    math(EXPR remainder "${span} % ${steps}")
    if(NOT remainder EQUAL 0)
        message(FATAL_ERROR "FixLv2Turtle: the ${count} scale points of ${id} do not fall on integers "
                            "of its range ${minimum} to ${maximum}")
    endif()
    foreach(i RANGE ${steps})
        math(EXPR value "${minimum} + ${i} * ${span} / ${steps}")
        string(REPLACE "rdf:value @${i}@" "rdf:value ${value}" fixed "${fixed}")
    endforeach()

    set(ttl "${before}${fixed}${after}")
endforeach()

if(NOT ttl MATCHES "foaf:homepage <https?://[^>]+>")
    message(FATAL_ERROR "FixLv2Turtle: ${TTL} gives the maker no website (COMPANY_WEBSITE)")
endif()
if(NOT ttl MATCHES "foaf:mbox <([^>]*)>")
    message(FATAL_ERROR "FixLv2Turtle: ${TTL} gives the maker no e-mail (COMPANY_EMAIL)")
endif()
set(mbox "${CMAKE_MATCH_1}")
if(NOT mbox MATCHES "^mailto:")
    if(NOT mbox MATCHES "^[^:/@]+@[^:/@]+$")
        message(FATAL_ERROR "FixLv2Turtle: the maker's e-mail <${mbox}> is not an address (COMPANY_EMAIL)")
    endif()
    string(REPLACE "foaf:mbox <${mbox}>" "foaf:mbox <mailto:${mbox}>" ttl "${ttl}")
endif()

if(NOT ttl STREQUAL original)
    file(WRITE "${TTL}" "${ttl}")
endif()

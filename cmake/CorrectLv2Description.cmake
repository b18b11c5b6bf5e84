# Corrects the description that JUCE 7.0.5 writes into an LV2 bundle (TTL, the
# bundle's dsp.ttl) right after JUCE writes it, until Debian's JUCE writes it
# right:
# - The scale points of a choice or on/off parameter carry normalised values
#   (0, 0.333, 0.667, 1 for four choices) while the parameter's range, and the
#   values the plug-in takes from the host, are in the parameter's own units
#   (0 to 3): a host menu built from the labels selects the wrong choice. Point
#   k of n gets the value of its own choice, minimum + k (maximum - minimum) / (n - 1).
# - The maker's e-mail is written as a bare address, which hosts read as a file
#   next to the description; it becomes a mailto: address.
cmake_minimum_required(VERSION 3.22)

# Rewrites the scale points of one parameter's block.
function(correct_scale_points variable)
    set(block "${${variable}}")
    if(NOT block MATCHES "lv2:minimum ([^ \t\n;]+)[^\n]*\n.*lv2:maximum ([^ \t\n;]+)")
        message(FATAL_ERROR "${TTL}: a parameter with scale points has no range:\n${block}")
    endif()
    set(min ${CMAKE_MATCH_1})
    set(max ${CMAKE_MATCH_2})
    string(REGEX MATCHALL "rdf:value " points "${block}")
    list(LENGTH points count)
    math(EXPR steps "${count} - 1")
    if(NOT min MATCHES "^-?[0-9]+$" OR NOT max MATCHES "^-?[0-9]+$" OR steps LESS 1)
        message(FATAL_ERROR "${TTL}: cannot place ${count} scale points in ${min} to ${max}:\n${block}")
    endif()
    math(EXPR span "${max} - ${min}")
    math(EXPR remainder "${span} % ${steps}")
    if(NOT remainder EQUAL 0)
        message(FATAL_ERROR "${TTL}: ${count} scale points fall between the whole numbers of ${min} to ${max}:\n${block}")
    endif()

    set(corrected "")
    set(k 0)
    while(TRUE)
        string(FIND "${block}" "rdf:value " at)
        if(at EQUAL -1)
            break()
        endif()
        math(EXPR at "${at} + 10")
        string(SUBSTRING "${block}" 0 ${at} head)
        string(SUBSTRING "${block}" ${at} -1 block)
        string(REGEX MATCH "^[^ \t\n;]+" written "${block}")
        string(LENGTH "${written}" length)
        string(SUBSTRING "${block}" ${length} -1 block)
        math(EXPR value "${min} + ${k} * ${span} / ${steps}")
        string(APPEND corrected "${head}${value}")
        math(EXPR k "${k} + 1")
    endwhile()
    string(APPEND corrected "${block}")
    set(${variable} "${corrected}" PARENT_SCOPE)
endfunction()

file(READ "${TTL}" text)
# The description's subjects are separated by blank lines.
set(corrected "")
while(NOT text STREQUAL "")
    string(FIND "${text}" "\n\n" end)
    if(end EQUAL -1)
        set(block "${text}")
        set(text "")
    else()
        math(EXPR end "${end} + 2")
        string(SUBSTRING "${text}" 0 ${end} block)
        string(SUBSTRING "${text}" ${end} -1 text)
    endif()
    if(block MATCHES "lv2:scalePoint")
        correct_scale_points(block)
    endif()
    string(APPEND corrected "${block}")
endwhile()
string(REGEX REPLACE "foaf:mbox <([^:>]+)>" "foaf:mbox <mailto:\\1>" corrected "${corrected}")
file(WRITE "${TTL}" "${corrected}")

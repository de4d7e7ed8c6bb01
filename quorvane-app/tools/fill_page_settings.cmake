# Fills the page's footer with the application's built-in settings, read from the one header that
# holds them, so the footer and the two link commands cannot disagree; the page's stall bars with
# the core's stall thresholds, so the bars and the tier cannot disagree; and the page's poll with
# the application's period for it.
# Run as: cmake -DPAGE=dist/index.html -DSETTINGS=app_settings.hpp -DOUTPUT=out.html -P this
# (-DTHRESHOLDS=stall_thresholds.hpp names the thresholds' header and -DCADENCES=cadences.hpp the
# periods' header; by default the project's own; -DSTILL=ON turns every transition off, for the
# cost benchmark's floor).
cmake_minimum_required(VERSION 3.25)

file(READ "${SETTINGS}" settings)

function(read_setting out name)
    if(NOT settings MATCHES "${name} = \"([^\"\\\\]*)\"")
        message(FATAL_ERROR "${SETTINGS} holds no plain text setting ${name}")
    endif()
    # The value lands in HTML text.
    set(value "${CMAKE_MATCH_1}")
    string(REPLACE "&" "&amp;" value "${value}")
    string(REPLACE "<" "&lt;" value "${value}")
    string(REPLACE ">" "&gt;" value "${value}")
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

read_setting(maker maker_name)
read_setting(contact contact_link)
read_setting(repository repository_link)
# The footer shows the addresses themselves; the commands open the links.
string(REGEX REPLACE "^mailto:" "" contact "${contact}")
string(REGEX REPLACE "^https?://" "" repository "${repository}")

if(NOT DEFINED THRESHOLDS)
    set(THRESHOLDS
        "${CMAKE_CURRENT_LIST_DIR}/../../quorvane-core/src/pressure/stall_thresholds.hpp")
endif()
file(READ "${THRESHOLDS}" thresholds)

function(read_threshold out name)
    if(NOT thresholds MATCHES "float ${name} = ([0-9]+\\.[0-9]+)F;")
        message(FATAL_ERROR "${THRESHOLDS} holds no plain number ${name}")
    endif()
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

read_threshold(braced braced_stall)
read_threshold(strained strained_stall)

if(NOT DEFINED CADENCES)
    set(CADENCES "${CMAKE_CURRENT_LIST_DIR}/../src/main/cadences.hpp")
endif()
file(READ "${CADENCES}" cadences)
if(NOT cadences MATCHES "milliseconds page_poll_period\\{([0-9]+)\\};")
    message(FATAL_ERROR "${CADENCES} holds no plain period page_poll_period")
endif()
set(poll_ms "${CMAKE_MATCH_1}")

file(READ "${PAGE}" page)
foreach(pair "QUORVANE_MAKER|${maker}" "QUORVANE_CONTACT|${contact}"
             "QUORVANE_REPOSITORY|${repository}" "QUORVANE_BRACED_STALL|${braced}"
             "QUORVANE_STRAINED_STALL|${strained}" "QUORVANE_POLL_MS|${poll_ms}")
    string(FIND "${pair}" "|" bar)
    string(SUBSTRING "${pair}" 0 ${bar} token)
    math(EXPR start "${bar} + 1")
    string(SUBSTRING "${pair}" ${start} -1 value)
    string(FIND "${page}" "@${token}@" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${PAGE} has no place for @${token}@")
    endif()
    string(REPLACE "@${token}@" "${value}" page "${page}")
endforeach()
if(page MATCHES "@QUORVANE_[A-Z_]+@")
    message(FATAL_ERROR "${PAGE} holds an unknown setting ${CMAKE_MATCH_0}")
endif()
if(STILL)
    string(FIND "${page}" "</head>" head_end)
    if(head_end EQUAL -1)
        message(FATAL_ERROR "${PAGE} has no </head> to turn its transitions off before")
    endif()
    string(REPLACE "</head>" "<style>* { transition: none !important; }</style>\n</head>" page
           "${page}")
endif()
file(WRITE "${OUTPUT}" "${page}")

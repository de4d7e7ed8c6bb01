# Fills the page's footer with the application's built-in settings, read from the one header that
# holds them, so the footer and the two link commands cannot disagree.
# Run as: cmake -DPAGE=dist/index.html -DSETTINGS=app_settings.hpp -DOUTPUT=out.html -P this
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

file(READ "${PAGE}" page)
foreach(pair "QUORVANE_MAKER|${maker}" "QUORVANE_CONTACT|${contact}"
             "QUORVANE_REPOSITORY|${repository}")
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
file(WRITE "${OUTPUT}" "${page}")

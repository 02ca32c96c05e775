# Another answer key, for an examiner's own pictures: QZ_ANSWER_KEY, the sixty digits of the
# correct options in item order (A1 ... A12, B1 ... E12), goes into every build of the
# program, QZ.COM too, in the place of src/driver/answer_key.cpp. Items of series A and B
# have options 1 to 6, those of C to E options 1 to 8. QZ_KEY_SOURCE is the key's source.
set(QZ_ANSWER_KEY "" CACHE STRING
  "The correct option of each item, sixty digits; empty for the key of qz's own pictures")
set(QZ_KEY_SOURCE ${PROJECT_SOURCE_DIR}/src/driver/answer_key.cpp)
if(NOT QZ_ANSWER_KEY STREQUAL "")
  string(LENGTH "${QZ_ANSWER_KEY}" length)
  if(NOT length EQUAL 60)
    message(FATAL_ERROR "QZ_ANSWER_KEY has ${length} characters; it is sixty digits, the "
      "correct option of each item from A1 to E12")
  endif()
  set(table "")
  set(line "")
  foreach(i RANGE 59)
    string(SUBSTRING "${QZ_ANSWER_KEY}" ${i} 1 digit)
    math(EXPR series "${i} / 12")
    math(EXPR number "${i} % 12 + 1")
    string(SUBSTRING "ABCDE" ${series} 1 letter)
    set(top 8)
    if(i LESS 24)
      set(top 6)
    endif()
    if(NOT digit MATCHES "^[1-${top}]$")
      math(EXPR place "${i} + 1")
      message(FATAL_ERROR "QZ_ANSWER_KEY: character ${place}, the answer to item "
        "${letter}${number}, is '${digit}'; items A1 to B12 have options 1 to 6, items C1 to E12 "
        "options 1 to 8")
    endif()
    string(APPEND line " '${digit}',")
    if(number EQUAL 12)
      string(APPEND table "   ${line}\n")
      set(line "")
    endif()
  endforeach()
  set(QZ_KEY_SOURCE ${CMAKE_BINARY_DIR}/key/answer_key.cpp)
  string(CONCAT source
    "// The answer key that this build was given (QZ_ANSWER_KEY), one line a series, A to E.\n"
    "#include \"driver/driver.h\"\n\n"
    "const char answer_key[item_count] = {\n${table}};\n")
  file(CONFIGURE OUTPUT ${QZ_KEY_SOURCE} CONTENT "${source}")
  message(STATUS "The answer key: ${QZ_ANSWER_KEY}")
endif()

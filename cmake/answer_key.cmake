# Another answer key, for an examiner's own pictures: QZ_ANSWER_KEY, the sixty digits of the
# correct options in item order (A1 ... A12, B1 ... E12), goes into every build of the
# program, QZ.COM too, in the place of src/driver/answer_key.cpp; each digit is one of its
# item's options (the test's facts, build/facts/facts.cmake). QZ_KEY_SOURCE is the key's
# source.
set(QZ_ANSWER_KEY "" CACHE STRING
  "The correct option of each item, sixty digits; empty for the key of qz's own pictures")
set(QZ_KEY_SOURCE ${PROJECT_SOURCE_DIR}/src/driver/answer_key.cpp)
if(NOT QZ_ANSWER_KEY STREQUAL "")
  string(LENGTH "${QZ_ANSWER_KEY}" length)
  if(NOT length EQUAL QZ_ITEM_COUNT)
    message(FATAL_ERROR "QZ_ANSWER_KEY has ${length} characters; it is ${QZ_ITEM_COUNT} digits, "
      "the correct option of each item in order")
  endif()
  set(table "")
  set(line "")
  math(EXPR last "${QZ_ITEM_COUNT} - 1")
  foreach(i RANGE ${last})
    string(SUBSTRING "${QZ_ANSWER_KEY}" ${i} 1 digit)
    list(GET QZ_ITEM_NAMES ${i} name)
    list(GET QZ_OPTION_COUNTS ${i} top)
    if(NOT digit MATCHES "^[1-${top}]$")
      math(EXPR place "${i} + 1")
      message(FATAL_ERROR "QZ_ANSWER_KEY: character ${place}, the answer to item ${name}, is "
        "'${digit}'; item ${name} has options 1 to ${top}")
    endif()
    string(APPEND line " '${digit}',")
    math(EXPR number "(${i} + 1) % ${QZ_SERIES_ITEMS}")
    if(number EQUAL 0)
      string(APPEND table "   ${line}\n")
      set(line "")
    endif()
  endforeach()
  set(QZ_KEY_SOURCE ${CMAKE_BINARY_DIR}/key/answer_key.cpp)
  string(CONCAT source
    "// The answer key that this build was given (QZ_ANSWER_KEY), one line a series.\n"
    "#include \"driver/driver.h\"\n\n"
    "const char answer_key[item_count] = {\n${table}};\n")
  file(CONFIGURE OUTPUT ${QZ_KEY_SOURCE} CONTENT "${source}")
  message(STATUS "The answer key: ${QZ_ANSWER_KEY}")
endif()

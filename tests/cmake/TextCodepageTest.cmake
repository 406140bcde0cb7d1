# cmake -P: the names TORVIK_TEXT_CODEPAGE accepts and what they become.
# With -DREFUSE=<setting>: that setting must stop the configuration.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/TextCodepage.cmake)

if(DEFINED REFUSE)
  torvik_text_codepage("${REFUSE}" number iconv)
  message("accepted ${REFUSE} as ${number} ${iconv}")
  return()
endif()

# setting|number|iconv name
set(cases
  "|0|"
  "GBK|936|CP936"
  "gbk|936|CP936"
  "CP936|936|CP936"
  "936|936|CP936"
  "Windows-1252|1252|CP1252"
  " cp950 |950|CP950"
  "BIG5|950|CP950"
  "Shift_JIS|932|CP932"
  "SJIS|932|CP932"
  "UTF-8|65001|UTF-8"
  "utf8|65001|UTF-8"
  "65001|65001|UTF-8"
  "GB18030|54936|GB18030"
  "54936|54936|GB18030"
  "0437|437|CP437")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 setting)
  list(GET fields 1 expected_number)
  list(GET fields 2 expected_iconv)
  torvik_text_codepage("${setting}" number iconv)
  if(NOT number STREQUAL expected_number OR NOT iconv STREQUAL expected_iconv)
    message(SEND_ERROR "'${setting}' became ${number} '${iconv}', expected ${expected_number} '${expected_iconv}'")
  endif()
endforeach()

# The code page of the texts on both wires, from the TORVIK_TEXT_CODEPAGE
# setting: torvik_text_codepage(<setting> <number-var> <iconv-var>) sets the
# Windows code page number and the name iconv knows the code page by.
#   ""                          0 and "": the machine's own (the locale's
#                               character set on Linux, CP_ACP on Windows)
#   936, CP936, WINDOWS-936     936 and "CP936" (any number 1 to 65535)
#   GBK                         936 and "CP936"
#   GB18030, 54936              54936 and "GB18030"
#   BIG5                        950 and "CP950"
#   SHIFT_JIS, SJIS             932 and "CP932"
#   UTF-8, UTF8, 65001          65001 and "UTF-8"
# Names are read in any case. Anything else stops the configuration.
function(torvik_text_codepage setting number_var iconv_var)
  string(STRIP "${setting}" name)
  string(TOUPPER "${name}" name)
  if(name STREQUAL "")
    set(number 0)
  elseif(name MATCHES "^(CP|WINDOWS-)?([0-9]+)$")
    math(EXPR number "${CMAKE_MATCH_2}")
    if(number LESS 1 OR number GREATER 65535)
      message(FATAL_ERROR "TORVIK_TEXT_CODEPAGE: ${setting} is not a code page number (1 to 65535)")
    endif()
  elseif(name STREQUAL "GBK")
    set(number 936)
  elseif(name STREQUAL "GB18030")
    set(number 54936)
  elseif(name STREQUAL "BIG5")
    set(number 950)
  elseif(name STREQUAL "SHIFT_JIS" OR name STREQUAL "SJIS")
    set(number 932)
  elseif(name STREQUAL "UTF-8" OR name STREQUAL "UTF8")
    set(number 65001)
  else()
    message(FATAL_ERROR "TORVIK_TEXT_CODEPAGE: unknown code page ${setting}; give a Windows code page "
                        "number (936, CP936) or one of GBK, GB18030, BIG5, SHIFT_JIS, UTF-8")
  endif()
  if(number EQUAL 0)
    set(iconv "")
  elseif(number EQUAL 65001)
    set(iconv "UTF-8")
  elseif(number EQUAL 54936)
    set(iconv "GB18030")
  else()
    set(iconv "CP${number}")
  endif()
  set(${number_var} ${number} PARENT_SCOPE)
  set(${iconv_var} "${iconv}" PARENT_SCOPE)
endfunction()

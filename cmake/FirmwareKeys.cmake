# The SHA-256 of the DER SubjectPublicKeyInfo of each key in tests/keys: key
# pairs whose private halves anyone can read, for tests only.
set(TORVIK_TEST_KEY_FINGERPRINTS
  f489dda570039a20dbf594df0acbc599c5bf8a1fad9f825c0c2b1c5a4c586534  # root-public.pem
  5dbadec04050295a604184ea33062e7e980cf580185387d57d0c27bd094ae4b7  # stranger-public.pem
  616c547739d8335ae1046021baedb4acc9fe485128b8190914af1f3386a6dfb5) # vendor-public.pem

# torvik_public_keys_source(<pem> <out> <function> [ALLOW_TEST_KEYS] [SETTING <name>])
# Writes the source <out> defining `torvik::FirmwareTrust <function>()` with
# the ECDSA P-256 public keys of the PEM file <pem> (a relative path counts
# from the source tree) and their key ids (the first 8 bytes of the SHA-256
# of each key's DER form), both computed here so that the program computes
# neither. An empty <pem> gives a function returning no key. Configuration
# stops on a file that holds no key, anything but public keys, a key that the
# openssl command does not read as a P-256 public key, or, without
# ALLOW_TEST_KEYS, one of the repository's test keys (compared by content).
# Messages name SETTING, TORVIK_FIRMWARE_PUBLIC_KEY unless given.
function(torvik_public_keys_source pem out function)
  cmake_parse_arguments(K "ALLOW_TEST_KEYS" "SETTING" "" ${ARGN})
  if(NOT K_SETTING)
    set(K_SETTING TORVIK_FIRMWARE_PUBLIC_KEY)
  endif()
  set(keys "")
  set(ids "")
  if(NOT pem STREQUAL "")
    get_filename_component(pem "${pem}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
    if(NOT EXISTS "${pem}")
      message(FATAL_ERROR "${K_SETTING}: ${pem} does not exist")
    endif()
    if(NOT CMAKE_SCRIPT_MODE_FILE)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${pem}")
    endif()
    find_program(TORVIK_OPENSSL openssl)
    if(NOT TORVIK_OPENSSL)
      message(FATAL_ERROR "${K_SETTING} needs the openssl command (Debian package openssl)")
    endif()
    file(READ "${pem}" text)
    # A private key must never end up in a program.
    if(text MATCHES "PRIVATE KEY")
      message(FATAL_ERROR "${K_SETTING}: ${pem} holds a private key; give the public key file")
    endif()
    string(REGEX MATCHALL "-----BEGIN PUBLIC KEY-----[^-]*-----END PUBLIC KEY-----" blocks "${text}")
    string(REGEX MATCHALL "-----BEGIN " begins "${text}")
    list(LENGTH blocks count)
    list(LENGTH begins announced)
    if(count EQUAL 0)
      message(FATAL_ERROR "${K_SETTING}: ${pem} holds no public key")
    endif()
    if(NOT count EQUAL announced)
      message(FATAL_ERROR "${K_SETTING}: ${pem} holds something other than public keys")
    endif()
    set(scratch "${CMAKE_CURRENT_BINARY_DIR}/${function}-key")
    set(number 0)
    foreach(block IN LISTS blocks)
      math(EXPR number "${number} + 1")
      file(WRITE "${scratch}.pem" "${block}\n")
      execute_process(COMMAND ${TORVIK_OPENSSL} pkey -pubin -in "${scratch}.pem" -outform DER -out "${scratch}.der"
                      RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE why)
      if(NOT result EQUAL 0)
        message(FATAL_ERROR "${K_SETTING}: key ${number} of ${pem} is not a valid public key: ${why}")
      endif()
      file(READ "${scratch}.der" der HEX)
      file(SHA256 "${scratch}.der" fingerprint)
      file(REMOVE "${scratch}.pem" "${scratch}.der")
      if(NOT K_ALLOW_TEST_KEYS AND fingerprint IN_LIST TORVIK_TEST_KEY_FINGERPRINTS)
        message(FATAL_ERROR "${K_SETTING}: key ${number} of ${pem} is a test key of this repository, "
                            "whose private half is public; give the vendor's own key (TORVIK_ALLOW_TEST_KEYS=ON "
                            "allows test keys, for tests only)")
      endif()
      # DER SubjectPublicKeyInfo of a P-256 key: a fixed head, 04, X and Y.
      string(LENGTH "${der}" length)
      if(NOT length EQUAL 182 OR NOT der MATCHES "^3059301306072a8648ce3d020106082a8648ce3d03010703420004")
        message(FATAL_ERROR "${K_SETTING}: key ${number} of ${pem} is not an ECDSA P-256 key")
      endif()
      string(SUBSTRING "${der}" 52 130 point)
      string(REGEX REPLACE "(..)" "0x\\1, " point_bytes "${point}")
      string(SUBSTRING "${fingerprint}" 0 16 id)
      string(REGEX REPLACE "(..)" "0x\\1, " id_bytes "${id}")
      string(TOUPPER "${id}" id)
      list(APPEND ids ${id})
      string(APPEND keys "        {KeyId{${id_bytes}}, P256Point{${point_bytes}}},\n")
    endforeach()
    list(JOIN ids ", " id_list)
    if(K_SETTING STREQUAL "TORVIK_FIRMWARE_PUBLIC_KEY")
      message(STATUS "${function}: firmware signed by key id(s) ${id_list} from ${pem}")
    else()
      message(STATUS "${function}: ${K_SETTING} key id(s) ${id_list} from ${pem}")
    endif()
  elseif(K_SETTING STREQUAL "TORVIK_FIRMWARE_PUBLIC_KEY")
    message(STATUS "${function}: no firmware key, updates unsigned")
  endif()

  if(keys STREQUAL "")
    set(body "    return {};")
  else()
    set(body "    static constexpr TrustedKey kKeys[] = {\n${keys}    };\n    return {{std::begin(kKeys), std::end(kKeys)}};")
  endif()
  file(CONFIGURE OUTPUT "${out}" CONTENT "// Generated by cmake/FirmwareKeys.cmake from \"@pem@\".
#include \"trust/FirmwareTrust.h\"

#include <iterator>

namespace torvik {

FirmwareTrust @function@() {
@body@
}

}  // namespace torvik
" @ONLY)
endfunction()

# The Windows build's own set-up, included by the top-level CMakeLists.txt before any
# warning flag is set (GoogleTest's sources are not built with the project's warnings).
#
# - Every program is linked statically (C and C++ run-times, threads), so the .exe files
#   run as they are, under Wine as on Windows.
# - GoogleTest is built from the sources that Debian's googletest package ships.
# - OpenSSL's static libraries are built once from Debian's source package by
#   scripts/build-openssl-mingw.sh and cached in the build tree.
if(LG_SANITIZE OR LG_FUZZ)
  message(FATAL_ERROR "The sanitizers and fuzzers are not available in the Windows build")
endif()

add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601
                        __USE_MINGW_ANSI_STDIO=1
                        # localtime_r and gmtime_r over the C run-time's localtime_s.
                        _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
add_link_options(-static)

if(LG_BUILD_TESTS)
  set(LG_GOOGLETEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest's sources")
  if(NOT EXISTS ${LG_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest's sources are missing at ${LG_GOOGLETEST_SOURCE}: "
                        "install Debian's googletest package")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${LG_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
  set(GTest_FOUND TRUE)
endif()

set(LG_OPENSSL_DIR "${CMAKE_BINARY_DIR}/openssl" CACHE PATH
    "OpenSSL for Windows (include/, lib/), built there when missing")
if(NOT EXISTS ${LG_OPENSSL_DIR}/lib/libcrypto.a)
  message(STATUS "Building OpenSSL for ${LG_MINGW_ARCH} in ${LG_OPENSSL_DIR} (once)")
  execute_process(
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/build-openssl-mingw.sh ${LG_MINGW_ARCH}
            ${LG_OPENSSL_DIR}
    RESULT_VARIABLE lg_openssl_result)
  if(NOT lg_openssl_result EQUAL 0)
    message(FATAL_ERROR "OpenSSL for Windows could not be built (see above)")
  endif()
endif()
add_library(OpenSSL::Crypto STATIC IMPORTED GLOBAL)
set_target_properties(OpenSSL::Crypto PROPERTIES
  IMPORTED_LOCATION ${LG_OPENSSL_DIR}/lib/libcrypto.a
  INTERFACE_INCLUDE_DIRECTORIES ${LG_OPENSSL_DIR}/include
  INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;advapi32;user32")
add_library(OpenSSL::SSL STATIC IMPORTED GLOBAL)
set_target_properties(OpenSSL::SSL PROPERTIES
  IMPORTED_LOCATION ${LG_OPENSSL_DIR}/lib/libssl.a
  INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)
set(OpenSSL_FOUND TRUE)
set(OPENSSL_FOUND TRUE)

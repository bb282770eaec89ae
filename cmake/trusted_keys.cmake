# Public keys the application trusts: each is the base64 line of a minisign public key,
# built into the installation. Every such key follows one rule, so a key added later
# (the update-signing key, say) cannot be forgotten by it:
#
#   zel_trusted_key(<variable> DEVELOPMENT <base64 line> DOC <what it verifies>)
#
# The development keys' secret halves are in the repository, so anybody can sign with
# them. A build trusts one only when it asks for the development keys with
# -DZEL_DEVELOPMENT_KEYS=ON, as the test, demo and benchmark builds do; any other build must
# be given the real key, whatever its build type. Tying the rule to the key rather than to
# "Release" means that no other build type (None, RelWithDebInfo, a packager's own) slips
# through with a key everybody can sign with.
#
# <variable> is a cache entry the builder sets; it stays empty unless they do. Its value for
# the rest of the configuration is the key actually trusted.

option(ZEL_DEVELOPMENT_KEYS
  "Trust the development keys, whose secret halves are in the repository: for builds that only run tests, the demo or benchmarks"
  OFF)

function(zel_trusted_key variable)
  cmake_parse_arguments(PARSE_ARGV 1 key "" "DEVELOPMENT;DOC" "")
  set(${variable} "" CACHE STRING "minisign public key (base64 line) that ${key_DOC} are verified with")
  set(value "${${variable}}")
  set(how "Give the minisign public key that ${key_DOC} are verified with as -D${variable}=<base64 line>, "
          "or configure with -DZEL_DEVELOPMENT_KEYS=ON for a build that only runs tests, the demo or "
          "benchmarks (it then trusts the development key, whose secret half is in the repository).")
  string(JOIN "" how ${how})
  if(value STREQUAL "")
    if(NOT ZEL_DEVELOPMENT_KEYS)
      message(FATAL_ERROR "${variable} is not set. ${how}")
    endif()
    set(value "${key_DEVELOPMENT}")
  elseif(value STREQUAL key_DEVELOPMENT AND NOT ZEL_DEVELOPMENT_KEYS)
    message(FATAL_ERROR "${variable} is the development key. ${how}")
  endif()
  if(NOT value MATCHES "^[A-Za-z0-9+/]+=*$")
    message(FATAL_ERROR "${variable} must be the base64 line of a minisign public key")
  endif()
  if(value STREQUAL key_DEVELOPMENT)
    message(STATUS "${variable}: the development key (ZEL_DEVELOPMENT_KEYS=ON); not for distribution")
  endif()
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()

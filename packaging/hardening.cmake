# Debian's hardening flags, as `DEB_BUILD_MAINT_OPTIONS=hardening=+all
# dpkg-buildflags` gives them on Debian 12: the stack protector, format
# checks, _FORTIFY_SOURCE=2 (CPPFLAGS), full RELRO with immediate binding
# (LDFLAGS), and position-independent programs, which Debian's compilers
# make by default and which are asked for here as well.  On by default, so
# that the Debian packages (made from an ordinary build) carry them; off by
# default in the sanitizer and fuzz builds, whose own instrumentation
# _FORTIFY_SOURCE's checked functions would bypass.
if(SENDTRAP_SANITIZE OR SENDTRAP_TSAN OR SENDTRAP_FUZZ)
  set(hardening_default OFF)
else()
  set(hardening_default ON)
endif()
option(SENDTRAP_HARDENING
       "Build with Debian's hardening flags (stack protector, _FORTIFY_SOURCE=2, PIE, RELRO, BIND_NOW)"
       ${hardening_default})
if(SENDTRAP_HARDENING)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security -Wdate-time)
  # _FORTIFY_SOURCE works through the optimizer; glibc warns without it.
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()

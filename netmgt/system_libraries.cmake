# The system libraries the library's core needs besides libc, found rather
# than assumed: dlopen (Nettle is opened at run time) and getaddrinfo_a (the
# bounded name look-up).  glibc 2.34 and later have both in libc itself, and
# then nothing is added; older ones have them in libdl (CMAKE_DL_LIBS) and
# libanl.  Sets NETMGT_SYSTEM_LIBRARIES.
include(CheckSymbolExists)
include(CheckLibraryExists)
set(NETMGT_SYSTEM_LIBRARIES)

check_symbol_exists(dlopen dlfcn.h NETMGT_DLOPEN_IN_LIBC)
if(NOT NETMGT_DLOPEN_IN_LIBC)
  if(NOT CMAKE_DL_LIBS)
    message(FATAL_ERROR "dlopen is neither in the C library nor in a library of its own")
  endif()
  list(APPEND NETMGT_SYSTEM_LIBRARIES ${CMAKE_DL_LIBS})
endif()

set(CMAKE_REQUIRED_DEFINITIONS -D_GNU_SOURCE)
check_symbol_exists(getaddrinfo_a netdb.h NETMGT_GETADDRINFO_A_IN_LIBC)
unset(CMAKE_REQUIRED_DEFINITIONS)
if(NOT NETMGT_GETADDRINFO_A_IN_LIBC)
  check_library_exists(anl getaddrinfo_a "" NETMGT_HAVE_LIBANL)
  if(NOT NETMGT_HAVE_LIBANL)
    message(FATAL_ERROR "getaddrinfo_a is neither in the C library nor in libanl")
  endif()
  list(APPEND NETMGT_SYSTEM_LIBRARIES anl)
endif()

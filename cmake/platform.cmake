# The platform the core is written for: its bounded draws and its extended
# sums multiply and divide in unsigned __int128. A compiler or target
# without it stops the configure at once.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles([[
__extension__ typedef unsigned __int128 Product128;
static_assert(sizeof(Product128) == 16);
int main() { return 0; }
]] VELMARA_HAS_INT128)
if(NOT VELMARA_HAS_INT128)
  message(FATAL_ERROR
    "velmara needs a C++ compiler with unsigned __int128, as GCC and Clang have on 64-bit "
    "targets.")
endif()

# The platform the core is written for: its sums run in the 80-bit x87
# long double and its bounded draws multiply in unsigned __int128. A
# compiler or target without either stops the configure at once.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles([[
#include <limits>
static_assert(std::numeric_limits<long double>::digits == 64);
__extension__ typedef unsigned __int128 Product128;
static_assert(sizeof(Product128) == 16);
int main() { return 0; }
]] VELMARA_HAS_X87_LONG_DOUBLE_AND_INT128)
if(NOT VELMARA_HAS_X87_LONG_DOUBLE_AND_INT128)
  message(FATAL_ERROR
    "velmara needs a C++ compiler whose long double is the 80-bit x87 format and which has "
    "unsigned __int128, as GCC and Clang have on x86-64 Linux.")
endif()

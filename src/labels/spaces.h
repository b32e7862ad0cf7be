#pragma once

// Text stripped of the white space at both ends, as the package strips the
// cells of a file: every character that counts as white space in Unicode
// (the ASCII ones, the separators of lines, paragraphs and files, and the
// spaces of the Zs category).

#include <string_view>

namespace velmara {

std::string_view strip_spaces(std::string_view text);

}  // namespace velmara

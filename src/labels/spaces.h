#pragma once

// Text stripped of the white space at both ends, as the package strips the
// cells of a file: every character that counts as white space in Unicode
// (the ASCII ones, the separators of lines, paragraphs and files, and the
// spaces of the Zs category).

#include <string_view>

namespace velmara {

namespace detail {
std::string_view strip_any_spaces(std::string_view text);
}

inline std::string_view strip_spaces(std::string_view text) {
    const auto printable_ascii = [](char c) { return c > 0x20 && c < 0x7F; };
    if (text.empty() || (printable_ascii(text.front()) && printable_ascii(text.back()))) {
        return text;
    }
    return detail::strip_any_spaces(text);
}

}  // namespace velmara

/*
 * Trims text from both ends one whole UTF-8 character at a time and returns a narrower view of the
 * same bytes, so the result lasts only as long as the text behind it. The inline wrapper in the
 * header settles empty texts and those with printable ASCII at both ends. The rest must be valid
 * UTF-8, as lengths are taken from lead bytes alone.
 */
#include "labels/spaces.h"

#include <cstdint>

namespace velmara {

namespace {

bool is_space(std::uint32_t code) {
    if (code < 0x80) {
        return (code >= 0x09 && code <= 0x0D) || (code >= 0x1C && code <= 0x20);
    }
    return code == 0x85 || code == 0xA0 || code == 0x1680 || (code >= 0x2000 && code <= 0x200A) ||
           code == 0x2028 || code == 0x2029 || code == 0x202F || code == 0x205F ||
           code == 0x3000;
}

// The code point of the (valid UTF-8) character of `length` bytes at text.
std::uint32_t code_at(const unsigned char* text, std::size_t length) {
    if (length == 1) {
        return text[0];
    }
    // The mask keeps the lead byte's own bits: E3 80 80 gives 3, then 0xC0, then 0x3000.
    std::uint32_t code = text[0] & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        code = (code << 6) | (text[k] & 0x3F);
    }
    return code;
}

std::size_t length_from_lead(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

}  // namespace

std::string_view detail::strip_any_spaces(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        const std::size_t length = length_from_lead(bytes[begin]);
        if (!is_space(code_at(bytes + begin, length))) {
            break;
        }
        begin += length;
    }
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (bytes[start] & 0xC0) == 0x80) {
            --start;
        }
        if (!is_space(code_at(bytes + start, end - start))) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace velmara

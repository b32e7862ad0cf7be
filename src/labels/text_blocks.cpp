/*
 * Reads a file in blocks of up to 1 MiB and hands each on as UTF-8. A call of next() drops what
 * the last call handed on, fills raw_ behind the rest, looks once for a byte order mark, then
 * checks or converts the bytes. handed_ links these steps: it counts the bytes of raw_ already
 * used, and what follows it, a character cut by the block's end, moves to the front on the next
 * call. Once invalid_ is set, later calls return empty views.
 */
#include "labels/text_blocks.h"

#include <algorithm>
#include <cstring>

namespace velmara {

namespace {

constexpr std::size_t kBlockBytes = 1 << 20;

// The length of the valid UTF-8 prefix of text: up to a character cut off by
// the end, or to the first invalid byte (`fault` then set). The
// rules are those of a strict decoder: no overlong forms, no surrogates,
// nothing past U+10FFFF.
std::size_t valid_utf8_prefix(std::string_view text, bool& fault) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t at = 0;
    fault = false;
    while (at < size) {
        // Eight ASCII bytes at a time.
        if (at + 8 <= size) {
            // Copied rather than read through a cast pointer, since the position need not be
            // aligned for a word. A byte is ASCII exactly when its top bit is clear, so one mask
            // tests all eight, whatever the machine's byte order.
            std::uint64_t word;
            std::memcpy(&word, bytes + at, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                at += 8;
                continue;
            }
        }
        const unsigned lead = bytes[at];
        if (lead < 0x80) {
            ++at;
            continue;
        }
        std::size_t length;
        // Only the second byte needs special limits. After E0 anything below A0 would be an
        // overlong form, and after ED anything above 9F a surrogate; after F0 and F4 the limits
        // keep the code from 0x10000 to 0x10FFFF.
        unsigned low = 0x80, high = 0xBF;  // the range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) {
                low = 0xA0;
            } else if (lead == 0xED) {
                high = 0x9F;
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) {
                low = 0x90;
            } else if (lead == 0xF4) {
                high = 0x8F;
            }
        } else {
            fault = true;
            return at;
        }
        for (std::size_t k = 1; k < length; ++k) {
            // Bytes that are present are checked before this point is reached, so a bad byte in a
            // cut character is a fault at once, not a cut.
            if (at + k >= size) {
                return at;  // cut off: the rest comes with the next block
            }
            const unsigned byte = bytes[at + k];
            const unsigned lowest = k == 1 ? low : 0x80;
            const unsigned highest = k == 1 ? high : 0xBF;
            if (byte < lowest || byte > highest) {
                fault = true;
                return at;
            }
        }
        at += length;
    }
    return at;
}

// Does not check for surrogates: utf16_block passes only single units outside their range and
// joined pairs. For example, 0xE9 becomes C3 A9.
void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

}  // namespace

// Room for a block and the few bytes of a character cut by the last one.
constexpr std::size_t kRawBytes = kBlockBytes + 8;

TextBlocks::TextBlocks(const std::string& path, std::int64_t begin, std::int64_t end)
    : file_(std::fopen(path.c_str(), "rb")), raw_(new char[kRawBytes]),
      left_(end < 0 ? -1 : end - begin), marked_(begin != 0) {
    // A failed seek closes the file, so opened() reports it like a failed open.
    if (file_ && begin != 0 && fseeko(file_.get(), static_cast<off_t>(begin), SEEK_SET) != 0) {
        file_.reset();
    }
}

void TextBlocks::read_mark() {
    // The view is cut to the bytes present, so files shorter than a mark are not read past their
    // end.
    const std::string_view start(raw_.get(), std::min<std::size_t>(raw_size_, 3));
    if (start.starts_with("\xFF\xFE")) {
        encoding_ = Encoding::utf16_little;
        handed_ = 2;
    } else if (start.starts_with("\xFE\xFF")) {
        encoding_ = Encoding::utf16_big;
        handed_ = 2;
    } else if (start.starts_with("\xEF\xBB\xBF")) {
        handed_ = 3;
    }
}

void TextBlocks::fill_raw() {
    // At most three bytes are left over in either encoding, which the eight spare bytes of raw_
    // can hold. The regions may overlap, hence memmove.
    std::memmove(raw_.get(), raw_.get() + handed_, raw_size_ - handed_);
    raw_size_ -= handed_;
    handed_ = 0;
    if (at_end_) {
        return;
    }
    const std::size_t wanted =
        left_ < 0 ? kBlockBytes : std::min(kBlockBytes, static_cast<std::size_t>(left_));
    const std::size_t got = std::fread(raw_.get() + raw_size_, 1, wanted, file_.get());
    raw_size_ += got;
    bytes_read_ += static_cast<std::int64_t>(got);
    if (left_ >= 0) {
        left_ -= static_cast<std::int64_t>(got);
    }
    // Less than a full block means the end of the file or of the part. A part that ends exactly on
    // a block is noticed one call later, when nothing is left to ask for.
    if (got < kBlockBytes) {
        at_end_ = true;
        // A file that ends before the part does counts as a failure too.
        invalid_ = std::ferror(file_.get()) != 0 || (got < wanted && left_ > 0);
    }
}

std::string_view TextBlocks::next() {
    if (invalid_ || !file_) {
        return {};
    }
    fill_raw();
    // Must follow fill_raw, which brings in the bytes of the mark. For a part that starts later in
    // the file marked_ is true from the outset.
    if (!marked_) {
        marked_ = true;
        read_mark();
    }
    return encoding_ == Encoding::utf8 ? utf8_block() : utf16_block();
}

std::string_view TextBlocks::utf8_block() {
    const std::string_view raw(raw_.get() + handed_, raw_size_ - handed_);
    if (raw.empty()) {
        return {};
    }
    bool fault = false;
    const std::size_t valid = valid_utf8_prefix(raw, fault);
    // A cut character is normal between blocks, but at the end no more bytes can complete it.
    if (fault || (at_end_ && valid < raw.size())) {
        invalid_ = true;
        return {};
    }
    handed_ += valid;
    return raw.substr(0, valid);
}

std::string_view TextBlocks::utf16_block() {
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw_.get());
    const bool little = encoding_ == Encoding::utf16_little;
    auto unit = [&](std::size_t at) -> std::uint32_t {
        return little ? bytes[at] | (bytes[at + 1] << 8) : (bytes[at] << 8) | bytes[at + 1];
    };
    // Ends the view returned by the last call, which pointed into this string.
    text_.clear();
    std::size_t at = handed_;
    while (at + 2 <= raw_size_) {
        const std::uint32_t first = unit(at);
        if (first < 0xD800 || first > 0xDFFF) {
            append_utf8(text_, first);
            at += 2;
            continue;
        }
        if (first > 0xDBFF) {
            invalid_ = true;  // a low surrogate alone
            return {};
        }
        if (at + 4 > raw_size_) {
            break;  // the pair is cut by the block's end
        }
        const std::uint32_t second = unit(at + 2);
        if (second < 0xDC00 || second > 0xDFFF) {
            invalid_ = true;
            return {};
        }
        // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        append_utf8(text_, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
        at += 4;
    }
    handed_ = at;
    if (at_end_ && at < raw_size_) {
        invalid_ = true;  // a byte or a surrogate cut off by the end of the file
        return {};
    }
    return text_;
}

}  // namespace velmara

#pragma once

// A file read as UTF-8 text a block at a time: UTF-8 (a byte order mark at
// the start skipped) or UTF-16 of either byte order, which starts with its
// mark and is turned into UTF-8. Text that is not valid in its encoding ends
// the reading; the caller then explains the file its own way.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace velmara {

class TextBlocks {
public:
    // Opens the file, to read its bytes from `begin` to `end` (to its end
    // for -1); opened() tells whether that worked. Only a reading from the
    // start looks for a byte order mark: a part after it is UTF-8.
    explicit TextBlocks(const std::string& path, std::int64_t begin = 0, std::int64_t end = -1);

    bool opened() const { return file_ != nullptr; }

    // The next block of text, or an empty view at the end of the file or at
    // the first fault (invalid() then tells which). Each block holds whole
    // characters; the view lasts until the next call.
    std::string_view next();

    // Whether the reading stopped at text invalid in its encoding, or at a
    // failure to read.
    bool invalid() const { return invalid_; }

    // The bytes read from the file so far.
    std::int64_t bytes_read() const { return bytes_read_; }

private:
    enum class Encoding { utf8, utf16_little, utf16_big };

    void read_mark();  // the encoding, from the byte order mark of the first block
    void fill_raw();  // drops the bytes handed on, and reads a block after the rest
    std::string_view utf8_block();
    std::string_view utf16_block();

    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
    Encoding encoding_ = Encoding::utf8;
    std::unique_ptr<char[]> raw_;  // bytes read: a block, after a character cut by the last
    std::size_t raw_size_ = 0;
    std::size_t handed_ = 0;  // of raw_, the bytes handed on (or skipped, as a mark)
    std::string text_;        // the block handed on, for UTF-16
    std::int64_t left_ = -1;  // bytes of the part still to read, -1 for all
    bool marked_ = false;  // whether the first block's mark was read
    bool at_end_ = false;
    bool invalid_ = false;
    std::int64_t bytes_read_ = 0;
};

}  // namespace velmara

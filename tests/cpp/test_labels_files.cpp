// The pieces of the native reader of files that the Python comparison
// reaches only through whole files: white space, encodings, merged tuples.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "labels/spaces.h"
#include "labels/text_blocks.h"
#include "labels/tuple_counts.h"

namespace velmara {
namespace {

// Encodes one code point in one to three bytes: 0xA0 becomes C2 A0. There is no four-byte form, so
// the tables below must stay under 0x10000.
std::string utf8(char32_t code) {
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

TEST(StripSpaces, EveryUnicodeSpaceAndNoOther) {
    // The characters Python's str.strip() takes away, and neighbours it keeps.
    const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,
                               0x1F,   0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2005, 0x200A,
                               0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    const char32_t kept[] = {0x08, 0x0E, 0x1B, 0x21, 0x84, 0x86, 0x9F, 0xA1, 0x180E,
                             0x200B, 0x2027, 0x202A, 0x2060, 0x3001, 0xFEFF};
    for (const char32_t code : spaces) {
        std::string text = utf8(code);
        // One space in front and two behind, so that stripping has to go on past the first space
        // it meets at the end.
        text.append("x").append(utf8(code)).append(utf8(code));
        EXPECT_EQ(strip_spaces(text), "x") << std::hex << static_cast<unsigned>(code);
    }
    for (const char32_t code : kept) {
        std::string inner = utf8(code);
        inner.append("x").append(utf8(code));
        // The plain spaces outside must go while the kept character stops the stripping on both
        // sides. A function that strips nothing would fail here too.
        const std::string text = std::string(" ").append(inner).append(" ");
        EXPECT_EQ(strip_spaces(text), inner) << std::hex << static_cast<unsigned>(code);
    }
    EXPECT_EQ(strip_spaces(" \xC2\xA0 "), "");
    EXPECT_EQ(strip_spaces(""), "");
}

// Passes the bytes through a real file and joins the blocks that TextBlocks gives back. The caller
// learns through invalid whether the reader refused the input.
std::string read_all(const std::string& bytes, bool& invalid) {
    // A file of its own: ctest runs the tests of this file side by side, and other
    // builds may run them at the same time.
    std::string path =
        (std::filesystem::temp_directory_path() / "velmara_text_blocks_XXXXXX").string();
    // mkstemp creates the file and writes its final name over the X's in path, so path must be a
    // writable string and is right for the reader only after this call.
    const int descriptor = ::mkstemp(path.data());
    EXPECT_NE(descriptor, -1);
    // The stream takes over the descriptor, so the one fclose closes both. It also flushes the
    // bytes, which must happen before TextBlocks opens the path.
    std::FILE* file = ::fdopen(descriptor, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    TextBlocks blocks(path);
    std::string text;
    // An empty block ends the reading. Each view is copied into text before next() is called
    // again, so nothing here depends on how long a view stays good.
    for (std::string_view block = blocks.next(); !block.empty(); block = blocks.next()) {
        text += block;
    }
    invalid = blocks.invalid();
    std::filesystem::remove(path);
    return text;
}

TEST(TextBlocks, ReadsUtf8AndUtf16AsUtf8) {
    // The UTF-16 inputs give their length because they hold zero bytes, at which a string made
    // from the bare literal would end. In the third, 3D D8 42 DE is the pair D83D DE42, which is
    // U+1F642 and so F0 9F 99 82 in UTF-8.
    const std::pair<std::string, std::string> cases[] = {
        {"a\xC3\xA9\xF0\x9F\x99\x82", "a\xC3\xA9\xF0\x9F\x99\x82"},
        {"\xEF\xBB\xBFx\xEF\xBB\xBF", "x\xEF\xBB\xBF"},  // only the first mark is skipped
        {std::string("\xFF\xFEx\0\xE9\0=\xD8\x42\xDE", 10), "x\xC3\xA9\xF0\x9F\x99\x82"},
        {std::string("\xFE\xFF\0x\xD8=\xDE\x42", 8), "x\xF0\x9F\x99\x82"},
    };
    for (const auto& [bytes, text] : cases) {
        // Starts at the value the test does not want, so a reader that left it alone would fail.
        bool invalid = true;
        EXPECT_EQ(read_all(bytes, invalid), text);
        EXPECT_FALSE(invalid);
    }
}

TEST(TextBlocks, RefusesWhatAStrictDecoderRefuses) {
    // The three UTF-16 inputs at the end are a low surrogate alone, half a unit after the mark,
    // and a high surrogate followed by x instead of a low one.
    const std::string cases[] = {
        "\xC0\x80",          "\xC1\xBF",          "\xE0\x9F\xBF",  // overlong
        "\xED\xA0\x80",      "\xED\xBF\xBF",                       // surrogates
        "\xF4\x90\x80\x80",  "\xF5\x80\x80\x80",  "\xFF",          // past U+10FFFF
        "ok\xC3",            "ok\xF0\x9F\x99",    "\x80",          // cut off, lone
        std::string("\xFF\xFE\x00\xDC", 4),       std::string("\xFF\xFEx", 3),
        std::string("\xFF\xFE\x3D\xD8x\0", 6),
    };
    for (const std::string& bytes : cases) {
        bool invalid = false;
        // The text is ignored: the test asks only that the fault is reported, not what was handed
        // out before it.
        read_all(bytes, invalid);
        EXPECT_TRUE(invalid) << bytes;
    }
}

TEST(TupleCounts, DroppingAPlaceMergesTuplesWhereTheFirstWas) {
    TupleCounts counts(2);
    // Six rows with {1, 0} twice make five entries. Without the first place, the rows read 0, 0,
    // 1, 1, 0, 2, which gives 0 three times, 1 twice and 2 once, in the order in which each was
    // first met.
    const std::uint32_t rows[][2] = {{0, 0}, {1, 0}, {0, 1}, {2, 1}, {1, 0}, {0, 2}};
    for (const auto& row : rows) {
        counts.add(row);
    }
    ASSERT_EQ(counts.size(), 5U);
    counts.drop(0);
    ASSERT_EQ(counts.size(), 3U);
    const std::pair<std::uint32_t, std::int64_t> expected[] = {{0, 3}, {1, 2}, {2, 1}};
    for (std::size_t entry = 0; entry < 3; ++entry) {
        // One place is left in each tuple, so the key is the single value it points to.
        EXPECT_EQ(*counts.key(entry), expected[entry].first);
        EXPECT_EQ(counts.count(entry), expected[entry].second);
    }
}

}  // namespace
}  // namespace velmara

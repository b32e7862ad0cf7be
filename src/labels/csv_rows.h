#pragma once

// Rows of delimited text, parsed as the command line's reader of files of
// codings parses them: a quote opens a field that runs over delimiters and
// line breaks until its closing quote (two quotes inside stand for one,
// with doubled quotes); text after a closing quote joins the field; "\n",
// "\r" and "\r\n" end a line; a blank line is a row of no fields.
//
// The text is UTF-8; the delimiter and the quote are ASCII, so that bytes
// can be parsed one at a time. Only the fields of the columns wanted are
// kept. Lines and fields longer than kLongestText bytes stop the parsing, as
// does a quoted field still open at the end: such files are left to the
// caller to explain.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace velmara {

struct CsvDialect {
    char delimiter = ',';
    char quote = '"';
    bool double_quote = true;        // "" inside quotes stands for "
    bool skip_initial_space = false;  // spaces that begin a field are dropped
};

inline constexpr std::size_t kLongestText = 1 << 17;

class CsvRows {
public:
    // `slots[position]` is where the field of that column goes in a row's
    // fields, or -1 for a column not wanted.
    CsvRows(const CsvDialect& dialect, std::vector<int> slots);

    // From the next row on, keeps the fields of other columns (see above).
    void want(std::vector<int> slots);

    // Parses a block of text, calling sink(row) for each row it ends.
    template <class Sink>
    void feed(std::string_view text, Sink& sink);

    // Ends the text: the last row, if the file does not end with a line break.
    template <class Sink>
    void finish(Sink& sink);

    // Whether the text holds what this parser leaves to the caller: a line
    // or a field too long, or a quoted field left open at the end.
    bool refused() const { return refused_; }

    // Whether the text so far ends a row (with a line break that no "\n"
    // can continue), so that what follows begins one.
    bool between_rows() const { return state_ == State::start_record && !after_cr_; }

    // The line breaks passed so far.
    std::int64_t breaks() const { return breaks_; }

    struct Row {
        std::int64_t fields = 0;  // how many fields the row has
        // The fields of the columns wanted, valid during the call of the sink.
        std::vector<std::string_view> wanted;
        std::int64_t line = 0;  // the line (from 1) on which the row ends
    };

private:
    enum class State { start_record, start_field, in_field, in_quoted, quote_in_quoted };

    // Parses a plain row (within the text; no line break, doubled quote or
    // text after the closing quote in a quoted field; no space to skip) at
    // `at` and moves `at` past it; false, with nothing done, for any other row.
    template <class Sink>
    bool plain_row(std::string_view text, std::size_t& at, Sink& sink);
    void add(char c);
    // Adds the run of bytes from `at` that cannot end the field in this state,
    // and returns where the run ends.
    std::size_t add_run(std::string_view text, std::size_t at);
    void begin_field();
    void save_field();
    template <class Sink>
    void end_row(Sink& sink, std::int64_t line);

    CsvDialect dialect_;
    bool ends_unquoted_[256] = {};  // the bytes that end a run in an unquoted field
    bool ends_quoted_[256] = {};    // and in a quoted one
    bool ends_plain_[256] = {};     // and in a plain row, or may start a quoted field
    std::vector<int> slots_;
    State state_ = State::start_record;
    Row row_;
    std::vector<std::string> kept_;  // the wanted fields of a row parsed byte by byte
    std::string* field_ = nullptr;  // where the current field's bytes go, if wanted
    std::size_t field_bytes_ = 0;
    std::size_t line_bytes_ = 0;
    std::int64_t breaks_ = 0;     // line breaks passed
    bool after_cr_ = false;       // the last byte was a "\r", which a "\n" may complete
    bool refused_ = false;
};

inline CsvRows::CsvRows(const CsvDialect& dialect, std::vector<int> slots) : dialect_(dialect) {
    want(std::move(slots));
    for (const unsigned char end : {'\r', '\n'}) {
        ends_unquoted_[end] = ends_quoted_[end] = true;
    }
    ends_unquoted_[static_cast<unsigned char>(dialect.delimiter)] = true;
    ends_quoted_[static_cast<unsigned char>(dialect.quote)] = true;
    std::copy(std::begin(ends_unquoted_), std::end(ends_unquoted_), std::begin(ends_plain_));
    ends_plain_[static_cast<unsigned char>(dialect.quote)] = true;
    if (dialect.skip_initial_space) {
        ends_plain_[static_cast<unsigned char>(' ')] = true;
    }
}

template <class Sink>
bool CsvRows::plain_row(std::string_view text, std::size_t& at, Sink& sink) {
    const char* const first = text.data() + at;
    const char* const end = text.data() + text.size();
    const char* start = first;  // of the current field
    const char* p = first;
    std::size_t field = 0;
    if (p == end || *p == '\n' || *p == '\r') {
        return false;  // a blank line, or no text
    }
    while (true) {
        while (p < end && !ends_plain_[static_cast<unsigned char>(*p)]) {
            ++p;
        }
        if (p == end || p - first > static_cast<std::ptrdiff_t>(kLongestText)) {
            return false;
        }
        char c = *p;
        std::string_view cell;
        if (c == dialect_.quote && p == start) {
            // A quoted field is plain when it closes before the next delimiter or line
            // break, holds no line break and no quote.
            const auto* close = static_cast<const char*>(
                std::memchr(p + 1, dialect_.quote, static_cast<std::size_t>(end - p - 1)));
            if (close == nullptr || close + 1 == end ||
                std::find_if(p + 1, close, [](char byte) {
                    return byte == '\n' || byte == '\r';
                }) != close) {
                return false;
            }
            c = close[1];
            if (c != dialect_.delimiter && c != '\n' && c != '\r') {
                return false;
            }
            cell = std::string_view(p + 1, static_cast<std::size_t>(close - p - 1));
            p = close + 1;
            if (p - first > static_cast<std::ptrdiff_t>(kLongestText)) {
                return false;
            }
        } else if (c == dialect_.quote || c == ' ') {
            if (p == start) {
                return false;  // a space to skip
            }
            ++p;  // within an unquoted field, a quote or a space is text
            continue;
        } else {
            cell = std::string_view(start, static_cast<std::size_t>(p - start));
        }
        if (field < slots_.size() && slots_[field] >= 0) {
            row_.wanted[static_cast<std::size_t>(slots_[field])] = cell;
        }
        ++field;
        if (c == dialect_.delimiter) {
            start = ++p;
            continue;
        }
        ++p;  // past a line break
        ++breaks_;
        if (c == '\r') {
            if (p == end) {
                after_cr_ = true;
            } else if (*p == '\n') {
                ++p;
            }
        }
        break;
    }
    row_.fields = static_cast<std::int64_t>(field);
    row_.line = breaks_;
    sink(row_);
    row_.fields = 0;
    at = static_cast<std::size_t>(p - text.data());
    return true;
}

inline std::size_t CsvRows::add_run(std::string_view text, std::size_t at) {
    const bool* ends = state_ == State::in_field ? ends_unquoted_ : ends_quoted_;
    std::size_t end = at;
    while (end < text.size() && !ends[static_cast<unsigned char>(text[end])]) {
        ++end;
    }
    const std::size_t length = end - at;
    line_bytes_ += length;
    field_bytes_ += length;
    if (line_bytes_ > kLongestText || field_bytes_ > kLongestText) {
        refused_ = true;
    } else if (field_ != nullptr) {
        field_->append(text.data() + at, length);
    }
    return end;
}

inline void CsvRows::want(std::vector<int> slots) {
    slots_ = std::move(slots);
    int wanted = 0;
    for (const int slot : slots_) {
        wanted = std::max(wanted, slot + 1);
    }
    row_.wanted.resize(static_cast<std::size_t>(wanted));
    kept_.resize(static_cast<std::size_t>(wanted));
}

inline void CsvRows::add(char c) {
    if (++field_bytes_ > kLongestText) {
        refused_ = true;
    } else if (field_ != nullptr) {
        field_->push_back(c);
    }
}

inline void CsvRows::begin_field() {
    field_bytes_ = 0;
    const auto at = static_cast<std::size_t>(row_.fields);
    field_ = at < slots_.size() && slots_[at] >= 0 ? &kept_[static_cast<std::size_t>(slots_[at])]
                                                    : nullptr;
    if (field_ != nullptr) {
        field_->clear();
    }
}

inline void CsvRows::save_field() {
    ++row_.fields;
    begin_field();
}

template <class Sink>
void CsvRows::end_row(Sink& sink, std::int64_t line) {
    save_field();
    std::copy(kept_.begin(), kept_.end(), row_.wanted.begin());
    row_.line = line;
    sink(row_);
    row_.fields = 0;
    state_ = State::start_record;
}

template <class Sink>
void CsvRows::finish(Sink& sink) {
    if (refused_ || state_ == State::start_record) {
        return;
    }
    if (state_ == State::in_quoted) {
        refused_ = true;  // a quoted field left open
        return;
    }
    end_row(sink, breaks_ + 1);
}

template <class Sink>
void CsvRows::feed(std::string_view text, Sink& sink) {
    const char delimiter = dialect_.delimiter;
    const char quote = dialect_.quote;
    for (std::size_t at = 0; at < text.size() && !refused_; ++at) {
        if (state_ == State::start_record) {
            if (after_cr_) {
                after_cr_ = false;
                if (text[at] == '\n') {
                    continue;  // the end of a "\r\n"
                }
            }
            while (at < text.size() && plain_row(text, at, sink)) {
            }
            if (at == text.size()) {
                break;
            }
        }
        if ((state_ == State::in_field || state_ == State::in_quoted) && !after_cr_) {
            at = add_run(text, at);
            if (at == text.size() || refused_) {
                break;
            }
        }
        const char c = text[at];
        if (after_cr_) {
            after_cr_ = false;
            if (c == '\n') {  // the end of a "\r\n"
                if (state_ == State::in_quoted) {
                    add(c);
                }
                continue;
            }
        }
        const bool line_end = c == '\n' || c == '\r';
        if (line_end) {
            ++breaks_;
            line_bytes_ = 0;
            after_cr_ = c == '\r';
        } else if (++line_bytes_ > kLongestText) {
            refused_ = true;
            return;
        }
        switch (state_) {
            case State::start_record:
                if (line_end) {
                    row_.line = breaks_;
                    sink(row_);  // a blank line
                    break;
                }
                begin_field();
                state_ = State::start_field;
                [[fallthrough]];
            case State::start_field:
                if (line_end) {
                    end_row(sink, breaks_);
                } else if (c == quote) {
                    state_ = State::in_quoted;
                } else if (c == ' ' && dialect_.skip_initial_space) {
                    // dropped
                } else if (c == delimiter) {
                    save_field();
                } else {
                    add(c);
                    state_ = State::in_field;
                }
                break;
            case State::in_field:
                if (line_end) {
                    end_row(sink, breaks_);
                } else if (c == delimiter) {
                    save_field();
                    state_ = State::start_field;
                } else {
                    add(c);
                }
                break;
            case State::in_quoted:
                if (c == quote) {
                    state_ = dialect_.double_quote ? State::quote_in_quoted : State::in_field;
                } else {
                    add(c);
                }
                break;
            case State::quote_in_quoted:
                if (c == quote) {
                    add(c);
                    state_ = State::in_quoted;
                } else if (c == delimiter) {
                    save_field();
                    state_ = State::start_field;
                } else if (line_end) {
                    end_row(sink, breaks_);
                } else {
                    add(c);
                    state_ = State::in_field;
                }
                break;
        }
    }
}

}  // namespace velmara

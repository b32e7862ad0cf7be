/*
 * Exposes to Python a count of a delimited file's rows by their tuple of labels. The binding
 * checks the plain arguments, turns them into a CsvDialect and a list of TalliedColumn, and hands
 * both to tally_file inside run_long_call. Python objects are built once that call has returned,
 * because the lock is released while it runs. A tally that is not complete becomes None, which
 * sends the caller to the Python reader.
 */
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <stdexcept>
#include <vector>

#include "labels/file_tally.h"
#include "module/bindings.h"
#include "module/long_call.h"

namespace velmara::bindings {

using namespace nb::literals;

namespace {

// The size counts UTF-8 bytes, not characters, so "é" has size 2 and is refused, as is an empty
// string. The cast to unsigned char matters where char is signed: a byte of 0x80 or more would be
// negative there and pass the comparison. `what` names the argument in the error message.
char ascii_character(const std::string& text, const char* what) {
    if (text.size() != 1 || static_cast<unsigned char>(text[0]) >= 0x80) {
        throw std::invalid_argument(std::string("tally_file: ") + what +
                                    " must be one ASCII character");
    }
    return text[0];
}

}  // namespace

void register_file_tally(nb::module_& m) {
    m.def(
        "_tally_file",
        [](const std::string& path, const std::string& delimiter, const std::string& quote,
           bool double_quote, bool skip_initial_space, std::size_t width,
           const std::vector<std::size_t>& positions,
           const std::vector<int>& roles, std::int64_t part_bytes) -> nb::object {
            // The loop below walks positions and reads roles at the same index, so the lengths
            // must agree before it starts.
            if (positions.size() != roles.size()) {
                throw std::invalid_argument("tally_file: one role per position");
            }
            const CsvDialect dialect{ascii_character(delimiter, "delimiter"),
                                     ascii_character(quote, "quote"), double_quote,
                                     skip_initial_space};
            std::vector<TalliedColumn> columns;
            for (std::size_t column = 0; column < positions.size(); ++column) {
                // Checked before the cast, so that no ColumnRole is made from a number outside 0
                // to 2.
                if (roles[column] < 0 || roles[column] > 2) {
                    throw std::invalid_argument("tally_file: roles are 0, 1 or 2");
                }
                columns.push_back({positions[column], static_cast<ColumnRole>(roles[column])});
            }
            // The lambda captures by reference, so it must keep to C++ values such as these; the
            // labels become Python strings after the lock is held again.
            FileTally tally = run_long_call(
                [&] { return tally_file(path, dialect, width, columns, part_bytes); });
            if (!tally.complete) {
                return nb::none();
            }
            nb::list tuples;
            for (std::size_t entry = 0; entry < tally.tuples.size(); ++entry) {
                nb::list labels;
                for (const std::string& label : tally.tuples[entry]) {
                    // Passing the length keeps a label that contains a NUL byte whole; the pointer
                    // alone would end it there.
                    labels.append(nb::str(label.data(), label.size()));
                }
                // The list is turned into a tuple so that it is hashable and can serve as a dict
                // key. counts runs parallel to tuples, one count for the tuple at the same index.
                tuples.append(nb::make_tuple(nb::tuple(labels), tally.counts[entry]));
            }
            return nb::make_tuple(tally.header, tally.kept, tally.skipped, tally.first_empty,
                                  tuples, tally.items);
        },
        "path"_a, "delimiter"_a, "quote"_a, "double_quote"_a, "skip_initial_space"_a,
        "width"_a, "positions"_a, "roles"_a, "part_bytes"_a = std::int64_t{1} << 22,
        "Counts the items of a file of codings by their tuple of labels (stripped) in the "
        "columns at these positions of a header of `width` names (roles: 0 at most two labels, "
        "1 left out past two, 2 any number), with the lock released, in parts of at least "
        "`part_bytes` on threads of their own. Returns (header, kept, "
        "skipped, first_empty, [(tuple, count), ...], items), or None for a file to read "
        "with the Python reader, which explains what it holds.");
}

}  // namespace velmara::bindings

/*
 * Prepares labels from Python for counting, by two routes. `_positive_texts` turns a list or tuple
 * of strings into a bool array that marks the positive label, and `_count_joint_codes` counts how
 * the labels of several arrays fall together. The bool array has a type the second function
 * accepts, so the output of one can be the input of the other. Input that the text route cannot
 * handle gives None, whereas wrong array types or lengths raise an error.
 */
#include <nanobind/ndarray.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/vector.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "labels/joint_codes.h"
#include "module/bindings.h"

namespace velmara::bindings {

using namespace nb::literals;

namespace {

using Labels = nb::ndarray<nb::ndim<1>, nb::c_contig, nb::device::cpu, nb::ro>;

// Labels in more items than this are counted with the interpreter lock
// released; handing the lock to another thread costs more than fewer take.
constexpr std::int64_t kCountedWithTheLock = 1 << 16;

// Maps the array's element type to the core's tag, which is needed because the core gets the data
// as an untyped pointer. Floats and uint64 match no branch and reach the exception, which Python
// sees as a ValueError.
LabelType label_type(const Labels& labels) {
    const nb::dlpack::dtype type = labels.dtype();
    if (type == nb::dtype<bool>()) {
        return LabelType::boolean;
    }
    if (type == nb::dtype<std::int8_t>()) {
        return LabelType::int8;
    }
    if (type == nb::dtype<std::int16_t>()) {
        return LabelType::int16;
    }
    if (type == nb::dtype<std::int32_t>()) {
        return LabelType::int32;
    }
    if (type == nb::dtype<std::int64_t>()) {
        return LabelType::int64;
    }
    if (type == nb::dtype<std::uint8_t>()) {
        return LabelType::uint8;
    }
    if (type == nb::dtype<std::uint16_t>()) {
        return LabelType::uint16;
    }
    if (type == nb::dtype<std::uint32_t>()) {
        return LabelType::uint32;
    }
    throw std::invalid_argument("count_joint_codes: labels must be bool or integers of at most "
                                "32 bits, or signed of 64");
}

// Where each item of a list or tuple of exact strings is `positive` (true) or
// else `negative` (the first other string where None): the mask and the
// negative, or None where an item is no exact string or a third one.
nb::object positive_texts(nb::handle labels, nb::handle positive, nb::handle negative) {
    // The item macros below read the object's memory directly and work for lists and tuples alone,
    // so anything else has to leave here.
    if (!PyList_CheckExact(labels.ptr()) && !PyTuple_CheckExact(labels.ptr())) {
        return nb::none();
    }
    PyObject* const* items = PySequence_Fast_ITEMS(labels.ptr());
    const Py_ssize_t length = PySequence_Fast_GET_SIZE(labels.ptr());
    // Identity is tried first because equal Python strings are often the same object; then the
    // lengths, so that the full comparison runs only on strings of equal length. A null text
    // matches nothing.
    const auto same_text = [](PyObject* item, PyObject* text) {
        return item == text ||
               (text != nullptr && PyUnicode_GET_LENGTH(item) == PyUnicode_GET_LENGTH(text) &&
                PyUnicode_Compare(item, text) == 0);
    };
    // None becomes a null pointer, so with positive None no item is marked.
    PyObject* const wanted = positive.is_none() ? nullptr : positive.ptr();
    PyObject* other = negative.is_none() ? nullptr : negative.ptr();
    auto* marks = new bool[static_cast<std::size_t>(length)];
    // The capsule takes the buffer before the loop, so the early returns below free it too.
    nb::capsule owner(marks, [](void* data) noexcept { delete[] static_cast<bool*>(data); });
    for (Py_ssize_t i = 0; i < length; ++i) {
        PyObject* item = items[i];
        if (!PyUnicode_CheckExact(item)) {
            return nb::none();
        }
        // With labels "a", "b", "a", positive "a" and negative None, the marks are true, false,
        // true and "b" becomes the negative. A further "c" matches neither, and since `other` is
        // then set the result is None.
        marks[i] = same_text(item, wanted);
        if (!marks[i] && !same_text(item, other)) {
            if (other != nullptr) {
                return nb::none();
            }
            other = item;
        }
    }
    // The array uses the marks without copying them and holds the capsule, which deletes them once
    // the array is gone.
    nb::ndarray<nb::numpy, bool, nb::ndim<1>> mask(marks, {static_cast<std::size_t>(length)},
                                                    owner);
    // `other` is a borrowed pointer to an item or to the argument, so it needs a reference of its
    // own to go into the tuple.
    return nb::make_tuple(mask, other == nullptr ? nb::none() : nb::borrow(other));
}

}  // namespace

void register_labels(nb::module_& m) {
    m.def("_positive_texts", &positive_texts, "labels"_a, "positive"_a.none(),
          "negative"_a.none(),
          "For a list or tuple of exact strings and exact strings positive and negative (or "
          "None): a bool array, true where an item is positive, and the negative label (the "
          "first other string where negative is None, None where there is none); None where "
          "an item is no exact string or neither label.");
    m.def(
        "_count_joint_codes",
        [](const std::vector<Labels>& columns, std::int64_t positive) {
            std::vector<LabelColumn> label_columns;
            for (const Labels& labels : columns) {
                // The core gets a single length for the columns, so a shorter one would be read
                // past its end.
                if (labels.shape(0) != columns.front().shape(0)) {
                    throw std::invalid_argument("count_joint_codes: columns of one length");
                }
                // Stores a bare pointer into the array; `columns` keeps the arrays alive until the
                // counting is done.
                label_columns.push_back({labels.data(), label_type(labels)});
            }
            // With no columns there is no first one to ask, so the length is 0.
            const auto length =
                columns.empty() ? std::int64_t{0} : static_cast<std::int64_t>(columns[0].shape(0));
            JointCodes codes;
            {
                // The optional makes the release conditional. Its destructor takes the lock back
                // at the closing brace, which must come before the tuple is built.
                std::optional<nb::gil_scoped_release> released;
                // The product counts labels, not items: two columns of 40,000 make 80,000, above
                // 65,536, and release the lock, while one such column does not.
                if (length * static_cast<std::int64_t>(columns.size()) > kCountedWithTheLock) {
                    released.emplace();
                }
                codes = count_joint_codes(label_columns, length, positive);
            }
            // Empty counts become None in Python rather than an empty list, so the caller can tell
            // them from real counts.
            std::optional<std::vector<std::int64_t>> counts;
            if (!codes.counts.empty()) {
                counts = std::move(codes.counts);
            }
            return nb::make_tuple(counts, codes.positive_seen);
        },
        "columns"_a, "positive"_a,
        "For 1 to 8 one-dimensional labels of one length (bool, or integers of at most 32 "
        "bits or signed of 64): the number of items of each code, bit columns - 1 - axis set "
        "where the label of column axis is not positive, or None where the columns hold two "
        "labels besides positive; and whether any label is positive.");
}

}  // namespace velmara::bindings

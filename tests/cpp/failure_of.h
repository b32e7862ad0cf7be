#pragma once

// The kind and message of what a call throws, as one string such as
// "domain_error: hyper_range: invalid input parameters", so that a table of
// failing calls can state both in one column.

#include <stdexcept>
#include <string>

namespace velmara {

template <class Action>
std::string failure_of(Action&& action) {
    try {
        action();
    } catch (const std::domain_error& e) {
        return std::string("domain_error: ") + e.what();
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    }
    return "no error";
}

}  // namespace velmara

#pragma once
// A value or one error text: what every native service step answers.
#include <optional>
#include <string>
#include <utility>

namespace qm {

template <typename T>
class Result {
public:
    static Result ok(T value) {
        Result r;
        r.value_ = std::move(value);
        return r;
    }
    static Result fail(std::string error) {
        Result r;
        r.error_ = std::move(error);
        return r;
    }
    explicit operator bool() const { return value_.has_value(); }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    const std::string& error() const { return error_; }

private:
    std::optional<T> value_;
    std::string error_;
};

}  // namespace qm

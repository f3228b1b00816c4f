#pragma once
// A value or one error text, as the custody operations answer. The SQLite
// result code travels with database failures so that callers can tell a
// wrong key from a busy or broken file without reading the text.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qm::db_crypto {

struct Failure {
    std::string text;
    int sqlite_code = 0;  // primary SQLite result code, 0 when not from SQLite
};

template <typename T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
    Result(Failure f) : v_(std::move(f)) {}    // NOLINT(google-explicit-constructor)
    static Result fail(std::string text, int code = 0) { return Result(Failure{std::move(text), code}); }

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const Failure& failure() const { return std::get<1>(v_); }
    const std::string& error() const { return failure().text; }
    int code() const { return ok() ? 0 : failure().sqlite_code; }

private:
    std::variant<T, Failure> v_;
};

struct Done {};
using Status = Result<Done>;
inline Status done() { return Status(Done{}); }

}  // namespace qm::db_crypto

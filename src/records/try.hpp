// KOVA_TRY(expr): the value of a std::expected, or an early return of its error from the
// enclosing function (which returns a std::expected with the same error type). For plain
// functions; a coroutine spells its co_return out.
#pragma once

#include <expected>
#include <utility>

// A GNU statement expression (GCC and Clang): the only way for an expression to return from the
// function around it. __extension__ keeps -Wpedantic quiet about it.
#define KOVA_TRY(...)                                              \
  __extension__({                                                  \
    auto&& kova_try_result_ = (__VA_ARGS__);                       \
    if (!kova_try_result_) {                                       \
      return std::unexpected(std::move(kova_try_result_).error()); \
    }                                                              \
    std::move(kova_try_result_).value();                           \
  })

#pragma once
// Keeps exceptions from crossing the exported C functions: out of memory becomes code 7, anything
// else code 100, each with an Error log line.

#include <exception>
#include <new>

#include "model/convert_options.h"
#include "utils/logger.h"

namespace quarnel::api {

template <class Fn>
int guarded_call(const char* function, Fn&& fn) noexcept {
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        log_error("{} failed: out of memory", function);
        return base::kOutOfMemory;
    } catch (const std::exception& e) {
        log_error("{} failed with exception: {}", function, e.what());
        return base::kUnexpectedException;
    } catch (...) {
        log_error("{} failed with unknown exception", function);
        return base::kUnexpectedException;
    }
}

template <class Fn>
void guarded_void_call(const char* function, Fn&& fn) noexcept {
    (void)guarded_call(function, [&]() {
        fn();
        return 0;
    });
}

}  // namespace quarnel::api

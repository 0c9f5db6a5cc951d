#pragma once

// For libraries the program opens itself with dlopen, at their first use.

#include <dlfcn.h>

// Points `function` at the symbol `name` of `library`; whether the library has it.
template <typename F> bool ResolveSymbol(void* library, const char* name, F& function)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

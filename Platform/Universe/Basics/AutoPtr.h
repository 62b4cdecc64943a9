// AutoPtr<T>: the owning pointer of the foundation.
#pragma once

#include <memory>

template <class T>
using AutoPtr = std::unique_ptr<T>;

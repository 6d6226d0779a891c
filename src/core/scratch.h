// Scratch memory of a run's passes over every vertex or edge: taken fresh
// from the system and mapped only as it is written, so that a thread's
// array over 10^8 vertices holds just the pages its work reaches.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace quenor {

// n elements, uninitialised (zero with `zeroed`): what fit() returns last
// holds its contents only until a larger fit().
template <class T>
class scratch_buffer {
public:
    T* fit(size_t n, bool zeroed = false) {
        if (n > n_) {
            p_.reset(static_cast<T*>(zeroed ? std::calloc(n, sizeof(T)) : std::malloc(n * sizeof(T))));
            if (!p_) throw std::bad_alloc();
            n_ = n;
        }
        return p_.get();
    }
    T* data() const { return p_.get(); }
    T& operator[](size_t i) const { return p_[i]; }
    size_t size() const { return n_; }

private:
    struct release {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T[], release> p_;
    size_t n_ = 0;
};

}  // namespace quenor

// An array of a graph's rows: either held (a vector it owns, filled by a
// reader or a sampler) or read in place (a section of a mapped file, which
// whoever holds the array keeps alive). Reads look the same either way, so
// the engine runs on a store's rows without copying them.
#pragma once
#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quenor {

template <class T>
class row_array {
public:
    row_array() = default;
    row_array(const row_array& o) : own_(o.own_), at_(o.in_place_ ? o.at_ : own_.data()), n_(o.n_), in_place_(o.in_place_) {}
    row_array(row_array&& o) noexcept
        : own_(std::move(o.own_)), at_(o.in_place_ ? o.at_ : own_.data()), n_(o.n_), in_place_(o.in_place_) {
        o.reset();
    }
    row_array& operator=(row_array o) noexcept {
        swap(o);
        return *this;
    }
    row_array& operator=(std::vector<T>&& v) {
        own_ = std::move(v);
        return held();
    }

    // The array as n elements at p, read in place: nothing is copied.
    static row_array in_place(const T* p, size_t n) {
        row_array a;
        a.at_ = p;
        a.n_ = n;
        a.in_place_ = true;
        return a;
    }
    bool is_in_place() const { return in_place_; }

    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    const T* data() const { return at_; }
    const T& operator[](size_t i) const { return at_[i]; }
    const T* begin() const { return at_; }
    const T* end() const { return at_ + n_; }
    const T& back() const { return at_[n_ - 1]; }

    // Building a held array: the vector's own operations.
    T* data() { return mutable_own().data(); }
    T& operator[](size_t i) { return mutable_own()[i]; }
    void assign(size_t n, const T& v) { mutable_own().assign(n, v), held(); }
    template <class It>
    void assign(It a, It b) {
        mutable_own().assign(a, b), held();
    }
    void resize(size_t n) { mutable_own().resize(n), held(); }
    void resize(size_t n, const T& v) { mutable_own().resize(n, v), held(); }
    void reserve(size_t n) { mutable_own().reserve(n), held(); }
    void push_back(const T& v) { mutable_own().push_back(v), held(); }
    void clear() { mutable_own().clear(), held(); }
    void shrink_to_fit() { mutable_own().shrink_to_fit(), held(); }
    // The held vector itself, taken out (the array is left empty).
    std::vector<T> take() {
        std::vector<T> v = std::move(mutable_own());
        reset();
        return v;
    }
    void swap(row_array& o) noexcept {
        own_.swap(o.own_);
        std::swap(at_, o.at_);
        std::swap(n_, o.n_);
        std::swap(in_place_, o.in_place_);
        if (!in_place_) at_ = own_.data();
        if (!o.in_place_) o.at_ = o.own_.data();
    }

private:
    std::vector<T>& mutable_own() {
        if (in_place_) {  // an array read in place is never written
            if (n_ != 0) throw std::logic_error("a row array read in place is written");
            reset();
        }
        return own_;
    }
    row_array& held() {
        at_ = own_.data();
        n_ = own_.size();
        return *this;
    }
    void reset() {
        own_ = std::vector<T>();
        at_ = nullptr;
        n_ = 0;
        in_place_ = false;
    }

    std::vector<T> own_;
    const T* at_ = nullptr;
    size_t n_ = 0;
    bool in_place_ = false;
};

}  // namespace quenor

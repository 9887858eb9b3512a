// The last `Capacity` values pushed, oldest first. A ring takes and writes
// its whole storage at once, when it is past its first few values: a long
// run reaches its memory early and then stays there, where a growing
// container kept taking more until it was full (hours of rounds), and a
// short one pays only for what it holds.
#pragma once

#include <cstddef>
#include <iterator>
#include <vector>

template <class T, size_t Capacity>
class bounded_ring {
    static_assert(Capacity > 0, "a ring holds something");

public:
    // Values held before the whole storage is taken.
    static constexpr size_t small_size = Capacity < 64 ? Capacity : 64;

    class const_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        const_iterator(const bounded_ring* ring, size_t index) : ring_(ring), index_(index) {}
        reference operator*() const { return (*ring_)[index_]; }
        pointer operator->() const { return &(*ring_)[index_]; }
        const_iterator& operator++()
        {
            ++index_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        const_iterator& operator--()
        {
            --index_;
            return *this;
        }
        const_iterator operator--(int)
        {
            const_iterator before = *this;
            --index_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }
        bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

    private:
        const bounded_ring* ring_ = nullptr;
        size_t index_ = 0;
    };
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    void push_back(const T& value)
    {
        if (count_ < Capacity) {
            // Written whole, so that the memory is the process's from now on.
            if (count_ == small_size) values_.resize(Capacity);
            if (count_ < values_.size())
                values_[count_] = value;
            else
                values_.push_back(value);
            ++count_;
            return;
        }
        values_[oldest_] = value;
        oldest_ = (oldest_ + 1) % Capacity;
    }

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // The index-th oldest value; index below size().
    const T& operator[](size_t index) const { return values_[(oldest_ + index) % count_]; }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[count_ - 1]; }

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, count_); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

private:
    std::vector<T> values_;
    size_t count_ = 0;
    size_t oldest_ = 0;  // where the oldest value is, once the ring is full
};

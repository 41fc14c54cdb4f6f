// The newest entries of a record that may grow for days: once it holds its
// capacity, each new entry replaces the oldest, so memory stays bounded.
#pragma once

#include <cstddef>
#include <vector>

namespace ulz {

template <class T>
class BoundedLog {
public:
    explicit BoundedLog(std::size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}

    void push(const T& entry) {
        if (entries_.size() < capacity_) {
            entries_.push_back(entry);
        } else {
            entries_[oldest_] = entry;
            oldest_ = (oldest_ + 1) % capacity_;
            ++dropped_;
        }
    }
    void clear() {
        entries_.clear();
        oldest_ = 0;
        dropped_ = 0;
    }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::size_t capacity() const { return capacity_; }
    // Entries replaced since the last clear.
    std::size_t dropped() const { return dropped_; }
    // Oldest first.
    const T& operator[](std::size_t i) const { return entries_[(oldest_ + i) % entries_.size()]; }

private:
    std::size_t capacity_;
    std::vector<T> entries_;
    std::size_t oldest_ = 0;  // where the oldest entry sits once the log is full
    std::size_t dropped_ = 0;
};

}  // namespace ulz

// Reading and writing the big-endian fields of packets. bytes_view is a
// bounded window on captured bytes: callers check has() before every read,
// whatever lengths the packet claims for its headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class bytes_view {
public:
    bytes_view(const uint8_t* data, size_t length) : data_(data), length_(length) {}

    bool has(size_t offset, size_t count) const
    {
        return offset <= length_ && count <= length_ - offset;
    }
    bytes_view from(size_t offset) const { return {data_ + offset, length_ - offset}; }
    size_t size() const { return length_; }
    uint8_t u8(size_t offset) const { return data_[offset]; }
    uint16_t u16(size_t offset) const
    {
        return static_cast<uint16_t>(data_[offset] << 8 | data_[offset + 1]);
    }
    uint32_t u32(size_t offset) const
    {
        return static_cast<uint32_t>(u16(offset)) << 16 | u16(offset + 2);
    }
    // An IPv4 address as it lies in the packet: network byte order.
    uint32_t address(size_t offset) const
    {
        uint32_t value;
        std::memcpy(&value, data_ + offset, 4);
        return value;
    }
    const uint8_t* at(size_t offset) const { return data_ + offset; }

private:
    const uint8_t* data_;
    size_t length_;
};

inline void put16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

inline void put32(uint8_t* at, uint32_t value)
{
    put16(at, static_cast<uint16_t>(value >> 16));
    put16(at + 2, static_cast<uint16_t>(value));
}

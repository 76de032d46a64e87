// Hex text of bytes, for comparing and for showing them on a mismatch.
#ifndef TESTS_HEX_H
#define TESTS_HEX_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

inline std::string hex_of(const void* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < n; i++) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

inline std::string hex_of(const std::string& s) {
    return hex_of(s.data(), s.size());
}

inline std::string hex_of(const std::vector<uint8_t>& v) {
    return hex_of(v.data(), v.size());
}

// Hex text in groups of bytes ("0a ff 01"), so that a mismatch is easy to
// find.
inline std::string spaced_hex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        out += hex.substr(i, 2) + (i + 2 < hex.size() ? " " : "");
    }
    return out;
}

// "0a ff 01" or "0aff01" to bytes.
inline std::vector<uint8_t> bytes_of_hex(const std::string& text) {
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : text) {
        if (c != ' ') {
            digits += c;
        }
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(
            static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// The bytes of a value as this host stores it.
template <typename T>
std::string native_hex(T value) {
    return hex_of(&value, sizeof value);
}

#endif

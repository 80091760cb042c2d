/*
 * UTF-16 and UTF-8 are converted into each other, and the Windows conversion calls are built on
 * that. Malformed input, such as lone surrogates, broken sequences and values above U+10FFFF,
 * becomes U+FFFD instead of failing. Both calls accept only CP_ACP and CP_UTF8 and treat each as
 * UTF-8. They use CopyOut for the size query and the all-or-nothing copy.
 */
#include "platform/kernel.h"

#include <cstring>

namespace tlx::platform {

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Example: the pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written
            // out below as F0 9F 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A high surrogate without a following low one, or a stray low one, becomes U+FFFD and
            // is written as EF BF BD.
            c = 0xFFFD; // lone surrogate
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        char32_t c = 0xFFFD;
        size_t need = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            need = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            need = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            need = 3;
        }
        ++i;
        // A byte of 0x80 or more that is not a lead byte, such as a lone continuation byte or
        // F8–FF, sets no need, so it becomes U+FFFD and uses up one byte.
        bool ok = !(b >= 0x80 && need == 0);
        for (size_t k = 0; ok && k < need; ++k, ++i) {
            // On a bad continuation byte the break skips ++i, so that byte starts the next
            // sequence: E2 41 becomes U+FFFD and then "A".
            if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        }
        // Values above 0x10FFFF and encoded surrogates (ED A0 and above) are replaced here.
        if (!ok || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c >= 0x10000) {
            // Example: 0x1F600 becomes 0xF600, split into 0xD800 + 0x3D = D83D and 0xDC00 + 0x200
            // = DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

} // namespace tlx::platform

namespace {

size_t WideLength(LPCWSTR s) {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

// A dstSize of 0 only asks for the needed size, counted in bytes or UTF-16 units according to Out.
// Otherwise the whole result must fit, or nothing is written.
template <typename Out>
int CopyOut(const Out& converted, typename Out::value_type* dst, int dstSize) {
    int need = static_cast<int>(converted.size());
    if (dstSize == 0) return need;
    if (dst == nullptr || dstSize < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, converted.data(), converted.size() * sizeof(typename Out::value_type));
    return need;
}

} // namespace

extern "C" int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR src, int srcLen, LPSTR dst,
                                   int dstSize, LPCSTR, BOOL* usedDefault) noexcept {
    if (src == nullptr || dstSize < 0 || (codePage != CP_ACP && codePage != CP_UTF8)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (usedDefault) *usedDefault = FALSE;
    try {
        // A length of -1 converts up to and including the terminator.
        size_t n = srcLen < 0 ? WideLength(src) + 1 : static_cast<size_t>(srcLen);
        std::string out = tlx::platform::ToUtf8(std::u16string_view(src, n));
        return CopyOut(out, dst, dstSize);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

extern "C" int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR src, int srcLen, LPWSTR dst,
                                   int dstSize) noexcept {
    if (src == nullptr || dstSize < 0 || (codePage != CP_ACP && codePage != CP_UTF8)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    try {
        // As in WideCharToMultiByte, -1 counts the terminator, found here by strlen.
        size_t n = srcLen < 0 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
        std::u16string out = tlx::platform::ToUtf16(std::string_view(src, n));
        return CopyOut(out, dst, dstSize);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

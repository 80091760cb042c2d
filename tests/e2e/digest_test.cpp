// The command stream, byte for byte: reference documents printed with `tlx print` through the
// whole print path, the SHA-256 digest of each stream compared with the digest recorded here.
// Changes that must not move a single dot (speed work on the print host, the rendering driver,
// the band encoder or the colour library) keep these digests; a change that means to alter the
// output records the new digests together with the reason.
//
// Documents: page 4 of Ghostscript's colour management guide (text and diagrams), its page 19
// (colour photographs) and the sample label of the build, each fitted onto a 4 x 6 in label at
// 600 and 1200 dpi, in colour and in monochrome; besides, page 19 turned to landscape and the
// guide's first three pages as one job.
#include "support.h"

#include <array>
#include <cstdio>
#include <cstring>

#ifndef TLX_SAMPLE_LABEL_PDF
#error "the build gives the sample label's path"
#endif

namespace e2e {
namespace {

// ---- SHA-256 ----

class Sha256 {
public:
    void Add(const std::uint8_t* data, std::size_t n) {
        length_ += n;
        while (n > 0) {
            const std::size_t take = std::min(n, sizeof block_ - used_);
            std::memcpy(block_ + used_, data, take);
            used_ += take;
            data += take;
            n -= take;
            if (used_ == sizeof block_) {
                Compress();
                used_ = 0;
            }
        }
    }

    std::string Hex() {
        const std::uint64_t bits = length_ * 8;
        const std::uint8_t one = 0x80, zero = 0;
        Add(&one, 1);
        while (used_ != 56) Add(&zero, 1);
        std::uint8_t tail[8];
        for (int i = 0; i < 8; ++i) tail[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
        Add(tail, 8);
        std::string hex;
        char digits[9];
        for (std::uint32_t word : h_) {
            std::snprintf(digits, sizeof digits, "%08x", word);
            hex += digits;
        }
        return hex;
    }

private:
    static std::uint32_t Rotr(std::uint32_t x, int n) { return x >> n | x << (32 - n); }

    void Compress() {
        static constexpr std::uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = std::uint32_t{block_[4 * i]} << 24 | std::uint32_t{block_[4 * i + 1]} << 16 |
                   std::uint32_t{block_[4 * i + 2]} << 8 | block_[4 * i + 3];
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const std::uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
        }
        h_[0] += a, h_[1] += b, h_[2] += c, h_[3] += d, h_[4] += e, h_[5] += f, h_[6] += g, h_[7] += h;
    }

    std::array<std::uint32_t, 8> h_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::uint8_t block_[64] = {};
    std::size_t used_ = 0;
    std::uint64_t length_ = 0;
};

std::string Sha256Hex(const std::vector<std::uint8_t>& data) {
    Sha256 s;
    s.Add(data.data(), data.size());
    return s.Hex();
}

// The digest itself, against published test vectors: the empty message, one block, a message
// whose padding needs a second block, and a million bytes fed in uneven pieces.
TEST(StreamDigest, Sha256MatchesPublishedVectors) {
    auto bytes = [](const char* s) { return std::vector<std::uint8_t>(s, s + std::strlen(s)); };
    EXPECT_EQ(Sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex(bytes("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex(bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    Sha256 s;
    const std::vector<std::uint8_t> a(1000, 'a');
    for (std::size_t done = 0, piece = 1; done < 1000000; done += piece, piece = piece % 997 + 1)
        s.Add(a.data(), std::min<std::size_t>(piece, 1000000 - done));
    EXPECT_EQ(s.Hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// ---- the print path ----

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct DigestCase {
    const char* name;
    const char* document; // kGuide or the sample label
    const char* pages;    // --pages, or null for every page
    int dpi;
    bool landscape;
    bool mono;
    // Also run in the sanitizer build; the colour text and label pages at 1200 dpi are not (3.5
    // and 8 s there).
    bool sanitized;
    const char* sha256;
};

void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.name; }

class StreamDigest : public Workspace, public ::testing::WithParamInterface<DigestCase> {};

TEST_P(StreamDigest, StreamIsByteForByteTheRecordedOne) {
    const DigestCase& c = GetParam();
    if (kSanitized && !c.sanitized) GTEST_SKIP() << "left to the normal build: too slow under the sanitizers";
    ASSERT_TRUE(fs::exists(c.document)) << c.document << " is missing";
    const fs::path out = Dir() / "job.prn";
    AddPrinter("E2E", "file:" + (Dir() / "port.prn").string());
    std::vector<std::string> args{"print", "--printer", "E2E", "--paper", "257", "--fit",
                                  "--resolution", std::to_string(c.dpi), "--output", out.string()};
    if (c.pages != nullptr) args.insert(args.end(), {"--pages", c.pages});
    if (c.landscape) args.push_back("--landscape");
    if (c.mono) args.push_back("--mono");
    args.push_back(c.document);
    const Outcome printed = Tlx(args);
    ASSERT_EQ(printed.status, 0) << printed.output;
    const std::vector<std::uint8_t> stream = ReadFile(out);
    ASSERT_FALSE(stream.empty());
    EXPECT_EQ(Sha256Hex(stream), c.sha256) << stream.size() << " bytes; the stream is kept in " << out;
}

const DigestCase kDigestCases[] = {
    {"text_600_colour", kGuide, "4", 600, false, false, true,
     "5e10a89c473fdf55cb6b3160daab123bab77c6590158f7f8f41ae2e5016fde2c"},
    {"text_600_mono", kGuide, "4", 600, false, true, true,
     "2a04e5a57a213ffdcb57277889827b2560fb955a326a1a901f0e9fde54ddc3aa"},
    {"text_1200_colour", kGuide, "4", 1200, false, false, false,
     "ac247ca4275ef76b4a94bc795a586510c8c445953437bcd86649a43fce2a597e"},
    {"text_1200_mono", kGuide, "4", 1200, false, true, true,
     "e8a617c9ad96d4b815327d8faa6659a7b9ecd9ba053aeec8ba5fd2c6b8b042aa"},
    {"photo_600_colour", kGuide, "19", 600, false, false, true,
     "c59fe905378145d05531f0efef9203726163d1b62fb41187651bad04b7f4e6ca"},
    {"photo_600_mono", kGuide, "19", 600, false, true, true,
     "4dacc2308acc431e5483d1bc78515d9c81a2f766dd3b49b14fa3ba63378e31da"},
    {"photo_1200_colour", kGuide, "19", 1200, false, false, true,
     "2a74dee79009b29bef57f3600fd2d586722d5388ea43876435110d7bcedf40fe"},
    {"photo_1200_mono", kGuide, "19", 1200, false, true, true,
     "844c25050349cdda77486dd6638e4ed1bc5e83250b948324469f63b5288de828"},
    {"label_600_colour", TLX_SAMPLE_LABEL_PDF, nullptr, 600, false, false, true,
     "468f6b8c13ec62adddba9d321fb5e6f611644b66be7b2d4b39ff11a97eac201a"},
    {"label_600_mono", TLX_SAMPLE_LABEL_PDF, nullptr, 600, false, true, true,
     "48b9e6f1f4f068a03551b6904441d0ba3905309615469a442f7c4ef44553dbec"},
    {"label_1200_colour", TLX_SAMPLE_LABEL_PDF, nullptr, 1200, false, false, false,
     "3b37f5c3bf686e52493d9c60f1ce56a8c477dab95c7c1451401dc0143e22d6f1"},
    {"label_1200_mono", TLX_SAMPLE_LABEL_PDF, nullptr, 1200, false, true, true,
     "4c9309d3923cdf9b0238586dd9e505b74ac36bc1150547b29d1ef9dfe5475e03"},
    // Strips of a turned page go right to left, bands of a document's pages one page after the
    // other.
    {"photo_600_landscape_colour", kGuide, "19", 600, true, false, true,
     "54be6b648603a697475ae80910f00cdd9d7aaa575dd17780406c694b0e04fa9e"},
    {"three_pages_600_colour", kGuide, "1-3", 600, false, false, true,
     "0481b4914fcfae883856273efb41517f75decba174bd6b48c009dbf23907e1c2"},
};

INSTANTIATE_TEST_SUITE_P(ReferenceDocuments, StreamDigest, ::testing::ValuesIn(kDigestCases),
                         [](const ::testing::TestParamInfo<DigestCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e

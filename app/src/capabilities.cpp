// The printer's offer to IPP clients and the job settings it accepts.
#include "capabilities.h"

#include "common/bytes.h"
#include "common/devmode.h"
#include "common/printer_data.h"
#include "common/records.h"
#include "platform/kernel.h"
#include "vkr57di.h"

#include <cups/cups.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace tlx::app {
namespace {

// A tenth of a millimetre is ten hundredths.
int Hundredths(std::int32_t tenths) { return tenths * 10; }

// Reads the field as little-endian UTF-16 code units, two bytes at a time, and stops at the first
// zero unit or at the field's end. An odd last byte is never read, so a 7-byte field yields at
// most 3 units. The units are then turned into UTF-8.
std::string FieldText(const std::uint8_t* p, std::size_t bytes) {
    std::u16string s;
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        const char16_t c = static_cast<char16_t>(LoadLE16(p + i));
        if (c == 0) break;
        s += c;
    }
    return platform::ToUtf8(s);
}

// The PWG name of a size: the standard name when a standard size has exactly these dimensions
// and no earlier paper took it, else a self-describing name made from the paper's own name.
std::string PwgName(const std::string& name, int width, int length, std::set<std::string>& taken) {
    // CUPS measures sizes in hundredths of a millimetre, as the papers here do. A standard name is
    // taken only if it is not a "custom_" one, each side lies within 10 hundredths (0.1 mm) of the
    // paper's, and no earlier paper of this list already holds it.
    if (const pwg_media_t* pwg = pwgMediaForSize(width, length);
        pwg != nullptr && pwg->pwg != nullptr && std::string(pwg->pwg).rfind("custom_", 0) != 0 &&
        std::abs(pwg->width - width) <= 10 && std::abs(pwg->length - length) <= 10 && !taken.count(pwg->pwg)) {
        // The name is reserved, so a later paper of the same dimensions gets a self-describing
        // name instead. Two papers never share one media keyword, which FindPaper needs.
        taken.insert(pwg->pwg);
        return pwg->pwg;
    }
    // A name with no ASCII letter or digit gives an empty keyword, and that falls back to "paper".
    std::string base = Keyword(name);
    if (base.empty()) base = "paper";
    char keyword[128];
    // The first try uses the bare base name; later tries append "-2", "-3" and so on. The loop
    // returns the first formatted keyword that is not yet in `taken`.
    for (int n = 1;; ++n) {
        const std::string self = n == 1 ? base : base + "-" + std::to_string(n);
        // Whole inches or tenths of a millimetre decide the unit; the prefix follows it.
        const bool inches = width % 635 == 0 && length % 635 == 0;
        pwgFormatSizeName(keyword, sizeof keyword, inches ? "oe" : "om", self.c_str(), width, length,
                          inches ? "in" : "mm");
        // The insert fails when an earlier paper already holds the same keyword. That happens when
        // two papers share a name and size, so the loop goes on to the next suffix.
        if (taken.insert(keyword).second) return keyword;
    }
}

// Builds the "custom" size name for a custom-size limit, always in millimetres, from the stored
// hundredths. For example, prefix "min" with 8500 x 4900 gives the name shown in the header.
std::string SizeName(const char* prefix, int width, int length) {
    char keyword[128];
    pwgFormatSizeName(keyword, sizeof keyword, "custom", prefix, width, length, "mm");
    return keyword;
}

} // namespace

// Only ASCII letters and digits are kept, lowered. Any other byte, including every byte of a
// multi-byte UTF-8 character, only marks that a separator is pending. The dash is written just
// before the next kept character and never at the start, so leading and trailing runs vanish: "
// Glossy--Label " -> "glossy-label".
std::string Keyword(const std::string& name) {
    std::string out;
    bool dash = false;
    for (unsigned char c : name) {
        if (std::isalnum(c) && c < 0x80) {
            if (dash && !out.empty()) out += '-';
            out += static_cast<char>(std::tolower(c));
            dash = false;
        } else {
            dash = true;
        }
    }
    return out;
}

// A linear search that returns the first paper with this keyword, or null. The pointer points into
// `papers`, so it stays valid only while that vector is left unchanged.
const PaperEntry* Capabilities::FindPaper(const std::string& keyword) const {
    for (const PaperEntry& p : papers)
        if (p.keyword == keyword) return &p;
    return nullptr;
}

// Empty when no custom size is offered. FillDriverData only adds these names when customSize is
// set.
std::string Capabilities::CustomMinName() const {
    return customSize ? SizeName("min", customMinWidth, customMinLength) : std::string();
}

std::string Capabilities::CustomMaxName() const {
    return customSize ? SizeName("max", customMaxWidth, customMaxLength) : std::string();
}

// Joins every offered value into one text: paper keywords, ids and margins, the custom-limit
// names, media keywords and keys, resolutions, the defaults and the copy limit. RefreshPrinter
// compares it with the last one seen to decide whether to rebuild the driver data.
std::string Capabilities::Fingerprint() const {
    std::string f;
    for (const PaperEntry& p : papers)
        f += p.keyword + "/" + std::to_string(p.id) + "/" + std::to_string(p.top) + "," + std::to_string(p.bottom) +
             "," + std::to_string(p.left) + "," + std::to_string(p.right) + ";";
    f += CustomMinName() + CustomMaxName() + "|";
    for (const MediaEntry& m : media) f += m.keyword + "/" + std::to_string(m.key) + ";";
    for (int r : resolutions) f += std::to_string(r) + ",";
    f += "|" + defaultPaper + "|" + defaultMediaType + "|" + std::to_string(defaultResolution) +
         (defaultMonochrome ? "m" : "c") + std::to_string(defaultOrientation) + "|" + std::to_string(maxCopies);
    return f;
}

// Starts from a zeroed record of devmode::kSize bytes that ResolveDevMode fills. The result is not
// checked here; ReadCapabilities refuses the printer when IsOwnDevMode rejects it.
std::vector<std::uint8_t> StartingJobDevMode(HANDLE printer) {
    std::vector<std::uint8_t> dm(devmode::kSize, 0);
    ResolveDevMode(printer, nullptr, 0, dm.data(), DM_COPY);
    return dm;
}

// Every failure goes through `fail`, which stores the reason only when the caller passed an
// `error` pointer.
std::optional<Capabilities> ReadCapabilities(HANDLE printer, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<Capabilities> {
        if (error != nullptr) *error = why;
        return std::nullopt;
    };
    Capabilities caps;
    HDIFM dif = DifmMapper(DIFM_ALL, kModelName);
    if (dif == nullptr) return fail("the device information file cannot be read");
    // The call with a null buffer returns the count. Each resolution then takes 8 bytes: x and
    // then y, each a little-endian 32-bit value.
    const DWORD count = DifmGetEnumResolutionsInf(dif, nullptr);
    // With a count of 0 the vector is empty and the second call is skipped. The check at 181 then
    // fails the read.
    std::vector<std::uint8_t> res(8 * std::size_t{count});
    if (count) DifmGetEnumResolutionsInf(dif, res.data());
    std::uint8_t extent[8] = {};
    std::int32_t minW = 0, minL = 0, maxW = 0, maxL = 0;
    // The extents are read only when the size query answers 1. Otherwise they stay 0, which keeps
    // customSize false at 190.
    if (DifmGetMinExtentInf(dif, nullptr) == 1 && DifmGetMinExtentInf(dif, extent) == 1) {
        minW = LoadLE32s(extent);
        minL = LoadLE32s(extent + 4);
    }
    if (DifmGetMaxExtentInf(dif, nullptr) == 1 && DifmGetMaxExtentInf(dif, extent) == 1) {
        maxW = LoadLE32s(extent);
        maxL = LoadLE32s(extent + 4);
    }
    // A copy limit reported as 0 is raised to 1, so ApplyJobRequest always accepts at least one
    // copy.
    caps.maxCopies = static_cast<int>(std::max<DWORD>(1, DifmGetCopiesInf(dif)));
    // The mapper is released before the printer data is read; every value needed from it has
    // already been copied out.
    DifmUnMapper(DIFM_ALL, dif);
    for (DWORD i = 0; i < count; ++i) {
        const int x = LoadLE32s(&res[8 * i]), y = LoadLE32s(&res[8 * i + 4]);
        // Only square resolutions are offered. For example, 600x300 is dropped and 300x300 is
        // kept, since a job sets both directions to one value.
        if (x > 0 && x == y) caps.resolutions.push_back(x);
    }
    if (caps.resolutions.empty()) return fail("the device information file lists no resolution");

    DWORD papers = 0;
    const auto list = ReadPaperList(printer, &papers);
    if (!list || papers == 0) return fail("the printer has no paper list");
    std::set<std::string> taken;
    for (DWORD i = 0; i < papers; ++i) {
        // Record i starts at i * paper::kSize in the list's bytes.
        const std::uint8_t* r = &(*list)[i * paper::kSize];
        const std::uint32_t id = LoadLE32(r + paper::kId);
        // The custom-size record is not listed as a paper. It turns on custom sizes only when both
        // minimum extents are positive and neither maximum is below its minimum.
        if (id == paper::kCustomSizeId) {
            caps.customSize = minW > 0 && minL > 0 && maxW >= minW && maxL >= minL;
            caps.customKind = LoadLE32(r + paper::kKind);
            continue;
        }
        PaperEntry p;
        p.id = id;
        p.name = FieldText(r + paper::kName, paper::kNameBytes);
        p.kind = LoadLE32(r + paper::kKind);
        p.width = Hundredths(LoadLE32s(r + paper::kWidth));
        p.length = Hundredths(LoadLE32s(r + paper::kLength));
        // Papers with a zero or negative size are skipped before margins and names are worked out,
        // so they use up no PWG name.
        if (p.width <= 0 || p.length <= 0) continue;
        p.top = Hundredths(LoadLE32s(r + paper::kTopMargin));
        p.bottom = Hundredths(LoadLE32s(r + paper::kBottomMargin));
        p.left = Hundredths(LoadLE32s(r + paper::kLeftMargin));
        p.right = Hundredths(LoadLE32s(r + paper::kRightMargin));
        // `taken` is shared by all papers, so list order decides which of two same-size papers
        // gets the standard name.
        p.keyword = PwgName(p.name, p.width, p.length, taken);
        caps.papers.push_back(std::move(p));
    }
    if (caps.papers.empty()) return fail("the printer's paper list holds no paper of a fixed size");
    if (caps.customSize) {
        // Black-mark stock and tags need room for the mark and the hole (as the custom-size page
        // of the printing preferences allows).
        const std::int32_t shortest = caps.customKind == 130 || caps.customKind == 132 ? std::max(minL, 730) : minL;
        caps.customMinWidth = Hundredths(minW);
        caps.customMinLength = Hundredths(shortest);
        caps.customMaxWidth = Hundredths(maxW);
        caps.customMaxLength = Hundredths(maxL);
    }

    ByteVector media;
    const DWORD mediaCount = ReadMediaList(printer, &media);
    std::set<std::string> types;
    for (DWORD i = 0; i < mediaCount; ++i) {
        const std::uint8_t* r = &media[i * media::kSize];
        MediaEntry m;
        m.key = LoadLE32(r + media::kKey);
        m.mediaClass = LoadLE32(r + media::kClass);
        m.name = FieldText(r + media::kName, 128);
        std::string keyword = Keyword(m.name);
        if (keyword.empty()) keyword = "media";
        // Two media of one name (a user media named like a built-in one) stay apart by their key.
        if (!types.insert(keyword).second) {
            // For example, a second media named "Plain" with key 17 becomes "plain-17". That name
            // is also recorded, so a later media of that exact name is set apart too.
            keyword += "-" + std::to_string(m.key);
            types.insert(keyword);
        }
        m.keyword = keyword;
        caps.media.push_back(std::move(m));
    }

    // The defaults are read from the record a job starts from, so what clients see as defaults
    // matches what an unchanged job prints.
    const std::vector<std::uint8_t> dm = StartingJobDevMode(printer);
    if (!IsOwnDevMode(dm.data())) return fail("the printer's device mode cannot be built");
    const std::uint32_t paperId = LoadLE16(dm.data() + devmode::kPaperSize);
    // The first paper is the default when the device mode's paper id matches no listed paper, for
    // instance the custom-size id.
    caps.defaultPaper = caps.papers.front().keyword;
    for (const PaperEntry& p : caps.papers)
        if (p.id == paperId) {
            caps.defaultPaper = p.keyword;
            break;
        }
    const std::uint32_t mediaId = LoadLE32(dm.data() + devmode::kMediaId);
    // With no break, the last media with a matching key wins. When none matches, the default media
    // type stays empty.
    for (const MediaEntry& m : caps.media)
        if (m.key == mediaId) caps.defaultMediaType = m.keyword;
    caps.defaultResolution = LoadLE16s(dm.data() + devmode::kPrintQuality);
    // A device-mode resolution that is not offered is replaced by the first offered one, so the
    // default is always in `resolutions`.
    if (std::find(caps.resolutions.begin(), caps.resolutions.end(), caps.defaultResolution) == caps.resolutions.end())
        caps.defaultResolution = caps.resolutions.front();
    caps.defaultMonochrome = LoadLE32(dm.data() + devmode::kMonochrome) != 0;
    // Device-mode orientation 2 maps to IPP 4 (landscape); any other value maps to 3 (portrait).
    caps.defaultOrientation = LoadLE16(dm.data() + devmode::kOrientation) == 2 ? 4 : 3;
    return caps;
}

namespace {

// Within half a millimetre counts as the same size.
bool SameSize(int a, int b) { return std::abs(a - b) <= 50; }

} // namespace

// `dm` must hold a full device mode of the printer. The steps write straight into it, so a
// JobError thrown partway leaves the fields set so far already changed.
void ApplyJobRequest(const JobRequest& job, const Capabilities& caps, HANDLE printer, std::uint8_t* dm) {
    // The paper: by its name, else the first paper of that size, else a custom size.
    const PaperEntry* paper = job.media.empty() ? nullptr : caps.FindPaper(job.media);
    // When no paper has the job's media name, the job's dimensions pick the first listed paper
    // within half a millimetre. For example, 10000 x 15000 matches a paper of 10020 x 14980.
    if (paper == nullptr && job.width > 0 && job.length > 0) {
        for (const PaperEntry& p : caps.papers)
            if (SameSize(p.width, job.width) && SameSize(p.length, job.length)) {
                paper = &p;
                break;
            }
    }
    if (paper != nullptr) {
        // The paper id goes into a 16-bit field. The field flag tells the driver that the paper
        // size was set.
        StoreLE16(dm + devmode::kPaperSize, paper->id);
        StoreLE32(dm + devmode::kFields, LoadLE32(dm + devmode::kFields) | DM_PAPERSIZE);
    } else if (job.width > 0 && job.length > 0) {
        // Sizes in the custom range are inclusive. With limits 8500..10400 wide, a width of 10400
        // passes and 10401 throws.
        if (!caps.customSize || job.width < caps.customMinWidth || job.width > caps.customMaxWidth ||
            job.length < caps.customMinLength || job.length > caps.customMaxLength) {
            char text[160];
            std::snprintf(text, sizeof text, "the media size %.1f x %.1f mm is neither a paper of the printer nor "
                          "within its custom sizes", job.width / 100.0, job.length / 100.0);
            throw JobError{text};
        }
        StoreLE16(dm + devmode::kPaperSize, paper::kCustomSizeId);
        // Hundredths are rounded to the nearest tenth: 8549 becomes 855 and 8544 becomes 854.
        StoreLE16(dm + devmode::kPaperWidth, static_cast<std::uint32_t>((job.width + 5) / 10));
        StoreLE16(dm + devmode::kPaperLength, static_cast<std::uint32_t>((job.length + 5) / 10));
        StoreLE32(dm + devmode::kFields,
                  LoadLE32(dm + devmode::kFields) | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH);
    } else if (!job.media.empty()) {
        throw JobError{"the printer has no media \"" + job.media + "\""};
    }

    if (!job.mediaType.empty()) {
        const MediaEntry* found = nullptr;
        // Keywords are unique from ReadCapabilities, so at most one media matches.
        for (const MediaEntry& m : caps.media)
            if (m.keyword == job.mediaType) found = &m;
        if (found == nullptr) throw JobError{"the printer has no media type \"" + job.mediaType + "\""};
        StoreLE32(dm + devmode::kMediaId, found->key);
        StoreLE32(dm + devmode::kMediaClass, found->mediaClass);
    }

    // Both the print-quality and the y-resolution fields get the value, since only square
    // resolutions are offered.
    if (job.resolution != 0) {
        if (std::find(caps.resolutions.begin(), caps.resolutions.end(), job.resolution) == caps.resolutions.end())
            throw JobError{"the printer does not print at " + std::to_string(job.resolution) + " dpi"};
        StoreLE16(dm + devmode::kPrintQuality, static_cast<std::uint32_t>(job.resolution));
        StoreLE16(dm + devmode::kYResolution, static_cast<std::uint32_t>(job.resolution));
    }

    // Black-only printing is one plane; colour undoes it.
    StoreLE32(dm + devmode::kMonochrome, job.monochrome ? 1 : 0);
    StoreLE32(dm + devmode::kPlaneCount, job.monochrome ? 1 : 4);

    // Checked after the earlier writes, so a refused copy count still leaves paper, media and
    // resolution written into `dm`.
    if (job.copies < 1 || job.copies > caps.maxCopies)
        throw JobError{"the printer prints 1 to " + std::to_string(caps.maxCopies) + " copies"};
    StoreLE16(dm + devmode::kCopies, static_cast<std::uint32_t>(job.copies));

    switch (job.orientation) {
    case 3: // portrait
    case 4: // landscape
    case 5: // reverse landscape: landscape turned by 180 degrees
    case 6: // reverse portrait
        // Values 3 and 6 map to device-mode orientation 1, and 4 and 5 map to 2. The two reverse
        // values (5 and 6) also set kRotate180, so reverse portrait is portrait turned over.
        StoreLE16(dm + devmode::kOrientation, job.orientation == 3 || job.orientation == 6 ? 1 : 2);
        StoreLE32(dm + devmode::kRotate180, job.orientation >= 5 ? 1 : 0);
        break;
    default: break; // none: as the device mode has it
    }

    StoreLE32(dm + devmode::kFavouriteIndex, 0); // changed since a favourite was chosen
    // Validation runs last, on the record with every job setting in place.
    if (!ValidateDevMode(dm, printer)) throw JobError{"the settings do not make a usable job for this printer"};
}

} // namespace tlx::app

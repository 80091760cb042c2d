// What one printer of the store offers to IPP clients, read from its printer data (paper list with
// the user's papers, media list) and the device information file (resolutions, copy limit,
// custom-size limits), and how a job's IPP settings become the driver's device mode.
#pragma once

#include "platform/windef.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tlx::app {

// Lengths below are hundredths of a millimetre, as IPP counts them.
struct PaperEntry {
    std::uint32_t id = 0;
    std::string name;    // as the paper list names it
    std::string keyword; // PWG media name offered for it
    std::uint32_t kind = 0;
    int width = 0, length = 0;
    int top = 0, bottom = 0, left = 0, right = 0;
};

struct MediaEntry {
    std::uint32_t key = 0;
    std::uint32_t mediaClass = 0;
    std::string name;    // as the media list names it
    std::string keyword; // media-type keyword offered for it
};

struct Capabilities {
    std::vector<PaperEntry> papers; // every paper of the list but the custom-size record
    bool customSize = false;        // the list holds the custom-size record
    std::uint32_t customKind = 0;
    int customMinWidth = 0, customMinLength = 0, customMaxWidth = 0, customMaxLength = 0;
    std::vector<MediaEntry> media;
    std::vector<int> resolutions; // dots per inch, the same across and along
    int maxCopies = 1;
    // Defaults: what the printer's jobs start from (its default device mode).
    std::string defaultPaper;     // keyword of a paper above
    std::string defaultMediaType; // keyword of a media above, empty when none matches
    int defaultResolution = 0;
    bool defaultMonochrome = false;
    int defaultOrientation = 3; // IPP orientation-requested: 3 portrait, 4 landscape

    const PaperEntry* FindPaper(const std::string& keyword) const;
    // The self-describing names of the custom-size limits ("custom_min_85x49mm", ...), empty when
    // the printer offers no custom size.
    std::string CustomMinName() const;
    std::string CustomMaxName() const;
    // A text that changes whenever anything offered changes (to notice new user papers).
    std::string Fingerprint() const;
};

// Reads the capabilities of an opened printer; nothing (with the reason) when its paper list or
// the device information file cannot be read.
std::optional<Capabilities> ReadCapabilities(HANDLE printer, std::string* error);

// A media-type keyword from a media name: lower case letters and digits, runs of anything else
// as one '-' ("Glossy Paper Label" -> "glossy-paper-label").
std::string Keyword(const std::string& name);

// The settings of one IPP job, as the printer application hands them over.
struct JobRequest {
    std::string media;       // PWG media name, may be empty
    int width = 0, length = 0; // media size (hundredths of a millimetre), 0 when not known
    std::string mediaType;   // media-type keyword, may be empty
    bool monochrome = false;
    int resolution = 0;      // 0: keep the device mode's
    int copies = 1;
    int orientation = 0;     // IPP orientation-requested; 0 or 7 (none): keep the device mode's
};

struct JobError {
    std::string message;
};

// Writes the job's settings into a validated 1384-byte device mode of the printer, then validates
// it again. Throws JobError for a setting the printer cannot honour (a media size outside its
// papers and custom range, an unknown media type, a resolution it does not have, too many copies).
void ApplyJobRequest(const JobRequest& job, const Capabilities& caps, HANDLE printer, std::uint8_t* devMode);

// The device mode a job of the printer starts from: the printer's jobs' starting record (the
// defaults of the user who runs the application, else the printer's, else the driver's).
std::vector<std::uint8_t> StartingJobDevMode(HANDLE printer);

} // namespace tlx::app

// Byte layouts of the records shared across the driver: the paper information record, the
// media data record and the private device mode (public part followed by the private part).
// Offsets are from the start of each record; all integers are little-endian.
#pragma once

#include <cstddef>

namespace tlx {

// Paper information record, 224 bytes; lengths in tenths of a millimetre.
namespace paper {
inline constexpr std::size_t kSize = 224;
inline constexpr std::size_t kTag = 0;
// Read as 32 bits; validation looks up the stored record whose id equals dmPaperSize sign-extended
// from 16 bits.
inline constexpr std::size_t kId = 4;
inline constexpr std::size_t kName = 8; // 128 bytes, UTF-16
inline constexpr std::size_t kNameBytes = 128;
inline constexpr std::size_t kRefresh = 136;
// Kind 8 adds the extension amounts to the public size; kinds 128 to 132 are roll labels with
// their own limits, where 130 and 132 need a length of at least 730 and the others 490.
inline constexpr std::size_t kKind = 140;
inline constexpr std::size_t kBorderless = 144;
inline constexpr std::size_t kWidth = 148;
inline constexpr std::size_t kLength = 152;
// The custom size check writes width less both margins: width 1000 with margins 22 and 30 gives
// 948.
inline constexpr std::size_t kPrintableWidth = 156;
inline constexpr std::size_t kPrintableLength = 160;
inline constexpr std::size_t kTopMargin = 164;
inline constexpr std::size_t kBottomMargin = 168;
inline constexpr std::size_t kLeftMargin = 172;
inline constexpr std::size_t kRightMargin = 176;
// Kind-8 papers add this to dmPaperLength, and the two extensions below to dmPaperWidth, as 16-bit
// sums.
inline constexpr std::size_t kExtraLength = 180;
inline constexpr std::size_t kLeftExtension = 184;
inline constexpr std::size_t kRightExtension = 188;
inline constexpr std::size_t kUnit = 192;
// For a label wider than 1118, a nonzero flag sets the right margin's minimum to width less 1098,
// else width less 1096; width 1200 with the flag gives 102.
inline constexpr std::size_t kNarrowMarginFlag = 208;
// A dmPaperSize of 256 marks a custom size, whose dimensions and margins are checked against
// limits instead of taken from the stored paper.
inline constexpr unsigned kCustomSizeId = 256;
} // namespace paper

// Media data record, 180 bytes.
namespace media {
inline constexpr std::size_t kSize = 180;
inline constexpr std::size_t kKey = 0;
inline constexpr std::size_t kName = 4; // 128 bytes, UTF-16
inline constexpr std::size_t kClass = 132;
inline constexpr std::size_t kDutyPercent = 136; // eight u32
} // namespace media

// Private device mode, 1384 bytes: the 220-byte public record, then 1164 private bytes.
namespace devmode {
// Validation rewrites dmSize to 220 whatever was declared, so the declared total of 220 plus 1164
// is the 1384 bytes held.
inline constexpr std::size_t kPublicSize = 220;
inline constexpr std::size_t kPrivateSize = 1164;
inline constexpr std::size_t kSize = kPublicSize + kPrivateSize;
// Public part.
inline constexpr std::size_t kDeviceName = 0; // 64 bytes
inline constexpr std::size_t kSpecVersion = 64;
inline constexpr std::size_t kDriverVersion = 66;
// This value plus dmDriverExtra is how many bytes are copied from a record, bounded by 1384 and by
// the buffer: a record declaring 300 and 1164 is copied as 1384 bytes.
inline constexpr std::size_t kDmSize = 68;
inline constexpr std::size_t kDriverExtra = 70;
inline constexpr std::size_t kFields = 72;
inline constexpr std::size_t kOrientation = 76;
inline constexpr std::size_t kPaperSize = 78;
inline constexpr std::size_t kPaperLength = 80;
inline constexpr std::size_t kPaperWidth = 82;
inline constexpr std::size_t kScale = 84;
inline constexpr std::size_t kCopies = 86;
inline constexpr std::size_t kDefaultSource = 88;
// Values -4 and -3 take the resolution list's second entry, and -2 and -1 its first; any other
// value stays only when listed, else it becomes the default, and dmYResolution follows.
inline constexpr std::size_t kPrintQuality = 90;
inline constexpr std::size_t kColor = 92;
inline constexpr std::size_t kDuplex = 94;
inline constexpr std::size_t kYResolution = 96;
inline constexpr std::size_t kTTOption = 98;
inline constexpr std::size_t kCollate = 100;
inline constexpr std::size_t kFormName = 102; // 64 bytes
inline constexpr std::size_t kLogPixels = 166;
inline constexpr std::size_t kBitsPerPel = 168;
inline constexpr std::size_t kPelsWidth = 172;
inline constexpr std::size_t kPelsHeight = 176;
inline constexpr std::size_t kNup = 180;
inline constexpr std::size_t kDisplayFrequency = 184;
inline constexpr std::size_t kICMMethod = 188;
inline constexpr std::size_t kICMIntent = 192;
inline constexpr std::size_t kMediaType = 196;
inline constexpr std::size_t kDitherType = 200;
// Private part.
inline constexpr std::size_t kSignature = 220; // 16 bytes, "VKR57" in UTF-16
inline constexpr std::size_t kAdjustLevel = 236;
inline constexpr std::size_t kMeasureUnit = 244;
inline constexpr std::size_t kScalingOn = 248;
inline constexpr std::size_t kRotate180 = 252;
inline constexpr std::size_t kCurrentPaper = 256; // paper information record
// Validation overwrites this with the number of papers in the printer's stored list.
inline constexpr std::size_t kPaperCount = 480;
inline constexpr std::size_t kCustomPaperFresh = 484;
inline constexpr std::size_t kColourSettings = 488; // 96 bytes
inline constexpr std::size_t kColourSettingsSize = 96;
// It shares its offset with kColourSettings, because the plane count opens that 96-byte block.
inline constexpr std::size_t kPlaneCount = 488;
inline constexpr std::size_t kColourFlags = 492;
inline constexpr std::size_t kColourBalance = 496;
inline constexpr std::size_t kColourAdjustA = 512;
inline constexpr std::size_t kColourAdjustB = 516;
inline constexpr std::size_t kColourMode = 520;
inline constexpr std::size_t kColourModeSub = 524;
inline constexpr std::size_t kGammaIndex = 528;
inline constexpr std::size_t kHalftoneMode = 532;
inline constexpr std::size_t kMediaClass = 536;
inline constexpr std::size_t kIcmOn = 540;
inline constexpr std::size_t kColourOptionOn = 544;
inline constexpr std::size_t kColourOption = 548;
inline constexpr std::size_t kColourSwitchC = 552;
inline constexpr std::size_t kColourAdjustC = 556;
inline constexpr std::size_t kColourBytes = 560;
inline constexpr std::size_t kSimulationTarget = 564;
inline constexpr std::size_t kColourSpare568 = 568;
inline constexpr std::size_t kFavouriteName = 584; // 128 bytes
// Validation resets values of 12 or more to 1.
inline constexpr std::size_t kFavouriteIndex = 712;
inline constexpr std::size_t kPagesPerSheet = 716;
inline constexpr std::size_t kNupBorderOn = 720;
inline constexpr std::size_t kPageOrder = 724;
inline constexpr std::size_t kOverlayMode = 744;
inline constexpr std::size_t kOverlaySub = 748;
inline constexpr std::size_t kFormName2 = 752;    // 64 bytes: name of the form overlay
inline constexpr std::size_t kFormFilePath = 816; // 520 bytes
inline constexpr std::size_t kOverlayStartPage = 1336;
inline constexpr std::size_t kOverlayPageWord = 1340;
inline constexpr std::size_t kDocumentEventWord = 1344;
inline constexpr std::size_t kMonochrome = 1348;
inline constexpr std::size_t kOverlayFlag1352 = 1352;
inline constexpr std::size_t kMediaId = 1356;
// Bit 2 forces portrait (1) and bit 4 landscape (2), with bit 2 taking precedence; with either bit
// set, validation swaps a custom size that arrives transposed back into place.
inline constexpr std::size_t kOrientationLock = 1360;
// Moving an offset so that an embedded block overlaps the next field fails to compile here.
static_assert(kCurrentPaper + paper::kSize == kPaperCount, "currentPaper fills 256..479");
static_assert(kFormFilePath + 520 == kOverlayStartPage, "formFilePath fills 816..1335");
} // namespace devmode

} // namespace tlx

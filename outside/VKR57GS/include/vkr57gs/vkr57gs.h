// VKR57GS, the wait library: reads the printer's maintenance state and waits for the steps of
// maintenance operations on behalf of the interface driver's wait dialogs.
//
// Every function takes a printer handle of the spooler (OpenPrinterW) for the printer of the
// property sheet; the library reaches the printer through the port library VKR57PC on the
// printer's port, or through the status monitor service when that is installed.
//
// WAIT FUNCTIONS. Each is a thread start routine (CreateThread) whose parameter is the printer
// handle. It finds the wait dialog that started it (below), then polls the printer with
// SleepUnlessStopped until the step it waits for is reported, a stop is requested
// (RequestThreadStop), or its time limit passes. It talks to the dialog only by posting:
//   WM_APP + 2 (kWaitComplete)     the awaited step is done;
//   WM_APP + 3 (kWaitProgress)     wParam 3 or 8, lParam a pointer to two bytes b0, b1;
//   WM_APP + 4 (kWaitErrorList)    lParam a pointer to 2-byte entries (code, flags) ended by "DSC:";
//   WM_COMMAND id 6 (kWaitGoOn)     WaitClnStart: the operation already ended, go on without
//                                   the end wait; MInkDrainsWaitEndDlg: the printer reports a
//                                   condition during draining;
//   WM_COMMAND IDCANCEL (StopOrWait, ReleaseInkTankWait) or IDOK (all others) when the wait fails:
//                                   the printer stops answering, reports an error that ends the
//                                   step, or the time limit passes. The dialog then ends with 2.
// The pointers of WM_APP + 3 and + 4 point into buffers of the library that stay valid for the
// life of the process and are not reused for the next 15 postings of the same kind.
// A wait function's exit code (GetExitCodeThread) tells how it ended: kWaitEndDone,
// kWaitEndStopped, kWaitEndFailed, kWaitEndTimedOut, kWaitEndNoDialog, kWaitEndBadPrinter.
//
// FINDING THE DIALOG. A wait dialog (template 102) is the active modal window of the sheet's
// thread, with the caption of string item 4710 (a trailing blank in all but the pre-check
// waits). The worker is started from the dialog's WM_INITDIALOG, before the dialog is shown, so
// the wait function looks for it for up to kDialogSearchMs: the active (foreground) window when
// it is a window of this process holding the wait dialog's controls 1218, 1217, 1335 and 1336,
// else the first enabled top-level window of this process that holds them. No dialog: the wait
// ends with kWaitEndNoDialog and posts nothing.
//
// TIME LIMITS (milliseconds, scaled by the environment variable TLX_WAIT_SCALE, a positive
// decimal factor, for tests): poll every kPollMs; a printer that does not answer for
// kSilenceLimitMs ends the wait as failed; pre-check and user-step waits (StopOrWait,
// ReleaseInkTankWait, the CR ink replace/remove/insert waits) end after kUserStepLimitMs; waits
// for the printer's own work (WaitEndDlg, WaitClnStart, MInkDrainsWaitEndDlg, StopOrWaitCRInkFill)
// after kOperationLimitMs.
#pragma once

#include "platform/windef.h"

#include <cstddef>
#include <cstdint>

#define VKR57GS_API extern "C" __attribute__((visibility("default")))

// ---- The BSCC status record --------------------------------------------------------------------
//
// GetStateBSCC fills a block of kBsccRecordSize bytes that the caller zero-fills before every
// call. On this 64-bit platform the record is laid out as below (offsets in bytes). The pointers
// point into the record's own data area, so the record can be copied only as a whole block
// (the copy's pointers still point into the original) and stays valid as long as the block.
//
// | offset | size | content |
// |---|---|---|
// | 0    | 8    | the tag "BSCC" and the printer's status byte (byte 4), bytes 5-7 zero |
// | 8    | 8    | pointer to the state record, or null when the printer's state is unknown |
// | 16   | 8    | pointer to the first status section ("STS:" + 12 bytes of the condition record) |
// | 24   | 8    | pointer to the second status section, or null |
// | 32   | 8    | pointer to the condition record, or null |
// | 40   | 32   | zero |
// | 72   | 8    | pointer to the result record, or null |
// | 80   | 5080 | data area holding the records |
// | 5160 | 8    | pointer to the progress record, or null |
//
// State record ("STA:" + 4): byte 4 the state code, byte 5 the control operation running
//   (0xFF none), byte 6 the step of that operation (kStep*), byte 7 zero.
// Second status section: the tag "ERR:", then 2-byte entries (code, flag byte), then the tag
//   "DSC:" that opens the next section ("DSC:" + 4 bytes: the printer's status byte and zeros).
//   A printer with nothing to report has the single entry (0, 0). Entry codes: 1-4 an ink of
//   cyan, magenta, yellow, black is out; 5 paper jam, 7 cover open, 9 lever open; 10 head
//   error; '#' the operation was cut short and may be retried; '+' the ink container is not
//   seated; ' ' and '!' the state of the CR ink containers, flags 0x1 cover open, 0x2 container
//   missing, 0x4 container may be exchanged, 0x8 container locked ('!' while a job prints).
// Condition record ("CND:" + 4): byte 4 nonzero when the printer reports a condition that keeps
//   a CR ink step from going on (a cover or lever open), byte 5 the condition flags of the
//   printer's condition record.
// Result record ("RES:" + 4): present when the CR ink lines are already discharged; byte 4 1.
// Progress record ("PRG:" + 8): present while the printer is prepared for a CR ink exchange;
//   byte 4 the step b1, byte 5 the step count b0, byte 9 1 when the exchange has already been
//   done since the printer was prepared.
inline constexpr std::size_t kBsccRecordSize = 5168;
inline constexpr std::size_t kBsccStateOffset = 8;
inline constexpr std::size_t kBsccSection1Offset = 16;
inline constexpr std::size_t kBsccSection2Offset = 24;
inline constexpr std::size_t kBsccConditionOffset = 32;
inline constexpr std::size_t kBsccResultOffset = 72;
inline constexpr std::size_t kBsccDataOffset = 80;
inline constexpr std::size_t kBsccProgressOffset = 5160;

struct BsccStatusRecord {
    BYTE head[8];
    const BYTE* state;
    const BYTE* section1;
    const BYTE* section2;
    const BYTE* condition;
    BYTE reserved[32];
    const BYTE* result;
    BYTE data[kBsccProgressOffset - kBsccDataOffset];
    const BYTE* progress;
};
static_assert(sizeof(void*) == 8, "the record layout is the one of a 64-bit platform");
static_assert(sizeof(BsccStatusRecord) == kBsccRecordSize);
static_assert(offsetof(BsccStatusRecord, state) == kBsccStateOffset);
static_assert(offsetof(BsccStatusRecord, section2) == kBsccSection2Offset);
static_assert(offsetof(BsccStatusRecord, condition) == kBsccConditionOffset);
static_assert(offsetof(BsccStatusRecord, result) == kBsccResultOffset);
static_assert(offsetof(BsccStatusRecord, progress) == kBsccProgressOffset);

// State codes (state record byte 4).
inline constexpr BYTE kStateReady = 0;         // idle, ready for a command
inline constexpr BYTE kStatePrinting = 1;      // a job is printing
inline constexpr BYTE kStateMaintenance = 2;   // a control operation runs
inline constexpr BYTE kStateCrInkMode = 3;     // in CR ink exchange mode (after command 55)
inline constexpr BYTE kStateWaitingUser = 4;   // waits for the user (tank released, container out)
inline constexpr BYTE kStateError = 5;         // an error keeps the printer from working
inline constexpr BYTE kStateSleeping = 6;      // ready, in sleep mode
inline constexpr BYTE kStateCrInkWaiting = 7;  // CR ink waiting state; command 53 acknowledges it

// Steps of the running operation (state record byte 6).
inline constexpr BYTE kStepNone = 0;
inline constexpr BYTE kStepStarting = 1; // accepted, not yet begun
inline constexpr BYTE kStepRunning = 2;
inline constexpr BYTE kStepWaitUser = 3; // waits for the user (release, remove, insert)
inline constexpr BYTE kStepDone = 4;
inline constexpr BYTE kStepFailed = 5;

// Second status section entry codes.
inline constexpr BYTE kEntryRetry = '#';
inline constexpr BYTE kEntryNotSeated = '+';
inline constexpr BYTE kEntryContainer = ' ';
inline constexpr BYTE kEntryContainerBusy = '!';
inline constexpr BYTE kFlagCoverOpen = 0x1;
inline constexpr BYTE kFlagMissing = 0x2;
inline constexpr BYTE kFlagExchangeable = 0x4;
inline constexpr BYTE kFlagLocked = 0x8;

// ---- Notifications -----------------------------------------------------------------------------
inline constexpr UINT kWaitComplete = 0x8002;  // WM_APP + 2
inline constexpr UINT kWaitProgress = 0x8003;  // WM_APP + 3
inline constexpr UINT kWaitErrorList = 0x8004; // WM_APP + 4
inline constexpr WPARAM kWaitGoOn = 6;         // WM_COMMAND id
inline constexpr WPARAM kProgressSteps = 3;    // b1 of b0 steps
inline constexpr WPARAM kProgressMinutes = 8;  // b0 minutes left

// Exit codes of the wait functions.
inline constexpr DWORD kWaitEndDone = 0;
inline constexpr DWORD kWaitEndStopped = 1;
inline constexpr DWORD kWaitEndFailed = 2;
inline constexpr DWORD kWaitEndTimedOut = 3;
inline constexpr DWORD kWaitEndNoDialog = 4;
inline constexpr DWORD kWaitEndBadPrinter = 5;

// Time limits before scaling (see the top of this file).
inline constexpr DWORD kPollMs = 250;
inline constexpr DWORD kDialogSearchMs = 10000;
inline constexpr DWORD kSilenceLimitMs = 15000;
inline constexpr DWORD kUserStepLimitMs = 600000;
inline constexpr DWORD kOperationLimitMs = 900000;

// ---- GetSettingStatus codes and outputs ----------------------------------------------------------
inline constexpr int kSettingSleepTimer = 16;     // two u32: first timer, second timer (0 = off)
inline constexpr int kSettingSpecial1 = 17;       // one byte: S1
inline constexpr int kSettingRegistration = 19;   // 12 signed bytes r0..r11
inline constexpr int kSettingPaperClass = 21;     // one byte: the registration paper class
inline constexpr int kSettingCapabilities = 24;   // nine u32 F0..F8
inline constexpr int kSettingTearOff = 31;        // u32: 0 tear-off on, 1 off
inline constexpr int kSettingSpecial2 = 43;       // one byte: S2
inline constexpr int kSettingKosureModes = 44;    // four u32 G0..G3
inline constexpr int kSettingSpecial3 = 62;       // one byte: S3
// Output sizes by code (bytes the caller's buffer must hold).
inline constexpr std::size_t SettingOutputSize(int code) {
    switch (code) {
    case kSettingSleepTimer: return 8;
    case kSettingSpecial1:
    case kSettingPaperClass:
    case kSettingSpecial2:
    case kSettingSpecial3: return 1;
    case kSettingRegistration: return 12;
    case kSettingCapabilities: return 36;
    case kSettingTearOff: return 4;
    case kSettingKosureModes: return 16;
    default: return 0;
    }
}
// When a read fails, GetSettingStatus returns 0 and, for code 31, writes 153 (kSettingNoAnswer)
// into the output when the printer did not answer at all.
inline constexpr DWORD kSettingNoAnswer = 153;

// Printer information items of the settings report (asked by the report builder itself):
// 4 clock, 18 identification, 6 firmware, 71 ("G") hardware address, 72 ("H") network, 27 special
// settings, 29 stored form, 1 sleep timer, 9 counters.
inline constexpr BYTE kReportItems[9] = {4, 18, 6, 71, 72, 27, 29, 1, 9};

// ---- Functions -----------------------------------------------------------------------------------
// Wait functions: thread start routines; `printer` is the printer handle (HANDLE) as LPVOID.
VKR57GS_API DWORD StopOrWait(LPVOID printer);             // printer ready for a command
VKR57GS_API DWORD ReleaseInkTankWait(LPVOID printer);     // ink tank released
VKR57GS_API DWORD WaitEndDlg(LPVOID printer);             // running operation ended; progress 3/8
VKR57GS_API DWORD WaitClnStart(LPVOID printer);           // cleaning started (or command 6)
VKR57GS_API DWORD StopOrWaitCRInkReplace(LPVOID printer); // printer ready for the container exchange
VKR57GS_API DWORD StopOrWaitCRInkRemove(LPVOID printer);  // container removed
VKR57GS_API DWORD StopOrWaitCRInkInsert(LPVOID printer);  // container inserted
VKR57GS_API DWORD MInkDrainsWaitEndDlg(LPVOID printer);   // draining ended; progress 3; command 6
VKR57GS_API DWORD StopOrWaitCRInkFill(LPVOID printer);    // filling ended; progress 3; error list

// Reads the printer's status into `record` (kBsccRecordSize bytes, zero-filled by the caller):
// -1 on failure (bad arguments, port cannot be opened, the printer does not answer), else 0.
VKR57GS_API int GetStateBSCC(HANDLE printer, BYTE* record);
// Reads one current printer setting into `output` (SettingOutputSize(code) bytes): nonzero on
// success, 0 for an unknown code or when the printer cannot be read.
VKR57GS_API int GetSettingStatus(HANDLE printer, int code, void* output);
// The printer's 12 registration bytes into `record`: -1 when the status cannot be read, 0 when
// the printer has no registration result, 1 with the record filled.
VKR57GS_API int AnalyzeBSCCRegData(HANDLE printer, BYTE* record);

using StopOrWaitFn = DWORD (*)(LPVOID);
using GetStateBSCCFn = int (*)(HANDLE, BYTE*);
using GetSettingStatusFn = int (*)(HANDLE, int, void*);
using AnalyzeBSCCRegDataFn = int (*)(HANDLE, BYTE*);

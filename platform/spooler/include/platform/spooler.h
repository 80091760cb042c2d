// The print spooler of this platform: printers, their printer data, access rights, the driver
// directory, ports and spool documents, kept in one SQLite printer store (see the README).
#pragma once

#include "platform/windef.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Error codes of the spooler calls beyond those of windef.h.
inline constexpr DWORD ERROR_UNKNOWN_PORT = 1796;          // a port name the store cannot send to
inline constexpr DWORD ERROR_INVALID_DATATYPE = 1804;      // a document data type other than RAW
inline constexpr DWORD ERROR_INVALID_PRINTER_STATE = 1906; // StartDocPrinterW while a document is open
inline constexpr DWORD ERROR_SPL_NO_STARTDOC = 3004;       // WritePrinter and the like without a document
inline constexpr DWORD ERROR_CANCELLED = 1223;             // UpdatePrinterData: the change stored nothing

// Access rights.
inline constexpr DWORD PRINTER_ACCESS_ADMINISTER = 0x00000004;
inline constexpr DWORD PRINTER_ACCESS_USE = 0x00000008;
inline constexpr DWORD PRINTER_ALL_ACCESS = 0x000F000C;
inline constexpr DWORD SERVER_ACCESS_ADMINISTER = 0x00000001;

// Printer data value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

// Printer attributes (PRINTER_INFO_2W::Attributes).
inline constexpr DWORD PRINTER_ATTRIBUTE_SHARED = 0x00000008;
inline constexpr DWORD PRINTER_ATTRIBUTE_NETWORK = 0x00000010;
inline constexpr DWORD PRINTER_ATTRIBUTE_LOCAL = 0x00000040;

// Job control commands of SetJobW.
inline constexpr DWORD JOB_CONTROL_PAUSE = 1;
inline constexpr DWORD JOB_CONTROL_RESUME = 2;
inline constexpr DWORD JOB_CONTROL_CANCEL = 3;
inline constexpr DWORD JOB_CONTROL_DELETE = 5;

// Job status bits (JOB_INFO_*::Status).
inline constexpr DWORD JOB_STATUS_PAUSED = 0x00000001;
inline constexpr DWORD JOB_STATUS_ERROR = 0x00000002;
inline constexpr DWORD JOB_STATUS_DELETING = 0x00000004;
inline constexpr DWORD JOB_STATUS_SPOOLING = 0x00000008;
inline constexpr DWORD JOB_STATUS_PRINTING = 0x00000010;
inline constexpr DWORD JOB_STATUS_PRINTED = 0x00000080;
inline constexpr DWORD JOB_STATUS_DELETED = 0x00000100;

struct PRINTER_DEFAULTSW {
    LPWSTR pDatatype;
    void* pDevMode; // a device mode record (public part and driver part)
    DWORD DesiredAccess;
};

// Level 2 printer information. GetPrinterW packs the texts and the device mode into the
// caller's buffer after the record; SetPrinterW stores the port, comment, attributes and the
// device mode (the other members are ignored).
struct PRINTER_INFO_2W {
    LPWSTR pServerName;  // null for a printer of this machine
    LPWSTR pPrinterName;
    LPWSTR pShareName;
    LPWSTR pPortName;    // comma-separated port names
    LPWSTR pDriverName;
    LPWSTR pComment;
    LPWSTR pLocation;
    void* pDevMode;      // the printer's default device mode, or null
    LPWSTR pSepFile;
    LPWSTR pPrintProcessor;
    LPWSTR pDatatype;
    LPWSTR pParameters;
    void* pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
};

// Level 9 printer information: the calling user's own default device mode of the printer (their
// printing preferences), or null when they have none. Any handle reads and writes it, for its own
// user only; SetPrinterW with a null pDevMode deletes it.
struct PRINTER_INFO_9W {
    void* pDevMode;
};

// Level 3 driver information. Paths use backslashes: the driver path is
// <driver directory>\VKR57GI.dll, the help file <driver directory>\VKR57SH.chm.
struct DRIVER_INFO_3W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
    LPWSTR pHelpFile;
    LPWSTR pDependentFiles;
    LPWSTR pMonitorName;
    LPWSTR pDefaultDataType;
};

struct PORT_INFO_1W {
    LPWSTR pName;
};

struct PORT_INFO_2W {
    LPWSTR pPortName;
    LPWSTR pMonitorName;
    LPWSTR pDescription;
    DWORD fPortType;
    DWORD Reserved;
};

struct DOC_INFO_1W {
    LPWSTR pDocName;
    LPWSTR pOutputFile;
    LPWSTR pDatatype;
};

// Level 1 and 2 job information (GetJobW). Level 2 adds the job's device mode.
struct JOB_INFO_1W {
    DWORD JobId;
    LPWSTR pPrinterName;
    LPWSTR pMachineName;
    LPWSTR pUserName;
    LPWSTR pDocument;
    LPWSTR pDatatype;
    LPWSTR pStatus;
    DWORD Status;
    DWORD Priority;
    DWORD Position;
    DWORD TotalPages;
    DWORD PagesPrinted;
    SYSTEMTIME Submitted;
};

struct JOB_INFO_2W {
    DWORD JobId;
    LPWSTR pPrinterName;
    LPWSTR pMachineName;
    LPWSTR pUserName;
    LPWSTR pDocument;
    LPWSTR pNotifyName;
    LPWSTR pDatatype;
    LPWSTR pPrintProcessor;
    LPWSTR pParameters;
    LPWSTR pDriverName;
    void* pDevMode;
    LPWSTR pStatus;
    void* pSecurityDescriptor;
    DWORD Status;
    DWORD Priority;
    DWORD Position;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD TotalPages;
    DWORD Size;
    SYSTEMTIME Submitted;
    DWORD Time;
    DWORD PagesPrinted;
};

extern "C" {

// Printers. OpenPrinterW grants PRINTER_ALL_ACCESS or PRINTER_ACCESS_ADMINISTER only to
// administrators of the store (ERROR_ACCESS_DENIED otherwise); no defaults or a zero access
// asks for use access. An unknown name fails with ERROR_INVALID_PRINTER_NAME.
BOOL OpenPrinterW(LPCWSTR printerName, HANDLE* printer, const PRINTER_DEFAULTSW* defaults) noexcept;
BOOL ClosePrinter(HANDLE printer) noexcept;
// Levels 2 and 9. A buffer smaller than *needed fails with ERROR_INSUFFICIENT_BUFFER.
BOOL GetPrinterW(HANDLE printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed) noexcept;
// Level 2 needs an administering handle (ERROR_ACCESS_DENIED); level 9 (the calling user's own
// default device mode) any handle.
BOOL SetPrinterW(HANDLE printer, DWORD level, BYTE* info, DWORD command) noexcept;

// Printer data. Results are error codes: ERROR_SUCCESS; ERROR_FILE_NOT_FOUND for a missing
// value; ERROR_MORE_DATA with *needed set when the buffer is too small (nothing copied);
// ERROR_ACCESS_DENIED when writing through a handle opened for use only; ERROR_INVALID_HANDLE.
DWORD GetPrinterDataW(HANDLE printer, LPCWSTR valueName, DWORD* type, BYTE* data, DWORD size,
                      DWORD* needed) noexcept;
DWORD SetPrinterDataW(HANDLE printer, LPCWSTR valueName, DWORD type, const BYTE* data, DWORD size) noexcept;
DWORD DeletePrinterDataW(HANDLE printer, LPCWSTR valueName) noexcept;

// Level 3 driver information of the printer's driver (environment may be null).
BOOL GetPrinterDriverW(HANDLE printer, LPCWSTR environment, DWORD level, BYTE* buffer, DWORD size,
                       DWORD* needed) noexcept;

// Ports known to the store (levels 1 and 2); the same sizing contract as GetPrinterW.
BOOL EnumPortsW(LPCWSTR serverName, DWORD level, BYTE* buffer, DWORD size, DWORD* needed,
                DWORD* returned) noexcept;

// Spool documents: StartDocPrinterW returns the job identifier (0 on failure); the bytes written
// are sent to the printer's port when the document ends (EndDocPrinter). A job cancelled with
// SetJobW(JOB_CONTROL_CANCEL) is never sent.
DWORD StartDocPrinterW(HANDLE printer, DWORD level, const DOC_INFO_1W* docInfo) noexcept;
BOOL WritePrinter(HANDLE printer, const void* data, DWORD size, DWORD* written) noexcept;
BOOL EndDocPrinter(HANDLE printer) noexcept;
BOOL AbortPrinter(HANDLE printer) noexcept;
BOOL GetJobW(HANDLE printer, DWORD jobId, DWORD level, BYTE* buffer, DWORD size, DWORD* needed) noexcept;
BOOL SetJobW(HANDLE printer, DWORD jobId, DWORD level, BYTE* info, DWORD command) noexcept;

} // extern "C"

// Managing the store itself (the installer's and the command line's side of the spooler).
namespace tlx::spooler {

// The store's database file: $TLX_STORE, else $XDG_DATA_HOME/tlx/printers.db, else
// ~/.local/share/tlx/printers.db.
std::string StorePath();

struct PrinterRecord {
    std::u16string name;
    std::string driverDirectory; // POSIX path of the driver directory
    std::u16string port;         // "file:PATH", "socket://HOST:PORT", "FILE:", comma-separated list
    std::vector<std::uint8_t> devMode; // default device mode (may be empty)
    DWORD attributes = PRINTER_ATTRIBUTE_LOCAL;
};

// Each returns false and sets the last error on failure (ERROR_ACCESS_DENIED for a user who is not
// an administrator of the store, ERROR_INVALID_PRINTER_NAME, ERROR_ALREADY_EXISTS = 183).
bool AddPrinter(const PrinterRecord& printer);
bool RemovePrinter(const std::u16string& name); // with its printer data and jobs
std::vector<PrinterRecord> ListPrinters();
std::optional<PrinterRecord> FindPrinter(const std::u16string& name);

// Administrators: the user who created the store, and the users added here by an administrator.
std::string CurrentUser();
bool IsAdministrator(const std::string& user);
bool AddAdministrator(const std::string& user);

struct JobRecord {
    DWORD id = 0;
    std::u16string printer;
    std::u16string document;
    std::u16string datatype;
    DWORD status = 0;
    std::uint64_t bytes = 0;
};
std::vector<JobRecord> ListJobs(const std::u16string& printer);

// Tests of the driver's write loop: each WritePrinter call of this process accepts at most
// `maxBytes` bytes (0 makes every call succeed having written nothing); nullopt lifts the limit.
void LimitWritesForTesting(std::optional<DWORD> maxBytes);

// One read-change-write of a printer's data values in a single store transaction: `change` gets
// the values of `names` as they are (nullopt for an absent one) and sets what is to be stored
// (nullopt or an unchanged value keeps the stored one); returning false stores nothing and gives
// ERROR_CANCELLED. No other writer of the store, in this process or another, runs between the
// reads and the writes. `change` must not call the spooler. Needs an administering handle
// (ERROR_ACCESS_DENIED); the result is the error code, as for SetPrinterDataW.
struct DataValue {
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> bytes;
};
using DataValues = std::vector<std::optional<DataValue>>;
DWORD UpdatePrinterData(HANDLE printer, const std::vector<std::u16string>& names,
                        const std::function<bool(DataValues& values)>& change);

} // namespace tlx::spooler

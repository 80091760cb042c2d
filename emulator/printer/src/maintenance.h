// The printer's maintenance: control operations (cleanings, ink tank exchange, ink charge,
// service operations), the steps of the CR ink exchange and the printing of internal pages take
// time, report their progress and can be cut short by a fault. The emulator answers item 0x0B
// (the maintenance record, model/commands.md section 8.3) from here.
//
// Nothing runs by itself: the state is moved on to "now" whenever someone looks at it
// (`Advance`), so the tests drive it with any clock they like. Durations are seconds at scale
// 1; `scale` shortens them (0.05 makes a 7 s cleaning take 0.35 s).
#pragma once

#include "condition.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tlx::printer {

using MaintenanceClock = std::chrono::steady_clock;

inline constexpr std::uint8_t kItemMaintenance = 0x0B;
inline constexpr std::uint8_t kItemCapabilities = 0x0C;
inline constexpr std::uint8_t kItemKosureModes = 0x0D;

// State codes of the maintenance record (byte 8).
enum class MaintenanceState : std::uint8_t {
    Ready = 0,
    Printing = 1,
    Maintenance = 2,
    CrInkMode = 3,
    WaitingUser = 4,
    Error = 5,
    Sleeping = 6,
    CrInkWaiting = 7,
};

// Steps of the current control operation (byte 10).
enum class OperationStep : std::uint8_t { None = 0, Starting = 1, Running = 2, WaitUser = 3, Done = 4, Failed = 5 };

// Steps of the CR ink exchange (byte 13).
enum class CrStep : std::uint8_t {
    None = 0,
    Preparing = 1,
    Prepared = 2,
    ModeEntered = 3,
    Discharging = 4,
    AwaitRemoval = 5,
    Removed = 6,
    Draining = 7,
    Drained = 8,
    AwaitInsert = 9,
    Filling = 10,
};

// Flags of the maintenance record (byte 14).
inline constexpr std::uint8_t kMaintExchangeDone = 0x01;   // CR ink exchange done since prepared
inline constexpr std::uint8_t kMaintDischarged = 0x02;     // CR ink lines discharged
inline constexpr std::uint8_t kMaintCondition = 0x04;      // a cover or lever keeps a CR ink step waiting
inline constexpr std::uint8_t kMaintTankReleased = 0x08;   // ink tank released, waiting for phase two
inline constexpr std::uint8_t kMaintCrWaiting = 0x10;      // CR ink waiting state not yet acknowledged

class Maintenance {
public:
    using Time = MaintenanceClock::time_point;

    double scale = 1.0;

    // A control command (`ESC c`) arrives. A fault that keeps the printer from working fails the
    // operation at once; so does phase two of the tank exchange without a released tank, and a
    // CR ink discharge or drain outside its place in the exchange.
    void StartControl(int operation, const Condition& condition, Time now);
    // The printer draws an internal page: it prints for a while.
    void StartInternalPage(int type, Time now);
    // CR ink exchange sub-commands.
    void CrPrepare(Time now);
    void CrMode(bool enter, Time now);
    void CrAcknowledge();
    void CrInkModeSwitched(bool on);

    // Moves everything on to `now`. Faults of `condition` fail a running operation; a cover or
    // lever open only holds a CR ink step (the condition flag).
    void Advance(const Condition& condition, Time now);

    // What the status byte should add: maintenance runs, an internal page prints.
    bool Busy() const;
    bool PrintingInternalPage() const { return internalPageUntil_ > Time{}; }

    // Item 0x0B for the printer's condition (after Advance).
    std::vector<std::uint8_t> Record(const Condition& condition, bool sleeping) const;

    // Lines for the log about what happened since the last call ("cleaning 2 done").
    std::vector<std::string> TakeEvents();

    // For tests and the control port.
    int Operation() const { return operation_; }
    OperationStep Step() const { return step_; }
    CrStep Cr() const { return cr_; }
    std::string Describe() const;

private:
    struct Plan {
        double start = 0;   // seconds before the operation begins
        int steps = 0;      // reported steps
        double perStep = 0; // seconds each
    };
    static Plan PlanOf(int operation);
    double Seconds(double s) const { return s * scale; }
    void Fail(const std::string& why, Time now);
    void Event(std::string line) { events_.push_back(std::move(line)); }
    // Progress of a timed phase that began at `since`: steps done, whether it ended.
    int StepsDone(const Plan& plan, Time since, Time now, bool* ended) const;

    int operation_ = -1; // the running or last operation, -1 none
    OperationStep step_ = OperationStep::None;
    Time began_{};      // start of the current timed phase
    Plan plan_{};
    int stepsDone_ = 0;
    bool tankReleased_ = false;
    CrStep cr_ = CrStep::None;
    Time crSince_{};
    int crSteps_ = 0, crDone_ = 0;
    bool crHeld_ = false;   // a cover or lever holds the CR ink step
    Time lastAdvance_{};
    bool exchangeDone_ = false;
    bool discharged_ = false;
    bool crWaiting_ = false;
    bool failed_ = false;  // the last operation was cut short (entry '#')
    Time internalPageUntil_{};
    std::vector<std::string> events_;
};

// The error entries of the maintenance record: (code, flags) pairs for the facts of the
// condition and the maintenance state.
std::vector<std::uint8_t> ErrorEntries(const Condition& condition, bool operationFailed, CrStep cr);

} // namespace tlx::printer

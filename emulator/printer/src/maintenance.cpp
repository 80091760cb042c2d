/*
 * Runs the printer's maintenance as a state machine that moves only when called: StartControl and
 * the CR ink sub-commands set up an operation or an exchange step, and Advance, given the current
 * condition and time, turns elapsed time into steps done, completes or fails operations and moves
 * the timed CR ink steps on. Every duration comes from PlanOf or the constants below and is
 * multiplied by `scale` through Seconds. Record packs the resulting state into the maintenance
 * record with its error entries, and the log lines gathered along the way are handed out once by
 * TakeEvents.
 */
#include "maintenance.h"

#include "stream/parser.h"

#include <algorithm>
#include <cmath>

namespace tlx::printer {
namespace {

// Advance gives this number to the fill it starts itself once the new container is in, so Record,
// Describe and the events show the fill like any other operation.
constexpr int kOperationFill = 13; // the CR ink fill, reported like a control operation
// Seconds from CrPrepare until Advance reports the exchange prepared.
constexpr double kPrepareSeconds = 1;
// Used twice by Advance: AwaitRemoval becomes Removed and AwaitInsert starts the fill, each this
// long after crSince_.
constexpr double kUserSeconds = 2; // the emulated user takes a container out or puts one in
// How long PrintingInternalPage stays true after StartInternalPage.
constexpr double kInternalPageSeconds = 2;

// The three steps of the CR ink exchange that a cover or lever only holds: discharge, drain and
// the fill.
bool CrOperation(int operation) { return operation == 11 || operation == 12 || operation == kOperationFill; }

// What stops an operation: a fault of the printer (paper out does not matter to maintenance).
// During the CR ink steps an open cover or lever only holds the step.
bool Fault(const Condition& c, int operation) {
    // Record passes -1, so there an open cover or lever counts as a fault as well.
    const bool holdsOnly = CrOperation(operation);
    if (c.headError || c.paperJam) return true;
    if (!holdsOnly && (c.coverOpen || c.leverOpen)) return true;
    return std::any_of(c.ink.begin(), c.ink.end(), [](InkLevel l) { return l == InkLevel::Out; });
}

std::string NameOf(int operation) {
    if (operation == kOperationFill) return "CR ink fill";
    return stream::OperationName(static_cast<unsigned>(operation));
}

} // namespace

// Each plan is {start delay, reported steps, seconds per step}; head cleaning waits 1 s and then
// runs 3 steps of 2 s, 7 s in all, or 0.35 s at scale 0.05.
Maintenance::Plan Maintenance::PlanOf(int operation) {
    switch (operation) {
    case 0: return {0.5, 2, 1};  // nozzle flushing
    case 1: return {1, 5, 2};    // powerful cleaning
    case 2: return {1, 3, 2};    // head cleaning
    case 4: return {1, 4, 2};    // tank exchange phase two: refill
    case 5: return {1, 3, 2};    // tank exchange phase one: cleaning, then the tank is released
    case 7: return {1, 6, 2};    // ink charge
    case 11: return {0.5, 4, 1}; // CR ink discharge
    case 12: return {0.5, 4, 1}; // CR ink drain
    case kOperationFill: return {0, 5, 1};
    default: return {0.5, 2, 1}; // service operations
    }
}

// Elapsed time is counted from the end of the start delay; for head cleaning 4 s after `since`,
// elapsed is 3, one step is done and it has not ended (3 < 6); at 7 s elapsed reaches 6 and
// `ended` is set.
int Maintenance::StepsDone(const Plan& plan, Time since, Time now, bool* ended) const {
    const double elapsed = std::chrono::duration<double>(now - since).count() - Seconds(plan.start);
    const double total = Seconds(plan.perStep) * plan.steps;
    *ended = elapsed >= total;
    // Before the delay is over no step is done; a plan with no time per step ends at once with all
    // steps, which also keeps the division below from dividing by zero.
    if (elapsed <= 0 || plan.perStep <= 0) return *ended ? plan.steps : 0;
    return std::min(plan.steps, static_cast<int>(elapsed / Seconds(plan.perStep)));
}

// Rolls the CR step back to where the failed step began, so the same step can be sent again: a
// failed discharge is back in the mode, a failed drain back at the removed container, a failed
// fill ends the exchange.
void Maintenance::Fail(const std::string& why, Time) {
    step_ = OperationStep::Failed;
    failed_ = true;
    if (cr_ == CrStep::Discharging) cr_ = CrStep::ModeEntered;
    else if (cr_ == CrStep::Draining) cr_ = CrStep::Removed;
    else if (cr_ == CrStep::Filling) cr_ = CrStep::None;
    Event("control operation " + std::to_string(operation_) + " (" + NameOf(operation_) + ") failed: " + why);
}

void Maintenance::StartControl(int operation, const Condition& condition, Time now) {
    // A second command while one is starting or running changes nothing; it is only logged.
    if (step_ == OperationStep::Starting || step_ == OperationStep::Running) {
        Event("control operation " + std::to_string(operation) + " refused: operation " + std::to_string(operation_) +
              " still runs");
        return;
    }
    const bool wasReleased = tankReleased_;
    operation_ = operation;
    failed_ = false;
    stepsDone_ = 0;
    plan_ = PlanOf(operation);
    began_ = now;
    step_ = OperationStep::Starting;
    // The exchange-done flag survives only the discharge and the drain; any other operation clears
    // it.
    if (operation != 11 && operation != 12) exchangeDone_ = false;
    // Only the two tank exchange phases keep the released tank; wasReleased keeps the value from
    // before this clearing.
    if (operation != 4 && operation != 5) tankReleased_ = false;
    // The failing operation is already recorded, so the record shows it with step Failed and entry
    // '#'; "ink out" stands in when Blocker names nothing.
    if (Fault(condition, operation)) return Fail(condition.Blocker().value_or("ink out"), now);
    if (operation == 4 && !wasReleased) return Fail("no ink tank released", now);
    if (operation == 11) {
        if (cr_ != CrStep::ModeEntered) return Fail("not in CR ink exchange mode", now);
        cr_ = CrStep::Discharging;
    }
    if (operation == 12) {
        if (cr_ != CrStep::Removed) return Fail("the CR ink container is still in place", now);
        cr_ = CrStep::Draining;
    }
    Event("control operation " + std::to_string(operation) + " (" + NameOf(operation) + ") started");
}

// The type is not used; the double seconds are cast to clock ticks, and Advance clears the
// deadline once it has passed.
void Maintenance::StartInternalPage(int, Time now) {
    internalPageUntil_ = now + std::chrono::duration_cast<MaintenanceClock::duration>(
                                   std::chrono::duration<double>(Seconds(kInternalPageSeconds)));
}

// Allowed from None or from Prepared, which starts the preparation again; Advance moves it to
// Prepared after kPrepareSeconds.
void Maintenance::CrPrepare(Time now) {
    if (cr_ != CrStep::None && cr_ != CrStep::Prepared) {
        Event("CR ink exchange: prepare refused, the exchange is under way");
        return;
    }
    cr_ = CrStep::Preparing;
    crSince_ = now;
    discharged_ = false;
}

// Entering needs a finished preparation; leaving after the drain is the planned way on and waits
// for the new container to go in.
void Maintenance::CrMode(bool enter, Time now) {
    if (enter) {
        if (cr_ == CrStep::Prepared) {
            cr_ = CrStep::ModeEntered;
            crSince_ = now;
        } else {
            Event("CR ink exchange: mode refused, the printer is not prepared");
        }
        return;
    }
    if (cr_ == CrStep::Drained) {
        cr_ = CrStep::AwaitInsert;
        crSince_ = now;
        return;
    }
    // Leaving anywhere else ends the exchange where it stands.
    if ((step_ == OperationStep::Starting || step_ == OperationStep::Running) && CrOperation(operation_)) {
        // The running CR step is stopped without Fail, so the CR step is not rolled back and
        // failed_ stays as it was.
        step_ = OperationStep::Failed;
        Event("control operation " + std::to_string(operation_) + " (" + NameOf(operation_) +
              ") stopped: CR ink exchange mode left");
    }
    if (cr_ != CrStep::None) Event("CR ink exchange ended before its end");
    cr_ = CrStep::None;
}

// crWaiting_ is switched on by the ink mode switch and cleared by the acknowledgement; Record
// shows it as a flag and, with nothing else going on, as the CrInkWaiting state.
void Maintenance::CrAcknowledge() { crWaiting_ = false; }
void Maintenance::CrInkModeSwitched(bool on) { crWaiting_ = on; }

void Maintenance::Advance(const Condition& condition, Time now) {
    const bool running = step_ == OperationStep::Starting || step_ == OperationStep::Running;
    // Only a CR ink step is held; for any other operation an open cover or lever is a fault and
    // fails it below.
    const bool held = running && CrOperation(operation_) && (condition.coverOpen || condition.leverOpen);
    // A held step does not move on: its clock stands still while the cover is open.
    if (held && lastAdvance_ != Time{} && now > lastAdvance_) began_ += now - lastAdvance_;
    // Logged only when the hold starts or ends.
    if (held != crHeld_) Event(held ? "CR ink step held: cover or lever open" : "CR ink step goes on");
    crHeld_ = held;
    lastAdvance_ = now;

    if (running) {
        // Checked while held too, but Fault ignores the cover and lever for CR steps, so a hold
        // never turns into a failure.
        if (Fault(condition, operation_)) {
            Fail(condition.Blocker().value_or("ink out"), now);
        } else if (!held) {
            bool ended = false;
            stepsDone_ = StepsDone(plan_, began_, now, &ended);
            // Starting turns into Running once the start delay is over.
            const bool begun = std::chrono::duration<double>(now - began_).count() >= Seconds(plan_.start);
            step_ = begun ? OperationStep::Running : OperationStep::Starting;
            if (ended) {
                step_ = OperationStep::Done;
                stepsDone_ = plan_.steps;
                switch (operation_) {
                // Phase one does not end as Done: it waits for the user with the tank released
                // until phase two (operation 4) is sent.
                case 5:
                    tankReleased_ = true;
                    step_ = OperationStep::WaitUser;
                    Event("ink tank released");
                    break;
                case 4: tankReleased_ = false; break;
                // After the discharge the emulated user takes the old container out, timed from
                // here.
                case 11:
                    discharged_ = true;
                    cr_ = CrStep::AwaitRemoval;
                    crSince_ = now;
                    break;
                case 12: cr_ = CrStep::Drained; break;
                case kOperationFill:
                    cr_ = CrStep::None;
                    exchangeDone_ = true;
                    discharged_ = false;
                    break;
                default: break;
                }
                Event("control operation " + std::to_string(operation_) + " (" + NameOf(operation_) + ") done");
            }
        }
    }

    // True once `seconds` (scaled) have passed since the current CR step began.
    const auto after = [&](double seconds) {
        return std::chrono::duration<double>(now - crSince_).count() >= Seconds(seconds);
    };
    // The else-if chain moves at most one CR step per call.
    if (cr_ == CrStep::Preparing && after(kPrepareSeconds)) {
        cr_ = CrStep::Prepared;
        Event("CR ink exchange prepared");
    } else if (cr_ == CrStep::AwaitRemoval && after(kUserSeconds)) {
        cr_ = CrStep::Removed;
        Event("CR ink container removed");
    } else if (cr_ == CrStep::AwaitInsert && after(kUserSeconds)) {
        // The inserted container starts the fill as an operation of its own, with the same set-up
        // StartControl does.
        Event("CR ink container inserted");
        cr_ = CrStep::Filling;
        operation_ = kOperationFill;
        plan_ = PlanOf(kOperationFill);
        stepsDone_ = 0;
        began_ = now;
        failed_ = false;
        step_ = OperationStep::Starting;
    }
    if (internalPageUntil_ != Time{} && now >= internalPageUntil_) internalPageUntil_ = Time{};
}

// Any CR step other than None or Prepared counts, including those waiting for the emulated user.
bool Maintenance::Busy() const {
    return step_ == OperationStep::Starting || step_ == OperationStep::Running || cr_ == CrStep::Preparing ||
           (cr_ != CrStep::None && cr_ != CrStep::Prepared);
}

// Ink slot i is reported as code i + 1. With the cover open during the fill, the entries are (7,
// 0), ('+', 0) and (' ', 0x05): 0x04 for the exchange, 0x01 for the cover.
std::vector<std::uint8_t> ErrorEntries(const Condition& c, bool operationFailed, CrStep cr) {
    std::vector<std::uint8_t> e;
    auto add = [&](std::uint8_t code, std::uint8_t flags) {
        e.push_back(code);
        e.push_back(flags);
    };
    for (std::size_t i = 0; i < c.ink.size(); ++i)
        if (c.ink[i] == InkLevel::Out) add(static_cast<std::uint8_t>(i + 1), 0);
    if (c.paperJam) add(5, 0);
    if (c.coverOpen) add(7, 0);
    if (c.leverOpen) add(9, 0);
    if (c.headError) add(10, 0);
    if (operationFailed) add('#', 0);
    if (cr == CrStep::Filling && (c.coverOpen || c.leverOpen)) add('+', 0);
    if (cr != CrStep::None)
        add(c.printing ? '!' : ' ', static_cast<std::uint8_t>(0x04 | (c.coverOpen ? 0x01 : 0)));
    return e;
}

std::vector<std::uint8_t> Maintenance::Record(const Condition& c, bool sleeping) const {
    const bool running = step_ == OperationStep::Starting || step_ == OperationStep::Running;
    MaintenanceState state = MaintenanceState::Ready;
    // The first matching case wins: the CR ink mode outranks a fault, a fault outranks running
    // maintenance, and sleep comes last.
    if (cr_ >= CrStep::ModeEntered && cr_ <= CrStep::Drained) state = MaintenanceState::CrInkMode;
    else if (Fault(c, -1)) state = MaintenanceState::Error;
    else if (running || cr_ == CrStep::Preparing) state = MaintenanceState::Maintenance;
    else if (tankReleased_ || cr_ == CrStep::AwaitInsert) state = MaintenanceState::WaitingUser;
    else if (c.printing || PrintingInternalPage()) state = MaintenanceState::Printing;
    else if (crWaiting_) state = MaintenanceState::CrInkWaiting;
    else if (sleeping || c.sleeping) state = MaintenanceState::Sleeping;

    std::uint8_t flags = 0;
    if (exchangeDone_) flags |= kMaintExchangeDone;
    if (discharged_) flags |= kMaintDischarged;
    if (crHeld_) flags |= kMaintCondition;
    if (tankReleased_) flags |= kMaintTankReleased;
    if (crWaiting_) flags |= kMaintCrWaiting;

    std::uint8_t minutes = 0;
    // Only the tank exchange phases and the ink charge report minutes left, rounded up and kept
    // between 1 and 255; ink charge takes 13 s in all, so it shows 1 minute throughout. The time
    // comes from lastAdvance_, so Advance has to run before this.
    if (running && (operation_ == 4 || operation_ == 5 || operation_ == 7)) {
        const double total = Seconds(plan_.start) + Seconds(plan_.perStep) * plan_.steps;
        const double left = total - std::chrono::duration<double>(lastAdvance_ - began_).count();
        minutes = static_cast<std::uint8_t>(std::clamp(std::ceil(left / 60.0), 1.0, 255.0));
    }
    // Twelve bytes of header, the last four zero, then the error entries; with no operation yet
    // the operation byte is 0xFF and its step count 0.
    std::vector<std::uint8_t> d{static_cast<std::uint8_t>(state),
                                static_cast<std::uint8_t>(operation_ < 0 ? 0xFF : operation_),
                                static_cast<std::uint8_t>(step_),
                                static_cast<std::uint8_t>(operation_ < 0 ? 0 : plan_.steps),
                                static_cast<std::uint8_t>(stepsDone_),
                                static_cast<std::uint8_t>(cr_),
                                flags,
                                minutes,
                                0,
                                0,
                                0,
                                0};
    std::vector<std::uint8_t> entries = ErrorEntries(c, failed_, cr_);
    d.insert(d.end(), entries.begin(), entries.end());
    return d;
}

std::vector<std::string> Maintenance::TakeEvents() {
    std::vector<std::string> out;
    // The swap leaves events_ empty, so each line is handed out once.
    out.swap(events_);
    return out;
}

std::string Maintenance::Describe() const {
    // Indexed by the OperationStep values 0 to 5, in that order.
    static const char* const kSteps[] = {"none", "starting", "running", "waiting for the user", "done", "failed"};
    std::string s = operation_ < 0 ? std::string("no operation")
                                   : "operation " + std::to_string(operation_) + " " +
                                         kSteps[static_cast<int>(step_)] + " " + std::to_string(stepsDone_) + "/" +
                                         std::to_string(plan_.steps);
    if (cr_ != CrStep::None) s += ", CR ink step " + std::to_string(static_cast<int>(cr_));
    if (tankReleased_) s += ", ink tank released";
    return s;
}

} // namespace tlx::printer

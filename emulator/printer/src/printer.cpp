/*
 * Holds the printer state that jobs share and orders access to it: Control takes mutex_ itself,
 * and WritePages, entered with mutex_ held, also takes printMutex_ so that one job's pages are
 * written at a time, releasing mutex_ while it waits, while it writes each page and while pageOut
 * runs. The condition is kept without its sleep flag, which lives in sleeping_ and is merged back
 * by CurrentCondition. Settings go through store_, whose file sits in the output folder.
 */
#include "printer.h"

#include "internal_page.h"
#include "job.h"

#include "stream/parser.h"
#include "stream/render.h"

#include <algorithm>
#include <fstream>
#include <optional>

namespace tlx::printer {

Printer::Printer(stream::Templates templates, std::filesystem::path out, Identity identity, LogFunction log)
    : templates_(std::move(templates)), out_(std::move(out)), identity_(std::move(identity)), log_(std::move(log)),
      store_(out_ / "printer-settings.json") {
    std::filesystem::create_directories(out_);
}

Printer::~Printer() = default;

void Printer::LoadSettings() {
    if (auto report = store_.Load()) Log(*report);
}

// Jobs are numbered 1, 2, … in start order; the number later decides which jobs Cancel reaches.
std::unique_ptr<Job> Printer::StartJob() { return std::make_unique<Job>(*this, ++jobs_); }

// The form's page count, the plane letters of its first page (empty with no form) and a pointer to
// the maintenance state go into the snapshot.
PrinterState Printer::State() const {
    return PrinterState{store_.Current(), identity_, sleeping_, lastControl_, storedForm_.size(),
                        storedForm_.empty() ? std::string() : storedForm_.front().PlaneLetters(), condition_,
                        &maintenance};
}

Condition Printer::CurrentCondition() const {
    Condition c = condition_;
    c.sleeping = sleeping_;
    return c;
}

// The sleep flag moves into sleeping_; the stored condition keeps `sleeping` false.
void Printer::SetCondition(const Condition& condition) {
    condition_ = condition;
    sleeping_ = condition.sleeping;
    condition_.sleeping = false;
}

std::string Printer::Control(const std::string& line) {
    std::lock_guard lock(mutex_);
    Condition c = CurrentCondition();
    // The command works on a copy; only an answer starting with "ok " that changed the condition
    // is applied, so a refused command leaves the printer as it was.
    std::string answer = ControlCommand(line, c);
    if (answer.rfind("ok ", 0) == 0 && !(c == CurrentCondition())) {
        SetCondition(c);
        Log("condition set from outside: " + Describe(c));
    }
    return answer;
}

void Printer::Cancel(long by) {
    // The highest number wins: Cancel(5) followed by Cancel(3) still cancels jobs 1 to 4.
    cancelBelow_ = std::max(cancelBelow_, by);
    Log("job-" + std::to_string(by) + ": printing cancelled (the jobs before it print no more pages)");
}

void Printer::SaveSettings(const std::string& prefix) {
    std::string error;
    if (!store_.Save(&error)) Log(prefix + ": " + error);
}

namespace {

// Lets a held lock go for the life of this object (the caller holds `m`).
class Unlocked {
public:
    // The caller must hold `m`; the destructor takes it back, also when the scope is left by an
    // exception.
    explicit Unlocked(std::mutex& m) : m_(m) { m_.unlock(); }
    ~Unlocked() { m_.lock(); }
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;

private:
    std::mutex& m_;
};

} // namespace

int Printer::WritePages(const std::string& prefix, const std::vector<stream::Page>& pages,
                        const std::vector<std::string>& internalDates) {
    std::size_t toPrint = 0;
    for (const stream::Page& p : pages) toPrint += p.role == stream::PageRole::Printed;
    // A job with nothing to print returns without waiting for the print lock.
    if (toPrint == 0) return 0;
    // One job prints at a time; the others wait for it without holding the state.
    std::unique_lock<std::mutex> printing(printMutex_, std::defer_lock);
    {
        Unlocked waiting(mutex_);
        // The print lock is taken while mutex_ is free, and mutex_ is retaken only after it: a job
        // that is printing and wants mutex_ back is never blocked by one waiting here.
        printing.lock();
    }
    // "job-12" gives 12.
    const long job = std::stol(prefix.substr(prefix.find('-') + 1)); // "job-N"
    auto cancelled = [&] { return job < cancelBelow_; };
    // Checked after the wait, since a cancel may have come in while another job printed.
    if (cancelled()) {
        Log(prefix + ": cancelled, " + std::to_string(toPrint) + " page" + (toPrint == 1 ? "" : "s") + " not printed");
        return 0;
    }
    // A printer that cannot print drops the job's pages: it does not hold jobs for later, and the
    // sender has long closed its side. Settings and answers of the job stand.
    if (auto blocker = condition_.Blocker()) {
        Log(prefix + ": " + std::to_string(toPrint) + " page" + (toPrint == 1 ? "" : "s") + " not printed: " + *blocker);
        return 0;
    }
    // Printing: the status says so, with the pages done, until the last page is out.
    const Condition before = condition_;
    condition_.printing = true;
    condition_.pagesDone = 0;
    int number = 0;
    std::size_t internal = 0;
    for (const stream::Page& received : pages) {
        if (received.role != stream::PageRole::Printed) continue;
        // Checked before every page, so a cancel that arrives while a page is written stops the
        // job after that page.
        if (cancelled()) {
            Log(prefix + ": cancelled after " + std::to_string(number) + " of " + std::to_string(toPrint) + " pages");
            break;
        }
        ++number;
        const std::string name = prefix + "-page-" + std::to_string(number);
        std::optional<stream::Page> drawn; // a page the printer draws itself gets its planes here
        // A page the printer draws itself is drawn into a copy; the received page stays untouched.
        if (received.internalPage) DrawInternalPage(drawn.emplace(received));
        const stream::Page& page = drawn ? *drawn : received;
        nlohmann::ordered_json summary = stream::Summary(page, number);
        if (page.internalPage) {
            summary["internalPageName"] = stream::InternalPageName(*page.internalPage);
            // The dates are used in order, one per internal page; a page beyond the list gets no
            // dateTime.
            if (internal < internalDates.size()) summary["dateTime"] = internalDates[internal];
            ++internal;
            if (*page.internalPage == 3) summary["settings"] = ToJson(store_.Current());
        }
        {
            // Only the file writing runs without the lock; the page and its summary were built
            // before it.
            Unlocked writing(mutex_);
            std::string error;
            if (page.lines > 0 && !stream::WritePng(page, (out_ / (name + ".png")).string(), &error))
                Log(prefix + ": page " + std::to_string(number) + " could not be written: " + error);
            std::ofstream(out_ / (name + ".json")) << summary.dump(2) << "\n";
        }
        // The counter grows by the page's copies, not by one.
        store_.Current().printedPages += page.copies;
        condition_.pagesDone = static_cast<unsigned>(number);
        if (pageOut) {
            Unlocked told(mutex_);
            pageOut(prefix, number);
        }
    }
    // The printing state is restored as it was, then the settings are saved once with the new page
    // count.
    condition_.printing = before.printing;
    condition_.pagesDone = before.pagesDone;
    SaveSettings(prefix);
    return number;
}

} // namespace tlx::printer

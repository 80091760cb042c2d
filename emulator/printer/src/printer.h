// The emulated printer across jobs: its kept settings, its stored form, its running state and
// where its printed pages go. Jobs (one per connection) work on it through `Job`.
//
// Connections are served on threads of their own: whoever reads or changes the printer (a job's
// Receive and Close, StartJob, Cancel) holds `Lock()`; Control takes it itself. Printing a job's
// pages lets the lock go while each page is written, so other connections are answered meanwhile
// (the status then says printing, with the pages done); the pages of two jobs never mix: jobs
// print one after another.
#pragma once

#include "answers.h"
#include "settings.h"

#include "stream/page.h"
#include "stream/templates.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tlx::printer {

class Job;

using LogFunction = std::function<void(const std::string&)>;

class Printer {
public:
    // `out`: the output folder (created); it also holds the settings file.
    Printer(stream::Templates templates, std::filesystem::path out, Identity identity, LogFunction log);
    ~Printer();

    // Reads the settings file; a damaged one is reported through the log and replaced.
    void LoadSettings();

    // The lock of the printer's state (see above).
    std::unique_lock<std::mutex> Lock() { return std::unique_lock(mutex_); }

    // A new job (a new connection), numbered from 1.
    std::unique_ptr<Job> StartJob();

    // The page memory of a job's pages (each page's planes together).
    stream::Limits limits;
    // Maintenance operations over time (maintenance.h); its `scale` shortens them for tests.
    Maintenance maintenance;
    // Called after each printed page (the job, "job-3", and the page number) without the lock
    // held; set before the printer serves connections.
    std::function<void(const std::string&, int)> pageOut;

    const stream::Templates& Templates() const { return templates_; }
    const std::filesystem::path& Out() const { return out_; }
    SettingsStore& Store() { return store_; }
    const Settings& Current() const { return store_.Current(); }
    Identity& PrinterIdentity() { return identity_; }
    const std::vector<stream::Page>& StoredForm() const { return storedForm_; }
    bool Sleeping() const { return sleeping_; }
    // The condition its status reports (sleep mode included).
    Condition CurrentCondition() const;
    // Sets the condition from outside (the sleep mode entered by a job follows its flag).
    void SetCondition(const Condition& condition);
    // Printing cancelled from the port (job `by` asked): the jobs numbered before it print no more
    // pages: one printing stops after its page, the others drop theirs when they end.
    void Cancel(long by);
    // One line of the control port; the answer line. Takes the lock itself.
    std::string Control(const std::string& line);
    long JobsStarted() const { return jobs_; }
    void Log(const std::string& line) const {
        if (log_) log_(line);
    }

private:
    friend class Job;
    PrinterState State() const;
    // Saves the settings file after a change; a failure is logged.
    void SaveSettings(const std::string& prefix);
    // Writes the printed pages of a job (PNG and JSON each); the number written. Called with the
    // lock held; lets it go while it waits for another job's printing and while it writes a page.
    int WritePages(const std::string& prefix, const std::vector<stream::Page>& pages,
                   const std::vector<std::string>& internalDates);

    stream::Templates templates_;
    std::filesystem::path out_;
    Identity identity_;
    LogFunction log_;
    SettingsStore store_;
    std::vector<stream::Page> storedForm_;
    bool sleeping_ = false;
    Condition condition_; // its `sleeping` stays false: sleep mode is `sleeping_`
    int lastControl_ = -1;
    long jobs_ = 0;
    long cancelBelow_ = 0; // jobs numbered below are cancelled
    std::mutex mutex_;      // the state above
    std::mutex printMutex_; // held by the job whose pages are being printed
};

} // namespace tlx::printer

/*
 * Reads one connection's bytes as a printer job and carries out its commands as they arrive.
 * Receive appends bytes to a buffer and ReadCommands parses whole commands from the saved
 * position; a command cut short waits for more bytes until Close marks the stream closed, when it
 * refuses the job instead. Each parsed command goes through Carry, which acts on job headers,
 * control operations, internal pages and setting commands against the shared Printer, then hands
 * the command to the interpreter. Close reads what is left, saves the raw bytes and, unless the
 * job was refused, writes the pages and logs a summary.
 */
#include "job.h"

#include "stream/parser.h"

#include <cstdio>
#include <fstream>

namespace tlx::printer {
namespace {

namespace stream = tlx::stream;
namespace sub = stream::sub;

// Actions of the setting command that the printer carries out without storing anything.
const char* ActionName(const sub::Params& p) {
    if (std::holds_alternative<sub::Commit>(p)) return "settings committed";
    if (std::holds_alternative<sub::SleepNow>(p)) return "sleep mode entered";
    if (std::holds_alternative<sub::ServiceReset>(p)) return "service mode reset";
    if (std::holds_alternative<sub::CrExchangePrepare>(p)) return "CR ink exchange prepared";
    if (std::holds_alternative<sub::CrAcknowledge>(p)) return "CR ink waiting state acknowledged";
    if (auto* m = std::get_if<sub::CrExchangeMode>(&p)) return m->enter ? "CR ink exchange mode entered" : "CR ink exchange mode left";
    if (std::holds_alternative<sub::CrExchangeControl>(p)) return "CR ink exchange control";
    // Any other sub-command is no action, so Setting neither counts nor logs it unless the store
    // took it.
    return nullptr;
}

// Plural(1, "page") gives "1 page", Plural(0, "page") gives "0 pages".
std::string Plural(std::size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

} // namespace

Job::Job(Printer& printer, long number) : printer_(printer), number_(number), interpreter_(printer.limits) {}

std::vector<std::uint8_t> Job::Receive(std::span<const std::uint8_t> bytes) {
    // Bytes accumulate across calls; the reply holds only answers to requests completed during
    // this call, so a request split over two pieces is answered by the second.
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    std::vector<std::uint8_t> reply;
    ReadCommands(reply);
    return reply;
}

// A job is a command stream from its first byte, read by the printer's rules: a recorded form
// file (its header, the column count blocks) is no job; a command cut short by the end of the
// connection (also a setting command whose announced sub-commands never all arrive), a broken
// framing or length rule, a reserved byte that is not 0 and a raster block that breaks the page
// model's rules refuse the whole job.
void Job::ReadCommands(std::vector<std::uint8_t>& reply) {
    while (state_ == State::Reading) {
        // position_ moves only past commands that have been carried out, so parsing resumes
        // exactly at the next command.
        if (position_ >= buffer_.size()) return;
        stream::Step step = stream::ParseCommand(buffer_, position_, printer_.Templates(), false, true);
        if (auto* e = std::get_if<stream::FramingError>(&step.result)) {
            // Returning without moving position_ makes the same command parse again from its start
            // once more bytes arrive.
            if (e->kind == stream::ErrorKind::Truncated && !closed_) return; // more bytes to come
            std::string reason = e->message + " at byte " + std::to_string(e->offset);
            if (e->kind == stream::ErrorKind::Truncated) reason += " (the connection closed mid-command)";
            // Refuse changes the state, so the loop stops here and later Receive calls parse
            // nothing more.
            return Refuse(reason);
        }
        const stream::Command& command = std::get<stream::Command>(step.result);
        Carry(command, reply);
        // The interpreter's refusal is checked after Carry, so this command's stored settings and
        // answers have already taken effect.
        if (const stream::Problem* refusal = interpreter_.Refusal())
            return Refuse(refusal->message + " at byte " + std::to_string(refusal->offset));
        position_ = step.next;
        // After end of data the state is Ended: any further bytes stay in the buffer and are saved
        // but never parsed.
        if (std::holds_alternative<stream::EndOfData>(command.params)) state_ = State::Ended;
    }
}

void Job::Carry(const stream::Command& c, std::vector<std::uint8_t>& reply) {
    if (auto* k = std::get_if<stream::JobHeader>(&c.params)) {
        // The stored form goes into the page model before the first job that may print with it,
        // unless this connection has defined a new one.
        if (!formHandedIn_ && k->kind >= 2 && k->kind <= 4) interpreter_.SetStoredForm(printer_.StoredForm());
        if (k->kind >= 1 && k->kind <= 4) formHandedIn_ = true;
        if (k->kind == 1) formJob_ = true;
    } else if (auto* x = std::get_if<stream::Control>(&c.params)) {
        printer_.lastControl_ = x->operation;
        // Any control operation wakes the printer from sleep mode.
        printer_.sleeping_ = false;
        ++operations_;
        printer_.Log(Prefix() + ": control operation " + std::to_string(x->operation) + " (" +
                     stream::OperationName(x->operation) + ") carried out");
        // Maintenance is moved on to now before the new operation starts, so events of an earlier
        // one are logged first.
        AdvanceMaintenance();
        printer_.maintenance.StartControl(static_cast<int>(x->operation), printer_.CurrentCondition(),
                                          MaintenanceClock::now());
        LogMaintenance();
    } else if (auto* z = std::get_if<stream::InternalPage>(&c.params)) {
        printer_.maintenance.StartInternalPage(static_cast<int>(z->type), MaintenanceClock::now());
        internalDates_.push_back(z->dateTime);
        printer_.Log(Prefix() + ": internal page " + std::to_string(z->type) + " (" + stream::InternalPageName(z->type) +
                     ") dated " + z->dateTime);
    } else if (auto* m = std::get_if<stream::Setting>(&c.params)) {
        Setting(*m, reply);
    }
    // Every command, including those handled above, also reaches the interpreter, together with
    // the whole buffer.
    interpreter_.Apply(c, buffer_);
}

void Job::AdvanceMaintenance() {
    printer_.maintenance.Advance(printer_.CurrentCondition(), MaintenanceClock::now());
    LogMaintenance();
}

void Job::LogMaintenance() {
    for (const std::string& line : printer_.maintenance.TakeEvents()) printer_.Log(Prefix() + ": " + line);
}

void Job::Setting(const stream::Setting& setting, std::vector<std::uint8_t>& reply) {
    bool changed = false;
    AdvanceMaintenance();
    for (const stream::SubCommand& sc : setting.subCommands) {
        // Each sub-command gets its own time, so a CR exchange step is dated when it is read.
        const auto now = MaintenanceClock::now();
        if (std::holds_alternative<sub::CrExchangePrepare>(sc.params)) printer_.maintenance.CrPrepare(now);
        else if (std::holds_alternative<sub::CrAcknowledge>(sc.params)) printer_.maintenance.CrAcknowledge();
        else if (auto* mode = std::get_if<sub::CrExchangeMode>(&sc.params)) printer_.maintenance.CrMode(mode->enter, now);
        else if (auto* on = std::get_if<sub::CrInkMode>(&sc.params)) printer_.maintenance.CrInkModeSwitched(on->on);
        LogMaintenance();
        if (auto* r = std::get_if<sub::InformationRequest>(&sc.params)) {
            // The answer is built from the printer state at this point, so sub-commands earlier in
            // the same setting already show in it.
            std::vector<std::uint8_t> answer = Answer(r->item, printer_.State());
            reply.insert(reply.end(), answer.begin(), answer.end());
            ++requests_;
            char item[8];
            std::snprintf(item, sizeof item, "%02X", r->item);
            printer_.Log(Prefix() + ": information request " + item + " answered");
        } else if (auto text = printer_.Store().Apply(sc)) {
            changed = true;
            ++stored_;
            printer_.Log(Prefix() + ": setting stored: " + *text);
        } else if (const char* action = ActionName(sc.params)) {
            if (std::holds_alternative<sub::SleepNow>(sc.params)) printer_.sleeping_ = true;
            ++operations_;
            printer_.Log(Prefix() + ": " + action);
        }
    }
    // Settings are saved at most once per setting command, and only when one was stored.
    if (changed) printer_.SaveSettings(Prefix());
}

void Job::Refuse(std::string reason) {
    state_ = State::Refused;
    refusal_ = std::move(reason);
}

bool Job::Close() {
    closed_ = true;
    // Commands read now cannot be answered because the connection is gone, so their replies are
    // dropped.
    std::vector<std::uint8_t> unused;
    ReadCommands(unused);
    const std::string prefix = Prefix();
    const std::filesystem::path& out = printer_.Out();
    {
        // The raw bytes are written even for a refused job.
        std::ofstream raw(out / (prefix + ".prn"), std::ios::binary);
        raw.write(reinterpret_cast<const char*>(buffer_.data()), static_cast<std::streamsize>(buffer_.size()));
    }
    const std::string received = std::to_string(buffer_.size()) + " bytes";
    if (state_ == State::Refused) {
        printer_.Log(prefix + ": refused, " + refusal_ + " (" + received + " received); nothing printed");
        return false;
    }
    // Finish comes before TakePages so the last page is complete.
    interpreter_.Finish();
    std::vector<stream::Page> pages = interpreter_.TakePages();
    std::size_t formPages = 0;
    // Counts only pages whose role is StoredForm, for the summary.
    for (const stream::Page& p : pages) formPages += p.role == stream::PageRole::StoredForm;
    // Only a job with a kind 1 header replaces the printer's stored form.
    if (formJob_) printer_.storedForm_ = interpreter_.StoredForm();
    const int printed = printer_.WritePages(prefix, pages, internalDates_);
    if (printed > 0) printer_.sleeping_ = false;

    std::string what;
    auto add = [&](const std::string& part) { what += (what.empty() ? "" : ", ") + part; };
    if (printed > 0) add("printed " + Plural(static_cast<std::size_t>(printed), "page"));
    if (formJob_) add("stored a form of " + Plural(formPages, "page"));
    if (stored_ > 0) add("stored " + Plural(stored_, "setting"));
    if (operations_ > 0) add("carried out " + Plural(operations_, "operation"));
    if (requests_ > 0) add("answered " + Plural(requests_, "information request"));
    // A job that did nothing still logs "printed 0 pages".
    if (what.empty()) add("printed 0 pages");
    std::string line = prefix + ": " + what + " (" + received + ")";
    if (printed > 0) line += " into " + (out / (prefix + "-page-*.png")).string();
    // Only the first problem is given in detail; the rest are counted.
    if (!interpreter_.Problems().empty())
        line += "; " + Plural(interpreter_.Problems().size(), "problem") + ", the first at byte " +
                std::to_string(interpreter_.Problems().front().offset) + ": " + interpreter_.Problems().front().message;
    printer_.Log(line);
    // True for every job that was not refused, even one that printed nothing.
    return true;
}

} // namespace tlx::printer

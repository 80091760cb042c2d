/*
 * Keeps the printer's stored settings in memory and in one JSON file, and changes them from store
 * sub-commands. Load reads the file through a Reader that checks each value's type and its field's
 * range; any problem leaves the factory settings in force, renames the file to ".damaged" and
 * writes a fresh factory file. Save writes the ToJson text to a ".tmp" file beside it, syncs it,
 * renames it over the file and syncs the folder. Apply changes the in-memory settings only, one
 * field group per sub-command, and returns a text for the log. The printer clock is an offset in
 * minutes from the host's local clock, turned between yyyyMMddHHmm text and minutes since 1970 by
 * MinutesOf and DigitsOf.
 */
#include "settings.h"

#include "platform/kernel.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <limits>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace tlx::printer {
namespace {

using nlohmann::json;
namespace sub = stream::sub;

// snprintf cuts a longer text to 159 characters and still ends it with a null, so the returned
// string never runs past the buffer.
std::string Format(const char* fmt, auto... args) {
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Reads one value into `out` when the key is there; a value of another type or out of the
// field's range is an error (named in `error`). Missing keys keep the factory value.
class Reader {
public:
    // Holds a reference only, so the json value must outlive the Reader.
    explicit Reader(const json& j) : j_(j) {}

    // Unsigned and negative JSON integers are checked apart. For a std::uint8_t field, 300 arrives
    // unsigned and fails as 300 > 255; -1 arrives signed and fails as -1 < 0. A float, even 2.0,
    // fails as not a whole number.
    template <typename T>
    void Number(const char* path, T& out) {
        const json* v = Find(path);
        if (!v) return;
        if (!v->is_number_integer()) return Fail(path, "is not a whole number");
        if (v->is_number_unsigned()) {
            auto u = v->get<std::uint64_t>();
            // Casting the field's maximum to 64 bits unsigned keeps the comparison valid for every
            // field type, std::uint64_t included.
            if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return Fail(path, "is out of range");
            out = static_cast<T>(u);
        } else {
            auto i = v->get<std::int64_t>();
            // The maximum is compared as unsigned, and only for positive values, because the
            // maximum of std::uint64_t does not fit an int64.
            if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                (i > 0 && static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
                return Fail(path, "is out of range");
            out = static_cast<T>(i);
        }
    }
    // Only JSON true and false are taken; 0 and 1 are refused.
    void Flag(const char* path, bool& out) {
        const json* v = Find(path);
        if (!v) return;
        if (!v->is_boolean()) return Fail(path, "is not true or false");
        out = v->get<bool>();
    }
    // The list must have exactly N items. Each item is read by a nested Reader with the empty
    // path, which makes Find return the item itself. An item's error is reported under the list's
    // path without its index, and the items before it are already written to `out`.
    template <typename T, std::size_t N>
    void Array(const char* path, std::array<T, N>& out) {
        const json* v = Find(path);
        if (!v) return;
        if (!v->is_array() || v->size() != N) return Fail(path, Format("is not a list of %zu numbers", N).c_str());
        for (std::size_t i = 0; i < N; ++i) {
            Reader item((*v)[i]);
            item.Number("", out[i]);
            if (item.error) return Fail(path, "holds a value out of range");
        }
    }

    // Holds the first failure only; later reads still run but cannot replace it.
    std::optional<std::string> error;

private:
    // "a.b" looks up j["a"]["b"]; "" is the value itself.
    const json* Find(const char* path) {
        // A missing key at any level returns nothing and keeps the factory value. Walking through
        // a value that is not an object is an error: with "sleepTimer": 5, the path
        // "sleepTimer.first" fails.
        const json* v = &j_;
        std::string rest = path;
        while (!rest.empty()) {
            auto dot = rest.find('.');
            std::string key = rest.substr(0, dot);
            rest = dot == std::string::npos ? "" : rest.substr(dot + 1);
            if (!v->is_object()) {
                Fail(path, "sits in a value that is not an object");
                return nullptr;
            }
            auto it = v->find(key);
            if (it == v->end()) return nullptr;
            v = &*it;
        }
        return v;
    }
    void Fail(const char* path, const char* what) {
        if (!error) error = std::string("\"") + path + "\" " + what;
    }
    const json& j_;
};

// A missing "format" counts as 1; any other number stops reading at once. On an error `s` is left
// partly filled, so the caller passes a Settings it can throw away.
std::optional<std::string> FromJson(const json& j, Settings& s) {
    if (!j.is_object()) return "not a JSON object";
    Reader r(j);
    int format = 1;
    r.Number("format", format);
    // When "format" itself failed, its error is kept and the remaining fields are still read, so
    // the result names the "format" problem.
    if (!r.error && format != 1) return Format("unknown format %d", format);
    r.Number("sleepTimer.first", s.sleepFirst);
    r.Number("sleepTimer.second", s.sleepSecond);
    r.Array("registration", s.registration);
    r.Number("registrationPaperClass", s.registrationPaperClass);
    r.Number("specialSettings.s1", s.s1);
    r.Number("specialSettings.s2", s.s2);
    r.Number("specialSettings.s3", s.s3);
    r.Number("tearOff", s.tearOff);
    r.Number("cutPosition.stop", s.cutStop);
    r.Number("cutPosition.position", s.cutPosition);
    r.Number("clockOffsetMinutes", s.clockOffsetMinutes);
    r.Number("serviceMode", s.serviceMode);
    r.Array("serviceParameters", s.serviceParameters);
    r.Flag("crInkMode", s.crInkMode);
    r.Array("reserveArea", s.reserveArea);
    r.Number("printedPages", s.printedPages);
    return r.error;
}

// Loops because write may take only part of the text; EINTR retries, while an error or a zero-byte
// write gives false.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// Every key and nesting mirrors a path that FromJson reads, so a saved file loads back as equal
// settings; std::array fields become JSON lists.
nlohmann::json ToJson(const Settings& s) {
    return json{
        {"format", 1},
        {"sleepTimer", {{"first", s.sleepFirst}, {"second", s.sleepSecond}}},
        {"registration", s.registration},
        {"registrationPaperClass", s.registrationPaperClass},
        {"specialSettings", {{"s1", s.s1}, {"s2", s.s2}, {"s3", s.s3}}},
        {"tearOff", s.tearOff},
        {"cutPosition", {{"stop", s.cutStop}, {"position", s.cutPosition}}},
        {"clockOffsetMinutes", s.clockOffsetMinutes},
        {"serviceMode", s.serviceMode},
        {"serviceParameters", s.serviceParameters},
        {"crInkMode", s.crInkMode},
        {"reserveArea", s.reserveArea},
        {"printedPages", s.printedPages},
    };
}

// Nothing is read here; settings stay at the factory values until Load.
SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {}

std::optional<std::string> SettingsStore::Load() {
    // Reset first, so a missing file, or one that cannot be opened, leaves the factory settings in
    // force.
    settings_ = Settings{};
    std::ifstream in(file_, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    std::optional<std::string> problem;
    // Parsing without exceptions; a syntax error gives a discarded value instead of throwing.
    json j = json::parse(text.str(), nullptr, false);
    if (j.is_discarded()) {
        problem = "not valid JSON";
    } else {
        // Read into a separate Settings so a file that fails halfway never puts part of its values
        // in force.
        Settings read;
        problem = FromJson(j, read);
        if (!problem) settings_ = read;
    }
    if (!problem) return std::nullopt;
    std::error_code ec;
    std::filesystem::path kept = file_;
    kept += ".damaged";
    // A failed rename is only noted in `ec`; the report then leaves out where the damaged file
    // went.
    std::filesystem::rename(file_, kept, ec);
    std::string error;
    std::string report = file_.string() + " is damaged (" + *problem + "): factory settings in force";
    if (!ec) report += ", the damaged file kept as " + kept.string();
    // Writing the factory settings at once makes the next Load a clean one; a failed write is
    // added to the report.
    if (!Save(&error)) report += "; " + error;
    return report;
}

bool SettingsStore::Save(std::string* error) const {
    const std::string text = ToJson(settings_).dump(2) + "\n";
    std::filesystem::path temporary = file_;
    temporary += ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The checks stop at the first failure; fsync makes the text durable before the rename can
    // make it the file.
    bool ok = fd >= 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    // The temporary file sits beside the target, so the rename replaces the old file in one step
    // and a reader sees either the old text or the new.
    if (ok && ::rename(temporary.c_str(), file_.c_str()) != 0) ok = false;
    if (!ok) {
        // errno is the one left by the call that failed.
        if (error) *error = "cannot write " + file_.string() + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself is made durable by syncing the folder.
    const std::filesystem::path folder = file_.has_parent_path() ? file_.parent_path() : ".";
    // A folder that cannot be opened is skipped; the save still counts as done.
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// Returns nothing for any sub-command that none of the branches below matches, and changes nothing
// then.
std::optional<std::string> SettingsStore::Apply(const stream::SubCommand& sc) {
    Settings& s = settings_;
    if (auto* t = std::get_if<sub::SleepTimer>(&sc.params)) {
        s.sleepFirst = t->first;
        s.sleepSecond = t->second;
        // A second timer of 0 is shown as off.
        return t->second ? Format("sleep timer %u / %u min", t->first, t->second)
                         : Format("sleep timer %u min, second timer off", t->first);
    }
    if (auto* r = std::get_if<sub::Registration>(&sc.params)) {
        s.registration = r->bytes;
        // Prints bytes 0, 1 to 4 and 9 to 12 of the 20; each std::int8_t is promoted to int, so
        // 0xF0 shows as -16.
        return Format("head registration: paper class %d, A %d %d %d %d, B %d %d %d %d", r->bytes[0], r->bytes[1],
                      r->bytes[2], r->bytes[3], r->bytes[4], r->bytes[9], r->bytes[10], r->bytes[11], r->bytes[12]);
    }
    if (auto* p = std::get_if<sub::RegistrationPaperClass>(&sc.params)) {
        s.registrationPaperClass = p->paperClass;
        return Format("registration paper class %u", p->paperClass);
    }
    if (auto* x = std::get_if<sub::SpecialSettings>(&sc.params)) {
        s.s1 = x->s1;
        s.s2 = x->s2;
        s.s3 = x->s3;
        return Format("special settings S1 %02X, S2 %02X, S3 %02X", x->s1, x->s2, x->s3);
    }
    if (auto* t = std::get_if<sub::TearOff>(&sc.params)) {
        s.tearOff = t->value;
        // 0 is shown as on and any other value as off, matching the Settings field's meaning.
        return Format("tear-off %s (%u)", t->value == 0 ? "on" : "off", t->value);
    }
    if (auto* c = std::get_if<sub::CutPosition>(&sc.params)) {
        s.cutStop = c->stop;
        s.cutPosition = c->position;
        return Format("cut stop position %u, cut position %u", c->stop, c->position);
    }
    if (auto* c = std::get_if<sub::Clock>(&sc.params)) {
        // Offset is printer minus host. Host 2030-06-01 23:50 and a set clock of 2024-03-03 14:05
        // give a large negative offset; when the host reaches 2030-06-02 01:20, 90 minutes later,
        // the printer reads 2024-03-03 15:35.
        auto set = MinutesOf(c->digits);
        auto now = MinutesOf(LocalClockDigits());
        // An invalid text leaves the earlier offset in force.
        if (!set || !now) return "printer clock: \"" + c->digits + "\" is not a date and time, ignored";
        s.clockOffsetMinutes = *set - *now;
        return "printer clock set to " + c->digits;
    }
    if (auto* m = std::get_if<sub::ServiceMode>(&sc.params)) {
        s.serviceMode = m->mode;
        return Format("service mode %u", m->mode);
    }
    if (auto* p = std::get_if<sub::ServiceParameter>(&sc.params)) {
        // Only numbers 0 to 2 index the three stored parameters; larger numbers are reported and
        // ignored.
        if (p->parameter >= s.serviceParameters.size())
            return Format("service parameter %u does not exist, ignored", p->parameter);
        s.serviceParameters[p->parameter] = p->value;
        return Format("service parameter %u = %d", p->parameter, p->value);
    }
    if (std::holds_alternative<sub::ReserveAreaClear>(sc.params)) {
        // Zero, where the factory value of each byte is 0xFF.
        s.reserveArea.fill(0);
        return "reserve area cleared";
    }
    if (auto* m = std::get_if<sub::CrInkMode>(&sc.params)) {
        s.crInkMode = m->on;
        return std::string("CR ink mode ") + (m->on ? "on" : "off");
    }
    return std::nullopt;
}

// GetLocalTime comes from the platform layer, so a fixed local time set there makes this text
// fixed too.
std::string LocalClockDigits() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return Format("%04u%02u%02u%02u%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
}

std::string PrinterClockDigits(const Settings& settings) {
    auto now = MinutesOf(LocalClockDigits());
    // When the host clock text does not parse, the unshifted host clock is returned.
    return now ? DigitsOf(*now + settings.clockOffsetMinutes) : LocalClockDigits();
}

std::optional<std::int64_t> MinutesOf(const std::string& digits) {
    // Exactly twelve ASCII digits are required, which also lets std::stoi below never throw.
    if (digits.size() != 12) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    auto number = [&](std::size_t at, std::size_t n) { return std::stoi(digits.substr(at, n)); };
    using namespace std::chrono;
    year_month_day date{year{number(0, 4)}, month{static_cast<unsigned>(number(4, 2))},
                        day{static_cast<unsigned>(number(6, 2))}};
    int hour = number(8, 2), minute = number(10, 2);
    // date.ok() refuses month 13, day 0 or 30 February. For example "197001020130" gives 1 × 1440
    // + 1 × 60 + 30 = 1530.
    if (!date.ok() || hour > 23 || minute > 59) return std::nullopt;
    return std::int64_t{sys_days(date).time_since_epoch().count()} * 1440 + hour * 60 + minute;
}

std::string DigitsOf(std::int64_t minutes) {
    using namespace std::chrono;
    // Rounds toward minus infinity, so the remainder is never negative: -1 gives days -1 and rest
    // 1439, which is 1969-12-31 23:59.
    std::int64_t days = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
    std::int64_t rest = minutes - days * 1440;
    year_month_day date{sys_days{std::chrono::days{days}}};
    return Format("%04d%02u%02u%02d%02d", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(rest / 60), static_cast<int>(rest % 60));
}

} // namespace tlx::printer

#include "printer.h"

#include "internal_page.h"
#include "job.h"

#include "stream/parser.h"
#include "stream/render.h"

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

std::unique_ptr<Job> Printer::StartJob() { return std::make_unique<Job>(*this, ++jobs_); }

PrinterState Printer::State() const {
    return PrinterState{store_.Current(), identity_, sleeping_, lastControl_, storedForm_.size(),
                        storedForm_.empty() ? std::string() : storedForm_.front().PlaneLetters()};
}

void Printer::SaveSettings(const std::string& prefix) {
    std::string error;
    if (!store_.Save(&error)) Log(prefix + ": " + error);
}

int Printer::WritePages(const std::string& prefix, const std::vector<stream::Page>& pages,
                        const std::vector<std::string>& internalDates) {
    int number = 0;
    std::size_t internal = 0;
    for (const stream::Page& received : pages) {
        if (received.role != stream::PageRole::Printed) continue;
        ++number;
        const std::string name = prefix + "-page-" + std::to_string(number);
        std::optional<stream::Page> drawn; // a page the printer draws itself gets its planes here
        if (received.internalPage) DrawInternalPage(drawn.emplace(received));
        const stream::Page& page = drawn ? *drawn : received;
        nlohmann::ordered_json summary = stream::Summary(page, number);
        if (page.internalPage) {
            summary["internalPageName"] = stream::InternalPageName(*page.internalPage);
            if (internal < internalDates.size()) summary["dateTime"] = internalDates[internal];
            ++internal;
            if (*page.internalPage == 3) summary["settings"] = ToJson(store_.Current());
        }
        std::string error;
        if (page.lines > 0 && !stream::WritePng(page, (out_ / (name + ".png")).string(), &error))
            Log(prefix + ": page " + std::to_string(number) + " could not be written: " + error);
        std::ofstream(out_ / (name + ".json")) << summary.dump(2) << "\n";
        store_.Current().printedPages += page.copies;
    }
    if (number > 0) SaveSettings(prefix);
    return number;
}

} // namespace tlx::printer

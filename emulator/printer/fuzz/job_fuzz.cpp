// libFuzzer target: arbitrary bytes as one connection's stream, read by the job reader in pieces
// of sizes picked by the first input byte and, beside it, in one piece. Both must answer the same
// bytes and end the same way: what the printer does never depends on how the bytes arrived.
//
//   make fuzz && build-fuzz/fuzz/job_fuzz -max_total_time=600 corpus/
#include "job.h"
#include "printer.h"

#include "stream/templates.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace {

std::optional<tlx::stream::Templates> g_templates;
std::filesystem::path g_out;

struct Outcome {
    std::vector<std::uint8_t> replies;
    bool printed = false;
};

Outcome Read(const std::filesystem::path& out, std::span<const std::uint8_t> stream, std::uint8_t seed) {
    tlx::printer::Printer printer(*g_templates, out, {}, nullptr);
    printer.limits.maxPageBytes = std::size_t{4} << 20;
    auto job = printer.StartJob();
    Outcome o;
    std::uint32_t x = seed;
    for (std::size_t at = 0; at < stream.size();) {
        x = x * 1103515245u + 12345u;
        std::size_t piece = seed == 0 ? stream.size() : 1 + (x >> 16) % 64;
        piece = std::min(piece, stream.size() - at);
        auto reply = job->Receive(stream.subspan(at, piece));
        o.replies.insert(o.replies.end(), reply.begin(), reply.end());
        at += piece;
    }
    o.printed = job->Close();
    return o;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_templates = tlx::stream::LoadInstalledTemplates();
    if (!g_templates) std::abort();
    g_out = std::filesystem::temp_directory_path() / ("tlx-job-fuzz-" + std::to_string(::getpid()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::span<const std::uint8_t> stream(data + 1, size - 1);
    Outcome pieces = Read(g_out / "pieces", stream, data[0] ? data[0] : 1);
    Outcome whole = Read(g_out / "whole", stream, 0);
    if (pieces.replies != whole.replies || pieces.printed != whole.printed) std::abort();
    return 0;
}

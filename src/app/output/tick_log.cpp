#include "app/output/tick_log.h"

#include <cinttypes>
#include <cstdio>

namespace app {

std::string TickLogLine(const TickRecord& r) {
    char head[160];
    std::snprintf(head, sizeof head,
                  "{\"ms\": %" PRIu32 ", \"order\": %u, \"row\": %u, \"tick\": %u, \"speed\": %u, \"hz\": %u, \"ch\": [",
                  r.ms, unsigned{r.order}, unsigned{r.row}, unsigned{r.tick}, unsigned{r.speed}, unsigned{r.hz});
    std::string line = head;
    for (size_t k = 0; k < r.channels.size(); ++k) {
        const TickRecord::Channel& c = r.channels[k];
        char cell[64];
        std::snprintf(cell, sizeof cell, "%s[%u, %u, %u, %u]", k ? ", " : "", unsigned{c.period}, unsigned{c.volume},
                      unsigned{c.freqControl}, unsigned{c.instrument});
        line += cell;
    }
    line += "]}";
    return line;
}

TickLog::TickLog(const std::filesystem::path& path) : file_(path) {}

TickLog::~TickLog() {
    if (machine_) machine_->SetInterruptHook(nullptr);
}

void TickLog::Attach(machine::Machine& m) {
    machine_ = &m;
    observer_.Start();
    m.SetInterruptHook([this] {
        if (observer_.OnInterrupt()) Append(observer_.Last());
    });
}

void TickLog::Append(const TickRecord& record) {
    std::string line = TickLogLine(record);
    line += '\n';
    file_.Write(line.data(), line.size());
    ++ticks_;
}

void TickLog::Finish() {
    if (machine_) machine_->SetInterruptHook(nullptr);
    machine_ = nullptr;
    file_.Commit();
}

}  // namespace app

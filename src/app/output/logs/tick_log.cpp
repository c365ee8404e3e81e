#include "app/output/logs/tick_log.h"

namespace app {

TickLog::TickLog(const std::filesystem::path& path) : file_(path) {}

TickLog::~TickLog() {
    if (machine_) machine_->SetInterruptHook(nullptr);
}

void TickLog::Attach(machine::Machine& m) {
    machine_ = &m;
    observer_.Start();
    m.SetInterruptHook([this] {
        if (observer_.OnInterrupt()) Tick(observer_.Last());
    });
}

void TickLog::Tick(const session::TickRecord& record) {
    std::string line = session::TickLogLine(record);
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

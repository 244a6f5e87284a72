// The real shell and page with the real dispatcher, whose long commands are stand-ins: the
// install emits progress from its worker and then waits until the probe's own call
// "probe_release" releases it, so that a test can call quick commands, and queue an
// uninstall, while a long one is running. The uninstall does nothing.
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>

#include "main/commands/invoke_handler.h"
#include "main/progress.h"
#include "platform/platform.h"
#include "shell/runner.h"

namespace {

using namespace brenvale;

class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    [[nodiscard]] bool wait(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return opened_.wait_for(lock, limit, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

Engines probe_engines(const std::shared_ptr<Gate>& gate) {
    return Engines{
        [gate](AppHandle& app, const Platform&, bool) -> Result<std::string> {
            emit_progress(app, INSTALL_PROGRESS, 20, "Extracting application files\u2026");
            emit_progress(app, INSTALL_PROGRESS, 21, "quote \" backslash \\ line\nfeed");
            emit_progress(app, "install progress", 22, "sent under a name with a space");
            emit_progress(app, "install.progress", 23, "sent under a name with a full stop");
            emit_progress(app, INSTALL_PROGRESS, -4, "below zero");
            if (!gate->wait(std::chrono::seconds(60))) return fail(Error::reason("the probe was never released"));
            emit_progress(app, INSTALL_PROGRESS, 100, "Done");
            return std::string(R"(C:\probe\brenvale.exe)");
        },
        [](AppHandle&, const Platform&, bool, bool) -> Result<void> { return {}; },
    };
}

}  // namespace

int main() {
    const InstallerModeCell mode;
    auto gate = std::make_shared<Gate>();
    auto dispatch = make_invoke_handler(system_platform(), mode, probe_engines(gate));
    InvokeHandler invoke = [gate, dispatch](AppHandle& app, Invocation invocation) {
        if (invocation.command != "probe_release") return dispatch(app, std::move(invocation));
        gate->open();
        std::move(invocation.responder).resolve("null");
        return true;
    };
    auto ran = run_shell(compiled_app_context(), ShellParts{.setup = nullptr, .invoke = std::move(invoke)});
    if (!ran) {
        std::cerr << "commands probe: " << display_text(ran.error()) << '\n';
        return 101;
    }
    return 0;
}

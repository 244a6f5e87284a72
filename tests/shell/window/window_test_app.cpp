// The real shell with the window tests' page and a few commands that exercise the bridge.
#include <iostream>
#include <memory>

#include "base/json.h"
#include "shell/runner.h"

namespace {

using namespace brenvale;

bool test_commands(AppHandle& app, Invocation invocation) {
    const Json& args = std::get<Json>(invocation.arguments);
    if (invocation.command == "echo") {
        std::move(invocation.responder).resolve(to_json_text(args));
        return true;
    }
    if (invocation.command == "emit_from_worker") {
        // Emits `count` events "tick" {n} from a worker, then answers.
        const int count = args.value("count", 0);
        auto responder = std::make_shared<Responder>(std::move(invocation.responder));
        app.spawn([&app, count, responder] {
            for (int n = 0; n < count; ++n) (void)app.emit("tick", to_json_text(Json{{"n", n}}));
            std::move(*responder).resolve("null");
        });
        return true;
    }
    return false;
}

}  // namespace

int main() {
    auto ran = run_shell(compiled_app_context(), ShellParts{.setup = nullptr, .invoke = test_commands});
    if (!ran) {
        std::cerr << "window test app: " << display_text(ran.error()) << '\n';
        return 101;
    }
    return 0;
}

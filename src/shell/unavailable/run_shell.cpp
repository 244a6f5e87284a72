// The shell on a build that has no window backend yet: start-up runs, and the run fails.
#include "shell/runner.h"

namespace brenvale {

Result<void> run_shell(const AppContext& /*context*/, ShellParts /*parts*/) {
    return fail(Error::reason("no web-view window is available in this build"));
}

}  // namespace brenvale

/*
 * On the host every request fails; the window handle is never used.
 */
#include "platform/window_corners.h"

namespace brenvale {

Result<void> request_round_corners(void* /*native_window*/) {
    return fail(Error::reason("rounded window corners are not supported on this system"));
}

}  // namespace brenvale

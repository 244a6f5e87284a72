// Process entry of Brenvale Setup.
#include "platform/platform.h"

int main() {
    [[maybe_unused]] brenvale::Platform& platform = brenvale::system_platform();
    return 0;
}

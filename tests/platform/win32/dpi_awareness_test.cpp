/*
 * Tests make_process_dpi_aware, which takes a DpiFunctions set of function pointers and tries them
 * from the newest kind of awareness to the oldest. It stops at the first step whose function is
 * present, even if that step fails. The fake functions record every call in one global Recorded,
 * which each case resets before it runs. A second test resolves the real functions by name and
 * runs the chain against the system.
 */
#include "platform/win32/dpi_awareness.h"

#include <gtest/gtest.h>

#include <vector>

namespace brenvale::win32 {
namespace {

// What the stand-in functions were asked, and whether each answers with success.
struct Recorded {
    std::vector<LONG_PTR> contexts;
    bool context_succeeds_for_v2 = false;
    bool context_succeeds_for_v1 = false;
    int shcore_calls = 0;
    int legacy_calls = 0;
};
// It is global because the fakes are plain function pointers with no way to carry state.
Recorded recorded;

BOOL WINAPI fake_set_context(HANDLE context) {
    const auto value = reinterpret_cast<LONG_PTR>(context);
    recorded.contexts.push_back(value);
    // A context value of -4 is treated as the v2 request and answered from
    // context_succeeds_for_v2. Any other value is answered from context_succeeds_for_v1.
    return value == -4 ? recorded.context_succeeds_for_v2 : recorded.context_succeeds_for_v1;
}
HRESULT WINAPI fake_set_awareness(int awareness) {
    ++recorded.shcore_calls;
    // Only awareness level 2 succeeds; any other level returns E_INVALIDARG.
    return awareness == 2 ? S_OK : E_INVALIDARG;
}
BOOL WINAPI fake_set_aware() {
    ++recorded.legacy_calls;
    return TRUE;
}

TEST(DpiAwareness, FollowsTheFallbackChain) {
    struct Case {
        DpiFunctions functions;
        bool v2_succeeds, v1_succeeds;
        DpiAwareness expected;
        std::vector<LONG_PTR> contexts;
        int shcore_calls, legacy_calls;
    };
    const DpiFunctions all{fake_set_context, fake_set_awareness, fake_set_aware};
    const Case cases[] = {
        {all, true, false, DpiAwareness::per_monitor_v2, {-4}, 0, 0},
        {all, false, true, DpiAwareness::per_monitor, {-4, -3}, 0, 0},
        {all, false, false, DpiAwareness::unchanged, {-4, -3}, 0, 0},  // the function exists: no older step
        {{nullptr, fake_set_awareness, fake_set_aware}, false, false, DpiAwareness::per_monitor_shcore, {}, 1, 0},
        {{nullptr, nullptr, fake_set_aware}, false, false, DpiAwareness::system, {}, 0, 1},
        {{}, false, false, DpiAwareness::unchanged, {}, 0, 0},
    };
    for (const auto& c : cases) {
        // Resets the calls recorded and sets this case's answers before the chain runs.
        recorded = Recorded{{}, c.v2_succeeds, c.v1_succeeds, 0, 0};
        EXPECT_EQ(make_process_dpi_aware(c.functions), c.expected);
        EXPECT_EQ(recorded.contexts, c.contexts);
        EXPECT_EQ(recorded.shcore_calls, c.shcore_calls);
        EXPECT_EQ(recorded.legacy_calls, c.legacy_calls);
    }
}

TEST(DpiAwareness, FindsTheSystemsFunctionsByName) {
    // Only the context function and the legacy function are required to be found; the shcore one
    // is not checked.
    const DpiFunctions functions = find_dpi_functions();
    EXPECT_NE(functions.set_process_dpi_awareness_context, nullptr);
    EXPECT_NE(functions.set_process_dpi_aware, nullptr);
    make_process_dpi_aware(functions);  // whatever the system answers, the call is safe
}

}  // namespace
}  // namespace brenvale::win32

// Work that takes no input, as the windows watch it to grey their controls.
#include "foundation/core/event_pump.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace kavo::test {
namespace {

// Told once when the outermost work begins and once when it ends, also when
// it ends by an exception, and before the last pass of pending events: what
// that pass paints are the controls as they are after the work, so a short
// piece of work greys nothing the operator sees. A watch that has ended is
// told nothing.
TEST(BusyWorkWatch, ToldOnceForTheOutermostWorkBeforeItsLastPass)
{
    std::vector<std::string> seen;
    setEventPump([&] { seen.push_back("pass"); });
    {
        BusyWorkWatch watch([&](bool busy) { seen.push_back(busy ? "grey" : "live"); });
        {
            BusyWork outer;
            {
                BusyWork inner;
            }
            doEvents();  // the work lets events through
        }
        try {
            BusyWork failing;
            throw std::runtime_error("failed");
        } catch (const std::runtime_error&) {
        }
    }
    {
        BusyWork unwatched;
    }
    setEventPump(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"grey", "pass", "live", "pass", "grey", "live", "pass", "pass"}));
}

}  // namespace
}  // namespace kavo::test

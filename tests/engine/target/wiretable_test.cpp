// The debugger's table of emulator commands against q90ice's: every code the
// debugger sends is one the emulator answers, over the same exchange, and the
// emulator answers no code the debugger does not know.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "commands.h"  // q90ice's table
#include "protocol/wirecommands.h"

namespace korvo::engine::protocol {
namespace {

sim::Exchange exchangeFor(const sim::CommandRow& row, std::size_t payloadLength) {
    sim::Request request;
    request.code = std::string(row.code);
    request.payload.assign(payloadLength, '0');
    return sim::exchangeOf(row, request);
}

TEST(WireCommandTable, DebuggerAndEmulatorAgreeOnEveryCodeAndItsExchange) {
    std::set<std::string_view> seen;
    for (const WireCommand& row : wireCommands()) {
        SCOPED_TRACE(std::string(row.code));
        EXPECT_TRUE(seen.insert(row.code).second) << "code twice in the table";
        EXPECT_EQ(findWireCommand(row.code), &row);
        const sim::CommandRow* ice = sim::findCommand(row.code);
        ASSERT_NE(ice, nullptr) << "q90ice does not answer it";
        switch (row.exchange) {
            case WireExchange::Streamed:
                EXPECT_EQ(exchangeFor(*ice, 0), sim::Exchange::Streamed);
                break;
            case WireExchange::Buffered:
                EXPECT_EQ(exchangeFor(*ice, 0), sim::Exchange::Buffered);
                break;
            case WireExchange::Both:
                // The hex read-back's 4-character request is streamed, the option words buffered.
                EXPECT_EQ(exchangeFor(*ice, 4), sim::Exchange::Streamed);
                EXPECT_EQ(exchangeFor(*ice, 36), sim::Exchange::Buffered);
                break;
        }
    }
    for (const sim::CommandRow& ice : sim::commandTable())
        EXPECT_NE(findWireCommand(ice.code), nullptr) << ice.code << " is unknown to the debugger";
    EXPECT_EQ(findWireCommand("99"), nullptr);
}

}  // namespace
}  // namespace korvo::engine::protocol
